// What the application negotiates with a session in state 4: capabilities written through
// to the device's options, the image layout in inches, and the private settings of
// DAT_CUSTOMDSDATA (the device's option values).
#include "SaneSource.h"

#include "SaneCapabilities.h"
#include "SourceMemory.h"
#include "sane/SaneDeviceSettings.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace sanesource {

using namespace virtualscanner;

namespace {

constexpr double kFrameTolerance = 1.0 / 1000;  // inches

bool SameFrame(const FrameInches& a, const FrameInches& b) {
  return std::fabs(a.left - b.left) <= kFrameTolerance && std::fabs(a.top - b.top) <= kFrameTolerance &&
         std::fabs(a.right - b.right) <= kFrameTolerance && std::fabs(a.bottom - b.bottom) <= kFrameTolerance;
}

}  // namespace

// ---- Capabilities ------------------------------------------------------------------------------

TW_UINT16 SaneSource::Capability(TW_UINT16 msg, TW_CAPABILITY* capability) {
  if (capability == nullptr) return Fail(TWCC_BADVALUE);
  const bool reading = msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT || msg == MSG_QUERYSUPPORT;
  if (!reading && msg != MSG_SET && msg != MSG_RESET) return Fail(TWCC_BADPROTOCOL);
  if (!reading && state_ != 4) return Fail(TWCC_SEQERROR);
  // The sensor is read afresh, except while pages run (backends answer no option reads then).
  if (capability->Cap == CAP_FEEDERLOADED && state_ < 6) SyncFromDevice();

  const TW_UINT16 code = capability->Cap;
  // A change the device refuses leaves everything as it was.
  const CapabilityTable before = reading ? CapabilityTable{} : caps_;
  CapReply reply;
  switch (msg) {
    case MSG_SET:
      reply = caps_.Set(*capability);
      break;
    case MSG_RESET:
      reply = caps_.Reset(*capability);
      break;
    case MSG_QUERYSUPPORT:
      reply = caps_.QuerySupport(*capability);
      break;
    default:
      capability->hContainer = nullptr;
      reply = caps_.Get(*capability, msg);
      break;
  }
  if (reply.rc == TWRC_FAILURE) return Fail(reply.condition);
  if (reading || !IsDeviceCapability(code)) return reply.rc;

  const TW_UINT32 wanted = caps_.Find(code)->current;
  const bool taken = ApplyCapability(code);
  SyncFromDevice();
  if (msg == MSG_RESET && capability->hContainer != nullptr) {
    // The answer of a reset describes the value the device took.
    FreeMemory(capability->hContainer);
    capability->hContainer = nullptr;
    const CapReply after = caps_.Get(*capability, MSG_GET);
    if (after.rc == TWRC_FAILURE) return Fail(after.condition);
  }
  if (!taken) {
    caps_ = before;
    ApplyCapability(code);
    SyncFromDevice();
    return Fail(TWCC_BADVALUE);
  }
  const auto* now = caps_.Find(code);
  const bool moved =
      now != nullptr && std::fabs(ItemNumber(now->itemType, now->current) - ItemNumber(now->itemType, wanted)) > 1e-4;
  return moved ? TWRC_CHECKSTATUS : reply.rc;
}

bool SaneSource::ApplyCapability(TW_UINT16 code) {
  const auto* cap = caps_.Find(code);
  if (cap == nullptr) return false;
  const double value = ItemNumber(cap->itemType, cap->current);
  SANE_Int info = 0;
  bool ok = true;
  switch (code) {
    case ICAP_PIXELTYPE:
      ok = options_->SetPixelType(static_cast<TW_UINT16>(value));
      break;
    case ICAP_BITDEPTH:
      ok = options_->SetBitDepth(static_cast<TW_UINT32>(value));
      break;
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
      const auto option = code == ICAP_XRESOLUTION ? options_->XResolutionOption() : options_->YResolutionOption();
      ok = option && device_->SetNumber(*option, value, &info) == SANE_STATUS_GOOD;
      break;
    }
    case CAP_FEEDERENABLED:
      ok = options_->SelectFeeder(value != 0, value != 0 && options_->DuplexSelected());
      break;
    case CAP_DUPLEXENABLED:
      ok = options_->SelectFeeder(value != 0 || options_->FeederSelected(), value != 0);
      break;
    case ICAP_BRIGHTNESS:
      ok = options_->Set(SaneOptionMap::Control::Brightness, value);
      break;
    case ICAP_CONTRAST:
      ok = options_->Set(SaneOptionMap::Control::Contrast, value);
      break;
    case ICAP_THRESHOLD:
      ok = options_->Set(SaneOptionMap::Control::Threshold, value);
      break;
    default:
      break;
  }
  return ok;
}

