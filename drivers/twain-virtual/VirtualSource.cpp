// The session's state machine: enabling, the user's answer and pending transfers (the routing
// of triplets and what every source answers alike: source-kit/SourceSession.h). Capabilities
// and layout live in VirtualSourceSettings.cpp, image information and transfers in
// VirtualSourceTransfers.cpp.
#include "VirtualSource.h"

#include "DeviceCapabilities.h"
#include "ImageFileWriter.h"
#include "ScanDialog.h"

#include <algorithm>
#include <stdexcept>

namespace virtualscanner {

// The frame starts as the whole bed, from the device's width and height in inches. alive_ holds a
// pointer to this session; the dialog's callbacks keep only a weak_ptr to it, so they stop
// reaching the session once it is destroyed.
VirtualSource::VirtualSource(VirtualDeviceConfig device, const TW_IDENTITY& self, const TW_IDENTITY& app)
    : SourceSession(self, app, DefaultTransferFileName(), kMaxSettingsBytes),
      device_(std::move(device)),
      frame_{0, 0, device_.widthInches, device_.heightInches},
      alive_(std::make_shared<VirtualSource*>(this)) {
  // The table is built before RefreshCaption, which looks up CAP_CAPTION in caps_. A device with
  // no caption capability simply keeps none.
  caps_ = BuildCapabilities(device_);
  if (device_.proposedFileFormat) fileFormat_ = *device_.proposedFileFormat;
  RefreshCaption();
}

VirtualSource::~VirtualSource() { CloseDialog(); }

// Runs ahead of each triplet. Only a device scripted with throwOnDat equal to this DAT throws, and
// the message names the device. Every other DAT goes on with success.
TW_UINT16 VirtualSource::BeforeTriplet(TW_UINT16 dat) {
  if (device_.throwOnDat && *device_.throwOnDat == dat)
    throw std::runtime_error("virtual scanner '" + device_.name + "': scripted exception");
  return TWRC_SUCCESS;
}

// ---- Enabling and events -------------------------------------------------------------------------

TW_UINT16 VirtualSource::UserInterface(TW_UINT16 msg, TW_USERINTERFACE* ui) {
  // Disabling is accepted only in state 5. It closes the dialog and the progress window, drops the
  // pending count and returns to state 4. From state 6 or 7 it is a sequence error.
  if (msg == MSG_DISABLEDS) {
    if (state_ != 5) return Fail(TWCC_SEQERROR);
    CloseDialog();
    pending_ = 0;
    state_ = 4;
    return TWRC_SUCCESS;
  }
  if (msg != MSG_ENABLEDS && msg != MSG_ENABLEDSUIONLY) return Fail(TWCC_BADPROTOCOL);
  // The checks run in order: a null ui is a bad value, a wrong state is a sequence error, and a
  // scripted refusal is TWCC_BUMMER. Each of them leaves the session in state 4.
  if (ui == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 4) return Fail(TWCC_SEQERROR);
  if (device_.refuseEnable) return Fail(TWCC_BUMMER);
  // The message kind is recorded first, so both the dialog and the scripted answer can choose
  // between OK and Scan. imagesDone_ goes back to zero, so the first page is numbered 1.
  uiOnly_ = msg == MSG_ENABLEDSUIONLY;
  state_ = 5;
  imagesDone_ = 0;

  const bool wantsDialog = ui->ShowUI != 0 || uiOnly_;
  // The dialog appears only when all four conditions hold. A device scripted to answer Cancel, Ok
  // or Wait never shows it, even with ShowUI set, and falls through to the scripted answer below.
  if (wantsDialog && device_.dialog && device_.userAnswer == UserAnswer::Scan && IsGuiRunning()) {
    ScanDialogModel model;
    model.deviceName = device_.name;
    model.settingsOnly = uiOnly_;
    if (const auto* types = caps_.Find(ICAP_PIXELTYPE))
      for (TW_UINT32 t : types->available) model.pixelTypes.push_back(static_cast<int>(t));
    model.pixelType = static_cast<int>(caps_.CurrentNumber(ICAP_PIXELTYPE, TWPT_RGB));
    // This resolution list is fixed and does not come from the capability. The preselected value
    // is the current Y resolution, which need not be in the list.
    model.resolutions = {75, 100, 150, 200, 300, 600};
    model.resolution = YResolution();
    std::weak_ptr<VirtualSource*> alive = alive_;
    // Each action is wrapped so that a late click first locks the weak pointer. It calls the
    // action on the session only while alive_ still exists, and does nothing after the session is
    // gone.
    auto with = [alive](auto action) {
      return [alive, action](auto... args) {
        if (auto self = alive.lock()) action(**self, args...);
      };
    };
    ScanDialogActions actions;
    actions.apply = with([](VirtualSource& s, int type, double dpi) {
      if (s.state_ != 5) return;
      // A pixel type the table accepts also resets the bit depths through AfterCapabilitySet. The
      // rules then run for X only, so a device scripted to answer -1 shows -1 again.
      if (s.caps_.SetCurrent(ICAP_PIXELTYPE, static_cast<TW_UINT32>(type))) s.AfterCapabilitySet(ICAP_PIXELTYPE);
      s.caps_.SetCurrent(ICAP_XRESOLUTION, NumberItem(TWTY_FIX32, dpi));
      s.caps_.SetCurrent(ICAP_YRESOLUTION, NumberItem(TWTY_FIX32, dpi));
      s.AfterCapabilitySet(ICAP_XRESOLUTION);
    });
    actions.scan = with([](VirtualSource& s) {
      // Each action checks for state 5, so a click after disabling, or after scanning has begun,
      // does nothing.
      if (s.state_ == 5) s.StartScanning();
    });
    actions.ok = with([](VirtualSource& s) {
      if (s.state_ == 5) s.Notify(MSG_CLOSEDSOK);
    });
    actions.cancel = with([](VirtualSource& s) {
      if (s.state_ == 5) s.Notify(MSG_CLOSEDSREQ);
    });
    // The dialog stays open and the call returns at once. The user's choice arrives later through
    // the callbacks.
    dialog_ = std::make_unique<ScanDialog>(model, std::move(actions));
    return TWRC_SUCCESS;
  }

  // No dialog: the scripted user answers at once.
  switch (device_.userAnswer) {
    // Cancel asks to close; Ok and Scan end a settings-only session with CLOSEDSOK and otherwise
    // start scanning. Wait does nothing, leaving state 5 until the application disables.
    case UserAnswer::Cancel:
      Notify(MSG_CLOSEDSREQ);
      break;
    case UserAnswer::Ok:
    case UserAnswer::Scan:
      if (uiOnly_) Notify(MSG_CLOSEDSOK);
      else StartScanning();
      break;
    case UserAnswer::Wait:
      break;
  }
  return TWRC_SUCCESS;
}

void VirtualSource::CloseDialog() {
  indicator_.reset();
  dialog_.reset();
}

// The feeder supplies device_.pages when the device has one and CAP_FEEDERENABLED is on; otherwise
// there is one sheet. Duplex doubles the count, and a positive CAP_XFERCOUNT caps it. For example,
// 5 pages with duplex and a count of 4 give 10, then 4.
int VirtualSource::SheetsAvailable() const {
  const bool fromFeeder = device_.feeder && caps_.CurrentNumber(CAP_FEEDERENABLED, 0) != 0;
  int images = fromFeeder ? device_.pages : 1;
  if (caps_.CurrentNumber(CAP_DUPLEXENABLED, 0) != 0) images *= 2;
  const double count = caps_.CurrentNumber(CAP_XFERCOUNT, -1);
  if (count > 0) images = std::min(images, static_cast<int>(count));
  return images;
}

void VirtualSource::StartScanning() {
  pending_ = SheetsAvailable();
  // With nothing to scan, the condition becomes TWCC_NOMEDIA and the source asks to close. The
  // session stays in state 5.
  if (pending_ == 0) {
    condition_ = TWCC_NOMEDIA;
    Notify(MSG_CLOSEDSREQ);
    return;
  }
  state_ = 6;  // the source moves on as it announces the transfer
  // The page is prepared before the notice, so its number and caption are already in place when
  // the application reacts.
  StartPage();
  Notify(MSG_XFERREADY);
}

void VirtualSource::StartPage() {
  // The page number follows the images already ended, so after one MSG_ENDXFER it is 2. nextRow_
  // of -1 tells MemoryTransfer that no strip has been taken yet.
  pageNumber_ = imagesDone_ + 1;
  pageComplete_ = false;
  nextRow_ = -1;
  RefreshCaption();
}

TW_UINT16 VirtualSource::PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS* pending) {
  if (pending == nullptr) return Fail(TWCC_BADVALUE);
  switch (msg) {
    case MSG_GET:
      // Outside states 6 and 7 the count is always 0.
      pending->Count = static_cast<TW_UINT16>(state_ >= 6 ? pending_ : 0);
      return TWRC_SUCCESS;
    case MSG_ENDXFER:
      // In state 6 this discards the image that was ready, in 7 it ends the one transferred.
      if (state_ != 6 && state_ != 7) return Fail(TWCC_SEQERROR);
      indicator_.reset();
      // Each ending counts one image, and the pending count never goes below zero. With 2 pending,
      // the count drops to 1 and the session prepares page 2 in state 6. With 1 pending, it
      // returns to state 5.
      ++imagesDone_;
      pending_ = std::max(0, pending_ - 1);
      if (pending_ > 0) {
        state_ = 6;
        StartPage();
      } else {
        state_ = 5;
      }
      pending->Count = static_cast<TW_UINT16>(pending_);
      return TWRC_SUCCESS;
    case MSG_RESET:
      // A reset is allowed only in state 6. It drops every remaining image without counting them,
      // and in state 7 it is a sequence error.
      if (state_ != 6) return Fail(TWCC_SEQERROR);
      pending_ = 0;
      state_ = 5;
      pending->Count = 0;
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

}  // namespace virtualscanner
