// The session's state machine: enabling, the user's answer, pages and pending transfers (the
// routing of triplets and what every source answers alike: source-kit/SourceSession.h). Capabilities, layout and private settings live
// in SaneSourceSettings.cpp, image information and transfers in SaneSourceTransfers.cpp.
#include "SaneSource.h"

#include "PageFileWriter.h"
#include "SaneCapabilities.h"
#include "SaneConditions.h"
#include "SaneWindows.h"
#include "sane/SaneDeviceList.h"
#include "sane/SaneKeptDevices.h"
#include "sane/SaneSettingsText.h"

#include <algorithm>
#include <cstring>

namespace sanesource {

using namespace virtualscanner;

SaneSource::SaneSource(std::shared_ptr<sanecommon::SaneRuntime> runtime, const std::string& deviceName,
                       const TW_IDENTITY& self, const TW_IDENTITY& app, bool chooser)
    : SourceSession(self, app, DefaultTransferFileName(), sanecommon::kMaxSettingsBytes),
      runtime_(std::move(runtime)),
      chooser_(chooser),
      alive_(std::make_shared<SaneSource*>(this)) {
  UseDevice(deviceName);
}

SaneSource::~SaneSource() {
  CloseDialog();
  page_.reset();
  options_.reset();
  if (device_ != nullptr && batchActive_) EndBatch();
  // The next session of this process takes the device back instead of opening it again.
  sanecommon::KeepDevice(std::move(device_));
}

bool SaneSource::UseDevice(const std::string& deviceName) {
  SANE_Status status = SANE_STATUS_GOOD;
  auto device = sanecommon::TakeDevice(deviceName, status);
  if (device == nullptr) {
    openStatus_ = status;
    return false;
  }
  page_.reset();
  options_.reset();
  if (device_ != nullptr && batchActive_) EndBatch();
  sanecommon::KeepDevice(std::move(device_));  // the chooser's earlier device, for a later session
  device_ = std::move(device);
  options_ = std::make_unique<SaneOptionMap>(*device_);
  options_->SettleResolution();
  caps_ = BuildCapabilities(*options_, *device_);
  defaultFrame_ = options_->Frame();
  openStatus_ = SANE_STATUS_GOOD;
  StartFromFirstSettings();
  return true;
}

void SaneSource::StartFromFirstSettings() {
  // SANE keeps option values for as long as it runs, which is the whole process: without this
  // a session would start with what the previous one (of any application) left on the device.
  const std::string current = SaveSettings();
  const auto first = sanecommon::FirstSettings(device_->Name());
  if (!first) {
    sanecommon::RecordFirstSettings(device_->Name(), current);
    return;
  }
  if (*first != current) RestoreSettings(*first);
}

TW_UINT16 SaneSource::BeforeTriplet(TW_UINT16 /*dat*/) {
  // A device whose cancel never came back answers nothing more, but the application can still
  // walk the session down (every call that needs the device then fails).
  if (device_ == nullptr) return Fail(TWCC_BUMMER);
  return TWRC_SUCCESS;
}

// ---- Enabling and events -------------------------------------------------------------------------

TW_UINT16 SaneSource::UserInterface(TW_UINT16 msg, TW_USERINTERFACE* ui) {
  if (msg == MSG_DISABLEDS) {
    if (state_ != 5) return Fail(TWCC_SEQERROR);
    CloseDialog();
    EndBatch();
    pending_ = 0;
    state_ = 4;
    SyncFromDevice();  // whatever the dialog left on the device
    return TWRC_SUCCESS;
  }
  if (msg != MSG_ENABLEDS && msg != MSG_ENABLEDSUIONLY) return Fail(TWCC_BADPROTOCOL);
  if (ui == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 4) return Fail(TWCC_SEQERROR);
  uiOnly_ = msg == MSG_ENABLEDSUIONLY;
  state_ = 5;
  imagesDone_ = 0;
  if (ui->ShowUI != 0 || uiOnly_) {
    if (const SaneWindows* windows = SaneWindowsIfGuiRuns()) {
      ShowDialog(*windows);
      return TWRC_SUCCESS;
    }
  }
  if (uiOnly_) Notify(MSG_CLOSEDSOK);
  else StartScanning();
  return TWRC_SUCCESS;
}

void SaneSource::CloseDialog() { dialog_.reset(); }

void SaneSource::StartScanning() {
  const bool feeder = options_->FeederSelected();
  const double count = caps_.CurrentNumber(CAP_XFERCOUNT, -1);
  pending_ = feeder ? (count > 0 ? static_cast<int>(count) : -1) : 1;
  const SANE_Status status = StartPage();
  if (status != SANE_STATUS_GOOD) {
    pending_ = 0;
    condition_ = OutcomeOf(status).condition;
    Notify(MSG_CLOSEDSREQ);
    return;
  }
  state_ = 6;  // the source moves on as it announces the transfer
  if (dialog_) dialog_->SetScanning(true);
  Notify(MSG_XFERREADY);
}

SANE_Status SaneSource::StartPage() {
  indicator_.reset();
  page_.reset();
  if (!batchActive_) {
    pageXDpi_ = options_->XResolution();
    pageYDpi_ = options_->YResolution();
    pageFrame_ = options_->Frame();
  }
  SANE_Status status = device_->Start();
  if (status == SANE_STATUS_GOOD) {
    batchActive_ = true;
    auto page = std::make_unique<sanecommon::SanePageReader>(*device_);
    status = page->Begin();
    if (status == SANE_STATUS_GOOD) page_ = std::move(page);
  }
  if (status != SANE_STATUS_GOOD) EndBatch();
  return status;
}

void SaneSource::EndBatch() {
  indicator_.reset();
  page_.reset();
  if (!batchActive_) return;
  batchActive_ = false;
  // A device that stopped answering earlier keeps the condition that said so.
  if (!device_->Abandoned() && !device_->Cancel()) condition_ = TWCC_BUMMER;  // the backend hangs: the device is lost
}

TW_UINT16 SaneSource::PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS* pending) {
  if (pending == nullptr) return Fail(TWCC_BADVALUE);
  auto count = [this] { return static_cast<TW_UINT16>(state_ >= 6 ? (pending_ < 0 ? 0xFFFF : pending_) : 0); };
  switch (msg) {
    case MSG_GET:
      pending->Count = count();
      return TWRC_SUCCESS;
    case MSG_ENDXFER: {
      // In state 6 this discards the page that was ready, in 7 it ends the one transferred.
      if (state_ != 6 && state_ != 7) return Fail(TWCC_SEQERROR);
      ++imagesDone_;
      if (pending_ > 0) --pending_;
      // A page not read to its end can only be left by cancelling the batch.
      if (page_ == nullptr || !page_->Complete()) EndBatch();
      if (pending_ != 0 && !device_->Abandoned()) {
        const SANE_Status status = StartPage();
        if (status != SANE_STATUS_GOOD) {
          // The feeder ran empty (or failed): the batch ends here.
          if (status != SANE_STATUS_NO_DOCS) condition_ = OutcomeOf(status).condition;
          pending_ = 0;
        }
      } else {
        pending_ = 0;
      }
      if (pending_ != 0) {
        state_ = 6;
      } else {
        EndBatch();
        state_ = 5;
        if (dialog_) dialog_->SetScanning(false);
      }
      pending->Count = count();
      if (device_->Abandoned()) Notify(MSG_CLOSEDSREQ);  // nothing more can come from it
      return TWRC_SUCCESS;
    }
    case MSG_RESET:
      if (state_ != 6) return Fail(TWCC_SEQERROR);
      pending_ = 0;
      EndBatch();
      state_ = 5;
      if (dialog_) dialog_->SetScanning(false);
      pending->Count = 0;
      if (device_->Abandoned()) Notify(MSG_CLOSEDSREQ);
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

}  // namespace sanesource

namespace sanesource {

void SaneSource::ShowDialog(const SaneWindows& windows) {
  SaneDialogModel model;
  model.title = std::string(self_.ProductName, strnlen(self_.ProductName, sizeof self_.ProductName));
  model.settingsOnly = uiOnly_;
  if (chooser_) {
    // The list the source was opened from; the dialog never waits for a new search.
    for (const auto& device : sanecommon::ListDevices(sanecommon::DeviceSearch::IfUnknown))
      model.devices.push_back(device.name);
    model.currentDevice = device_->Name();
  }
  std::weak_ptr<SaneSource*> alive = alive_;
  auto with = [alive](auto action) {
    return [alive, action](auto... args) {
      if (auto self = alive.lock()) action(**self, args...);
    };
  };
  SaneDialogActions actions;
  // The dialog wrote straight to the device: the capabilities learn its values first.
  actions.scan = with([](SaneSource& s) {
    if (s.state_ != 5) return;
    s.SyncFromDevice();
    s.StartScanning();
  });
  actions.ok = with([](SaneSource& s) {
    if (s.state_ != 5) return;
    s.SyncFromDevice();
    s.Notify(MSG_CLOSEDSOK);
  });
  // Cancel takes back what the user changed: the dialog writes to the device as it goes.
  actions.cancel = with([snapshot = SaveSettings()](SaneSource& s) {
    if (s.state_ != 5) return;
    s.RestoreSettings(snapshot);
    s.Notify(MSG_CLOSEDSREQ);
  });
  actions.chooseDevice = [alive](const std::string& name) -> sanecommon::SaneDevice* {
    auto self = alive.lock();
    if (!self) return nullptr;
    SaneSource& s = **self;
    if (s.state_ != 5 || !s.UseDevice(name)) return nullptr;
    return s.device_.get();
  };
  dialog_ = windows.openDialog(model, *device_, std::move(actions));
}

}  // namespace sanesource