void SaneSource::SyncFromDevice() {
  // A change may have made SANE reload its options (other constraints, other options active).
  options_->Refresh();
  SyncCapabilities(caps_, *options_, *device_);
}

// ---- Layout ------------------------------------------------------------------------------------

TW_UINT16 SaneSource::ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout) {
  if (layout == nullptr) return Fail(TWCC_BADVALUE);
  auto report = [&](const FrameInches& f) {
    layout->Frame = TW_FRAME{ToFix32(f.left), ToFix32(f.top), ToFix32(f.right), ToFix32(f.bottom)};
    layout->DocumentNumber = 1;
    layout->PageNumber = static_cast<TW_UINT32>(imagesDone_ + 1);
    layout->FrameNumber = 1;
  };
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
      // While pages run the backend answers no option reads: the frame they were started with.
      report(state_ >= 6 ? pageFrame_ : options_->Frame());
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      report(defaultFrame_);
      return TWRC_SUCCESS;
    case MSG_RESET:
      if (state_ != 4) return Fail(TWCC_SEQERROR);
      if (options_->HasFrame() && !options_->SetFrame(defaultFrame_)) return Fail(TWCC_BUMMER);
      report(options_->Frame());
      return TWRC_SUCCESS;
    case MSG_SET: {
      if (state_ != 4) return Fail(TWCC_SEQERROR);
      if (!options_->HasFrame()) return Fail(TWCC_BADPROTOCOL);
      const FrameInches wanted{FromFix32(layout->Frame.Left), FromFix32(layout->Frame.Top),
                               FromFix32(layout->Frame.Right), FromFix32(layout->Frame.Bottom)};
      if (!(wanted.left < wanted.right && wanted.top < wanted.bottom)) return Fail(TWCC_BADVALUE);
      const FrameInches bed = options_->FullBed();
      if (!(wanted.right > bed.left && wanted.bottom > bed.top && wanted.left < bed.right && wanted.top < bed.bottom))
        return Fail(TWCC_BADVALUE);
      if (!options_->SetFrame(wanted)) return Fail(TWCC_BADVALUE);
      SyncFromDevice();
      // The device keeps its own steps (whole millimetres, say): the application learns the
      // frame it will get.
      const FrameInches taken = options_->Frame();
      if (!SameFrame(taken, wanted)) {
        report(taken);
        return TWRC_CHECKSTATUS;
      }
      return TWRC_SUCCESS;
    }
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

// ---- Private settings ---------------------------------------------------------------------------

std::string SaneSource::SaveSettings() const {
  sanecommon::SettingsWriter out;
  out.Device(device_->Name());
  out.TransferCount(caps_.CurrentNumber(CAP_XFERCOUNT, -1));
  sanecommon::WriteOptionValues(*device_, out);
  return out.Text();
}

bool SaneSource::RestoreSettings(const std::string& text) {
  // Everything is read and checked first; the device changes only for a well-formed text.
  const std::optional<sanecommon::SavedSettings> settings = sanecommon::ReadSettings(text);
  if (!settings) return false;
  // The chooser follows the saved device; a device source keeps its own.
  if (chooser_ && !settings->device.empty() && settings->device != device_->Name() && !UseDevice(settings->device))
    return false;
  if (settings->transferCount) caps_.SetCurrent(CAP_XFERCOUNT, NumberItem(TWTY_INT16, *settings->transferCount));
  sanecommon::ApplyOptionValues(*device_, settings->options);
  SyncFromDevice();
  return true;
}

}  // namespace sanesource
