// The virtual flatbed and feeder: the test chart (virtual-devices/TestChart.h) scanned at the
// chosen resolution, area and data type, so the same settings always give the same pixels.
// Brightness and contrast are kept but do not change the chart; the threshold cuts bilevel
// pages. A
// feeder holds `pages` sheets for the life of the service; with duplex each sheet gives its
// front and then its back, which is the chart turned by half a turn (the sheet flipped over).
#pragma once

#include "devices/ScannerDevice.h"
#include "devices/ServiceConfig.h"

namespace wiaservice {

class VirtualScanner : public ScannerDevice {
 public:
  explicit VirtualScanner(const VirtualDeviceSettings& settings);

  const ScannerTraits& Traits() const override { return traits_; }
  int XResolution() const override { return xDpi_; }
  int YResolution() const override { return yDpi_; }
  bool SetResolution(int xDpi, int yDpi) override;
  DataType CurrentDataType() const override { return dataType_; }
  bool SetDataType(DataType type) override;
  FrameInches Frame() const override { return frame_; }
  bool SetFrame(const FrameInches& frame) override;
  bool Has(PictureControl) const override { return true; }
  int Get(PictureControl control) const override { return controls_[static_cast<int>(control)]; }
  bool Set(PictureControl control, int value) override;
  bool FeederSelected() const override { return feederSelected_; }
  bool DuplexSelected() const override { return duplexSelected_; }
  bool SelectSource(bool feeder, bool duplex) override;
  bool FeederLoaded() const override { return sheetsLeft_ > 0 || backPending_; }
  std::unique_ptr<PageStream> StartPage(PageProblem& problem) override;

  // The plain rows of a page: the chart at this device's settings (back: turned over).
  static PageFormat FormatOf(int xDpi, int yDpi, DataType type, const FrameInches& frame);
  // Bilevel pages are the chart's grey levels cut at `threshold`.
  static void RenderRow(const PageFormat& format, DataType type, const FrameInches& frame, int threshold, bool back,
                        int y, std::uint8_t* out);

 private:
  ScannerTraits traits_;
  int xDpi_ = 100, yDpi_ = 100;
  DataType dataType_ = DataType::Color;
  FrameInches frame_;
  int controls_[3] = {0, 0, 128};  // brightness, contrast, threshold (see PictureControl)
  bool feederSelected_ = false, duplexSelected_ = false;
  int sheetsLeft_ = 0;
  bool backPending_ = false;  // the back of the sheet just scanned comes next
};

}  // namespace wiaservice
