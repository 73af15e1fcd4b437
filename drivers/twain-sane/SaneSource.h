// One open session of a SANE device with one application, on the sources' kit
// (SourceSession.h): capabilities kept in step with the device's options, the image layout, the
// private settings and the three transfers, all streaming from sane_read.
#pragma once

#include "SourceSession.h"
#include "SaneDialogWindow.h"
#include "TransferProgress.h"
#include "sane/SaneOptionMap.h"
#include "sane/SaneDevice.h"
#include "sane/SanePageReader.h"
#include "twain/protocol/TwainProtocol.h"

#include <memory>
#include <string>
#include <vector>

namespace sanesource {

struct SaneWindows;

class SaneSource : public twainsource::SourceSession {
 public:
  // `deviceName` is SANE's name of the device. A chooser session (the one source a foreign
  // manager sees) lets the user switch devices in its dialog and its private settings.
  SaneSource(std::shared_ptr<sanecommon::SaneRuntime> runtime, const std::string& deviceName, const TW_IDENTITY& self,
             const TW_IDENTITY& app, bool chooser);
  ~SaneSource() override;

  // False when the device could not be opened; `OpenStatus` says why.
  bool IsOpen() const { return device_ != nullptr; }
  SANE_Status OpenStatus() const { return openStatus_; }

 private:
  friend class SaneSourceDialogBridge;

  bool UseDevice(const std::string& deviceName);
  // Puts the device back to the settings of its first opening in this process.
  void StartFromFirstSettings();
  TW_UINT16 BeforeTriplet(TW_UINT16 dat) override;
  TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* capability) override;
  bool ApplyCapability(TW_UINT16 code);
  void SyncFromDevice();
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
  // Reads the rest of the current page; a failure is reported like a failed transfer.
  TW_UINT16 ReadWholePage(std::vector<std::uint8_t>& rows);
  // The progress window, when the application leaves indicators on and Qt's widgets run here.
  std::unique_ptr<twainsource::TransferProgress> IndicatorIfWanted() const;

  void StartScanning();
  // sane_start and the page's parameters; GOOD when a page is ready in state 6.
  SANE_Status StartPage();
  void EndBatch();
  void CloseDialog();
  void ShowDialog(const SaneWindows& windows);

  std::shared_ptr<sanecommon::SaneRuntime> runtime_;
  std::unique_ptr<sanecommon::SaneDevice> device_;
  std::unique_ptr<SaneOptionMap> options_;
  SANE_Status openStatus_ = SANE_STATUS_GOOD;
  bool chooser_;
  FrameInches defaultFrame_;
  bool batchActive_ = false;  // sane_start succeeded and the batch was not cancelled since
  std::unique_ptr<sanecommon::SanePageReader> page_;
  std::unique_ptr<twainsource::TransferProgress> indicator_;  // while a page arrives in strips
  // Resolution of the current page, read before it started: backends refuse option reads
  // while they scan.
  double pageXDpi_ = 0, pageYDpi_ = 0;
  FrameInches pageFrame_;
  std::unique_ptr<SaneDialogWindow> dialog_;
  std::shared_ptr<SaneSource*> alive_;  // the dialog's delayed callbacks check it
};

}  // namespace sanesource
