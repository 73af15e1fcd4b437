// One open session of a virtual device with one application: the source's side of the
// TWAIN state machine (states 4 to 7), its capabilities, layout, transfers and scripted
// behaviours.
#pragma once

#include "CapabilityTable.h"
#include "DeviceConfig.h"
#include "TestChart.h"
#include "TransferIndicator.h"
#include "twain/protocol/TwainProtocol.h"

#include <memory>
#include <string>

namespace virtualscanner {

class ScanDialog;

class VirtualSource {
 public:
  VirtualSource(VirtualDeviceConfig device, const TW_IDENTITY& self, const TW_IDENTITY& app);
  ~VirtualSource();
  VirtualSource(const VirtualSource&) = delete;
  VirtualSource& operator=(const VirtualSource&) = delete;

  TW_UINT16 Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  int State() const { return state_; }
  // The code the next DAT_STATUS reports (and clears).
  TW_UINT16 TakeCondition();
  // Answers a call the library refused on the session's behalf: TWRC_FAILURE, with the code
  // kept for DAT_STATUS.
  TW_UINT16 Reject(TW_UINT16 condition) { return Fail(condition); }

 private:
  struct Frame {
    double left, top, right, bottom;  // inches
  };

  TW_UINT16 Fail(TW_UINT16 condition);
  TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* capability);
  TW_UINT16 UserInterface(TW_UINT16 msg, TW_USERINTERFACE* ui);
  TW_UINT16 ProcessEvent(TW_EVENT* event);
  TW_UINT16 PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS* pending);
  TW_UINT16 SetupMemory(TW_UINT16 msg, TW_SETUPMEMXFER* setup);
  TW_UINT16 SetupFile(TW_UINT16 msg, TW_SETUPFILEXFER* setup);
  TW_UINT16 CustomData(TW_UINT16 msg, TW_CUSTOMDSDATA* data);
  TW_UINT16 ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout);
  TW_UINT16 ImageInfo(TW_IMAGEINFO* info);
  TW_UINT16 MemoryTransfer(TW_IMAGEMEMXFER* strip);
  TW_UINT16 NativeTransfer(TW_HANDLE* handle);
  TW_UINT16 FileTransfer();
  // A whole-page transfer (native or file) takes the page's rows in bands as a device delivers
  // them, under the progress window when indicators are on; false when its Cancel was pressed.
  bool PageArrivesUnderIndicator(const ChartPage& page);

  void Notify(TW_UINT16 msg);
  void StartScanning();  // the user asked for pages
  void CloseDialog();
  void StartPage();
  void AfterCapabilitySet(TW_UINT16 code);
  void RefreshCaption();
  ChartPage CurrentPage() const;
  double XResolution() const;
  double YResolution() const;
  int SheetsAvailable() const;
  std::string SaveSettings() const;
  bool RestoreSettings(const std::string& text);

  VirtualDeviceConfig device_;
  TW_IDENTITY self_;
  TW_IDENTITY app_;
  CapabilityTable caps_;
  Frame frame_;
  int state_ = 4;
  TW_UINT16 condition_ = TWCC_SUCCESS;
  bool uiOnly_ = false;
  int pending_ = 0;     // images still to transfer in this batch
  int imagesDone_ = 0;  // images transferred since the source was enabled
  int pageNumber_ = 0;  // 1-based number of the image in states 6 and 7
  bool pageComplete_ = false;
  int nextRow_ = -1;  // next row of a memory transfer; -1 before the first strip
  std::string fileName_;
  TW_UINT16 fileFormat_ = TWFF_BMP;
  std::unique_ptr<ScanDialog> dialog_;
  std::unique_ptr<twainsource::TransferIndicator> indicator_;  // while a page arrives, indicators on
  std::shared_ptr<VirtualSource*> alive_;  // the dialog's delayed callbacks check it
};

}  // namespace virtualscanner
