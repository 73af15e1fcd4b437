// A SANE device as one of the service's scanners: its options through the shared option map
// (sane/SaneOptionMap.h), its pages through the shared page reader, row by row as sane_read
// delivers them. The device is taken from and handed back to the devices the process keeps open
// between sessions (sane/SaneKeptDevices.h, shared with the SANE source), and each session starts
// from the values of the device's first opening.
#pragma once

#include "devices/ScannerDevice.h"
#include "sane/SaneDevice.h"
#include "sane/SaneOptionMap.h"

#include <memory>

namespace wiaservice {

class SaneScanner : public ScannerDevice {
 public:
  // Null when SANE refuses to open `name`.
  static std::unique_ptr<SaneScanner> Open(const std::string& name);
  ~SaneScanner() override;

  const ScannerTraits& Traits() const override { return traits_; }
  int XResolution() const override;
  int YResolution() const override;
  bool SetResolution(int xDpi, int yDpi) override;
  DataType CurrentDataType() const override;
  bool SetDataType(DataType type) override;
  FrameInches Frame() const override;
  bool SetFrame(const FrameInches& frame) override;
  bool Has(PictureControl control) const override { return map_.Has(ControlOf(control)); }
  int Get(PictureControl control) const override;
  bool Set(PictureControl control, int value) override { return map_.Set(ControlOf(control), value); }
  bool FeederSelected() const override { return map_.FeederSelected(); }
  bool DuplexSelected() const override { return map_.DuplexSelected(); }
  bool SelectSource(bool feeder, bool duplex) override;
  bool FeederLoaded() const override { return map_.PaperLoaded().value_or(true); }
  std::unique_ptr<PageStream> StartPage(PageProblem& problem) override;
  void EndAcquisition() override;

 private:
  explicit SaneScanner(std::unique_ptr<sanecommon::SaneDevice> device);
  void ReadTraits();
  // The map's scales for picture controls are the ones WIA uses too.
  static sanesource::SaneOptionMap::Control ControlOf(PictureControl control);

  std::unique_ptr<sanecommon::SaneDevice> device_;
  sanesource::SaneOptionMap map_;
  ScannerTraits traits_;
  bool started_ = false;  // a batch is running: EndAcquisition cancels it
};

}  // namespace wiaservice
