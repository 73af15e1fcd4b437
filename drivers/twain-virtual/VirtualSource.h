// One open session of a virtual device with one application, on the sources' kit
// (SourceSession.h): its capabilities, layout, transfers and scripted behaviours.
#pragma once

#include "DeviceConfig.h"
#include "SourceSession.h"
#include "TestChart.h"
#include "TransferIndicator.h"
#include "twain/protocol/TwainProtocol.h"

#include <cstddef>
#include <memory>
#include <string>

namespace virtualscanner {

class ScanDialog;

class VirtualSource : public twainsource::SourceSession {
 public:
  VirtualSource(VirtualDeviceConfig device, const TW_IDENTITY& self, const TW_IDENTITY& app);
  ~VirtualSource() override;

 private:
  struct Frame {
    double left, top, right, bottom;  // inches
  };
  static constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

  // A device configured to throw at a DAT throws from here (what a faulty source does).
  TW_UINT16 BeforeTriplet(TW_UINT16 dat) override;
  TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* capability) override;
  TW_UINT16 UserInterface(TW_UINT16 msg, TW_USERINTERFACE* ui) override;
  TW_UINT16 PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS* pending) override;
  TW_UINT16 SetupMemory(TW_UINT16 msg, TW_SETUPMEMXFER* setup) override;
  TW_UINT16 ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout) override;
  TW_UINT16 ImageInfo(TW_IMAGEINFO* info) override;
  TW_UINT16 MemoryTransfer(TW_IMAGEMEMXFER* strip) override;
  TW_UINT16 NativeTransfer(TW_HANDLE* handle) override;
  TW_UINT16 FileTransfer() override;
  std::string SaveSettings() const override;
  bool RestoreSettings(const std::string& text) override;
  // A whole-page transfer (native or file) takes the page's rows in bands as a device delivers
  // them, under the progress window when indicators are on; false when its Cancel was pressed.
  bool PageArrivesUnderIndicator(const ChartPage& page);

  void StartScanning();  // the user asked for pages
  void CloseDialog();
  void StartPage();
  void AfterCapabilitySet(TW_UINT16 code);
  void RefreshCaption();
  ChartPage CurrentPage() const;
  double XResolution() const;
  double YResolution() const;
  int SheetsAvailable() const;

  VirtualDeviceConfig device_;
  Frame frame_;
  int pageNumber_ = 0;  // 1-based number of the image in states 6 and 7
  bool pageComplete_ = false;
  int nextRow_ = -1;  // next row of a memory transfer; -1 before the first strip
  std::unique_ptr<ScanDialog> dialog_;
  std::unique_ptr<twainsource::TransferIndicator> indicator_;  // while a page arrives, indicators on
  std::shared_ptr<VirtualSource*> alive_;  // the dialog's delayed callbacks check it
};

}  // namespace virtualscanner
