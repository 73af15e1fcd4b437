// One open session of a SANE device with one application: the source's side of the TWAIN
// state machine (states 4 to 7), capabilities kept in step with the device's options, the
// image layout, the private settings and the three transfers, all streaming from sane_read.
#pragma once

#include "CapabilityTable.h"
#include "TransferIndicator.h"
#include "sane/SaneOptionMap.h"
#include "sane/SaneDevice.h"
#include "sane/SanePageReader.h"
#include "twain/protocol/TwainProtocol.h"

#include <memory>
#include <string>
#include <vector>

namespace sanesource {

class SaneDialog;

class SaneSource {
 public:
  // `deviceName` is SANE's name of the device. A chooser session (the one source a foreign
  // manager sees) lets the user switch devices in its dialog and its private settings.
  SaneSource(std::shared_ptr<sanecommon::SaneRuntime> runtime, const std::string& deviceName, const TW_IDENTITY& self,
             const TW_IDENTITY& app, bool chooser);
  ~SaneSource();
  SaneSource(const SaneSource&) = delete;
  SaneSource& operator=(const SaneSource&) = delete;

  // False when the device could not be opened; `OpenStatus` says why.
  bool IsOpen() const { return device_ != nullptr; }
  SANE_Status OpenStatus() const { return openStatus_; }

  TW_UINT16 Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  int State() const { return state_; }
  TW_UINT16 TakeCondition();
  TW_UINT16 Reject(TW_UINT16 condition) { return Fail(condition); }
  const TW_IDENTITY& Self() const { return self_; }

 private:
  friend class SaneSourceDialogBridge;

  bool UseDevice(const std::string& deviceName);
  // Puts the device back to the settings of its first opening in this process.
  void StartFromFirstSettings();
  TW_UINT16 Fail(TW_UINT16 condition);
  TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* capability);
  bool ApplyCapability(TW_UINT16 code);
  void SyncFromDevice();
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
  // Reads the rest of the current page; a failure is reported like a failed transfer.
  TW_UINT16 ReadWholePage(std::vector<std::uint8_t>& rows);
  // The progress window, when the application leaves indicators on and Qt's widgets run here.
  std::unique_ptr<twainsource::TransferIndicator> IndicatorIfWanted() const;

  void Notify(TW_UINT16 msg);
  void StartScanning();
  // sane_start and the page's parameters; GOOD when a page is ready in state 6.
  SANE_Status StartPage();
  void EndBatch();
  void CloseDialog();
  void ShowDialog();
  std::string SaveSettings() const;
  bool RestoreSettings(const std::string& text);

  std::shared_ptr<sanecommon::SaneRuntime> runtime_;
  std::unique_ptr<sanecommon::SaneDevice> device_;
  std::unique_ptr<SaneOptionMap> options_;
  SANE_Status openStatus_ = SANE_STATUS_GOOD;
  TW_IDENTITY self_;
  TW_IDENTITY app_;
  bool chooser_;
  virtualscanner::CapabilityTable caps_;
  FrameInches defaultFrame_;
  int state_ = 4;
  TW_UINT16 condition_ = TWCC_SUCCESS;
  bool uiOnly_ = false;
  int pending_ = 0;  // images still to come in this batch; -1: until the feeder runs empty
  int imagesDone_ = 0;
  bool batchActive_ = false;  // sane_start succeeded and the batch was not cancelled since
  std::unique_ptr<sanecommon::SanePageReader> page_;
  std::unique_ptr<twainsource::TransferIndicator> indicator_;  // while a page arrives in strips
  // Resolution of the current page, read before it started: backends refuse option reads
  // while they scan.
  double pageXDpi_ = 0, pageYDpi_ = 0;
  FrameInches pageFrame_;
  std::string fileName_;
  TW_UINT16 fileFormat_ = TWFF_BMP;
  std::unique_ptr<SaneDialog> dialog_;
  std::shared_ptr<SaneSource*> alive_;  // the dialog's delayed callbacks check it
};

}  // namespace sanesource
