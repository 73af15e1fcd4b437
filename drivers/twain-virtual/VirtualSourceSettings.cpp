// What the application negotiates with a session in state 4: capabilities and the rules
// that tie them together, the image layout, and the private settings of DAT_CUSTOMDSDATA.
#include "VirtualSource.h"

#include "DeviceCapabilities.h"
#include "SourceMemory.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace virtualscanner {
namespace {

// RestoreSettings refuses any text whose first line is not exactly this header.
constexpr const char* kSettingsHeader = "virtual-scanner-settings 1";
// Frame edges are written as whole numbers. For example, 8.5 inches is saved as 557056.
constexpr double kFixUnit = 65536.0;  // frame edges are saved in 1/65536 inch

}  // namespace

// ---- Capabilities ------------------------------------------------------------------------------

TW_UINT16 VirtualSource::Capability(TW_UINT16 msg, TW_CAPABILITY* capability) {
  // Reading messages work in any state. MSG_SET and MSG_RESET work only in state 4, and in any
  // other state they fail with a sequence error.
  if (capability == nullptr) return Fail(TWCC_BADVALUE);
  const bool reading = msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT || msg == MSG_QUERYSUPPORT;
  if (!reading && msg != MSG_SET && msg != MSG_RESET) return Fail(TWCC_BADPROTOCOL);
  if (!reading && state_ != 4) return Fail(TWCC_SEQERROR);
  // The caption is refreshed before answering, so a read sees the current page number.
  if (capability->Cap == CAP_CAPTION) RefreshCaption();
  if (capability->Cap == CAP_FEEDERLOADED)
    caps_.SetCurrent(CAP_FEEDERLOADED, device_.feeder && SheetsAvailable() > 0 && state_ < 6 ? 1 : 0);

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
  // A failure from the table is passed on through Fail with the table's own condition.
  if (reply.rc == TWRC_FAILURE) return Fail(reply.condition);
  // The device's rules run after each set or reset, for example new bit depths after a pixel type
  // change.
  if (msg == MSG_SET || msg == MSG_RESET) AfterCapabilitySet(capability->Cap);
  if (msg == MSG_RESET && capability->hContainer != nullptr) {
    // The answer of a reset describes the value after the device's own rules ran.
    FreeMemory(capability->hContainer);
    capability->hContainer = nullptr;
    // The return code stays the reset's own, while the container now holds the value as it stands
    // after the rules.
    const CapReply after = caps_.Get(*capability, MSG_GET);
    if (after.rc == TWRC_FAILURE) return Fail(after.condition);
  }
  return reply.rc;
}

// This is called after a set or reset, by the dialog's apply, and for each restored capability. It
// brings dependent values and fields into line with the new value.
void VirtualSource::AfterCapabilitySet(TW_UINT16 code) {
  switch (code) {
    case ICAP_PIXELTYPE: {
      auto* depth = caps_.Find(ICAP_BITDEPTH);
      if (depth == nullptr) break;
      const auto type = static_cast<TW_UINT16>(caps_.CurrentNumber(ICAP_PIXELTYPE, TWPT_RGB));
      // The bit depths are replaced by those of the new pixel type, and both current and default
      // become the first entry. An earlier bit depth choice is lost, and BitDepthsFor must return
      // at least one depth.
      depth->items = depth->available = BitDepthsFor(type);
      depth->current = depth->defaultValue = depth->items.front();
      break;
    }
    case ICAP_PIXELFLAVOR:
      // A device that only produces "zero is white" data says so after any request.
      if (device_.forceVanilla) caps_.SetCurrent(ICAP_PIXELFLAVOR, TWPF_VANILLA);
      break;
    case ICAP_XRESOLUTION:
      if (device_.xResolutionMinusOne)
        if (auto* x = caps_.Find(ICAP_XRESOLUTION)) x->current = NumberItem(TWTY_FIX32, -1);
      break;
    case ICAP_SUPPORTEDSIZES: {
      const auto size = static_cast<TW_UINT16>(caps_.CurrentNumber(ICAP_SUPPORTEDSIZES, TWSS_NONE));
      const PaperSize paper = StandardPaperSize(size);
      // A known standard size moves the frame to that size at the origin. TWSS_NONE and unknown
      // sizes have no width and leave the frame alone.
      if (paper.width > 0) frame_ = Frame{0, 0, paper.width, paper.height};
      break;
    }
    case ICAP_IMAGEFILEFORMAT:
      // FileTransfer writes in this format. BMP is used when the capability is missing.
      fileFormat_ = static_cast<TW_UINT16>(caps_.CurrentNumber(ICAP_IMAGEFILEFORMAT, TWFF_BMP));
      break;
    default:
      break;
  }
}

void VirtualSource::RefreshCaption() {
  if (auto* caption = caps_.Find(CAP_CAPTION))
    caption->text = device_.name + " page " + std::to_string(std::max(pageNumber_, 1));
}

double VirtualSource::YResolution() const { return caps_.CurrentNumber(ICAP_YRESOLUTION, kDefaultResolutionDpi); }

double VirtualSource::XResolution() const {
  // The device behind a "-1" answer still scans square pixels.
  if (device_.xResolutionMinusOne) return YResolution();
  return caps_.CurrentNumber(ICAP_XRESOLUTION, kDefaultResolutionDpi);
}

ChartPage VirtualSource::CurrentPage() const {
  ChartPage page;
  page.xDpi = XResolution();
  page.yDpi = YResolution();
  page.leftInches = frame_.left;
  page.topInches = frame_.top;
  // Pixel sizes are the frame size times the resolution, rounded and at least 1. An 8.5-inch frame
  // at 100 dpi is 850 pixels wide, and a 0.001-inch frame at 75 dpi rounds to 0 and becomes 1.
  page.width = std::max(1, static_cast<int>(std::lround((frame_.right - frame_.left) * page.xDpi)));
  page.height = std::max(1, static_cast<int>(std::lround((frame_.bottom - frame_.top) * page.yDpi)));
  page.pixelType = static_cast<std::uint16_t>(caps_.CurrentNumber(ICAP_PIXELTYPE, TWPT_RGB));
  page.bitDepth = static_cast<std::uint16_t>(caps_.CurrentNumber(ICAP_BITDEPTH, 24));
  page.vanilla = caps_.CurrentNumber(ICAP_PIXELFLAVOR, TWPF_CHOCOLATE) == TWPF_VANILLA;
  // The threshold is clamped before narrowing, so 300 becomes 255 and -5 becomes 0.
  page.threshold = static_cast<std::uint8_t>(std::clamp(caps_.CurrentNumber(ICAP_THRESHOLD, 128), 0.0, 255.0));
  return page;
}

TW_UINT16 VirtualSource::ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout) {
  if (layout == nullptr) return Fail(TWCC_BADVALUE);
  const auto units = static_cast<TW_UINT16>(caps_.CurrentNumber(ICAP_UNITS, TWUN_INCHES));
  // Centimetres scale by 2.54 and pixels by the resolution; inches and any other unit use 1. The
  // right edge of an 8.5-inch frame at 200 dpi is reported in pixels as 1700.
  const double toUnitX = units == TWUN_CENTIMETERS ? 2.54 : units == TWUN_PIXELS ? XResolution() : 1.0;
  const double toUnitY = units == TWUN_CENTIMETERS ? 2.54 : units == TWUN_PIXELS ? YResolution() : 1.0;
  auto report = [&](const Frame& f) {
    layout->Frame = TW_FRAME{ToFix32(f.left * toUnitX), ToFix32(f.top * toUnitY), ToFix32(f.right * toUnitX),
                             ToFix32(f.bottom * toUnitY)};
    layout->DocumentNumber = 1;
    layout->PageNumber = static_cast<TW_UINT32>(std::max(pageNumber_, 1));
    layout->FrameNumber = 1;
  };
  // The default and reset layouts are the whole bed, whatever paper size is selected.
  const Frame full{0, 0, device_.widthInches, device_.heightInches};
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
      report(frame_);
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      report(full);
      return TWRC_SUCCESS;
    case MSG_RESET:
      if (state_ != 4) return Fail(TWCC_SEQERROR);
      frame_ = full;
      // Setting the frame directly clears the paper size back to TWSS_NONE, since the frame no
      // longer follows a standard size.
      caps_.SetCurrent(ICAP_SUPPORTEDSIZES, TWSS_NONE);
      report(frame_);
      return TWRC_SUCCESS;
    case MSG_SET: {
      if (state_ != 4) return Fail(TWCC_SEQERROR);
      // The requested frame is converted back to inches with the same factors used for reporting.
      const Frame wanted{FromFix32(layout->Frame.Left) / toUnitX, FromFix32(layout->Frame.Top) / toUnitY,
                         FromFix32(layout->Frame.Right) / toUnitX, FromFix32(layout->Frame.Bottom) / toUnitY};
      // An inverted or empty frame is refused before clamping.
      if (!(wanted.left < wanted.right && wanted.top < wanted.bottom)) return Fail(TWCC_BADVALUE);
      // Each edge is clamped to the bed. On an 8.5 by 11 inch bed, -1, 0, 9, 11 becomes 0, 0, 8.5,
      // 11, and the clamped frame is reported back with TWRC_CHECKSTATUS.
      const Frame clamped{std::clamp(wanted.left, 0.0, full.right), std::clamp(wanted.top, 0.0, full.bottom),
                          std::clamp(wanted.right, 0.0, full.right), std::clamp(wanted.bottom, 0.0, full.bottom)};
      // A frame lying wholly off the bed collapses when clamped and is refused. For example, left
      // 10 and right 12 on an 8.5-inch bed both become 8.5.
      if (!(clamped.right - clamped.left > 1e-3 && clamped.bottom - clamped.top > 1e-3)) return Fail(TWCC_BADVALUE);
      frame_ = clamped;
      caps_.SetCurrent(ICAP_SUPPORTEDSIZES, TWSS_NONE);
      // Differences up to 1/1000 inch, such as those left by the FIX32 round trip, do not count as
      // a change.
      const double tolerance = 1.0 / 1000;
      const bool moved =
          std::fabs(clamped.left - wanted.left) > tolerance || std::fabs(clamped.top - wanted.top) > tolerance ||
          std::fabs(clamped.right - wanted.right) > tolerance || std::fabs(clamped.bottom - wanted.bottom) > tolerance;
      if (moved) {
        report(frame_);
        return TWRC_CHECKSTATUS;
      }
      return TWRC_SUCCESS;
    }
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

// ---- Private settings ---------------------------------------------------------------------------

std::string VirtualSource::SaveSettings() const {
  // The text has the header line, one "cap code value" line for each writable capability, and a
  // final frame line in 1/65536 inch. Read-only, array and string capabilities are not saved.
  std::ostringstream out;
  out << kSettingsHeader << '\n';
  for (TW_UINT16 code : caps_.Codes()) {
    const auto* cap = caps_.Find(code);
    if (cap->readOnly || cap->shape == CapShape::Array || cap->itemType == TWTY_STR255) continue;
    out << "cap " << code << ' ' << cap->current << '\n';
  }
  out << "frame " << std::lround(frame_.left * kFixUnit) << ' ' << std::lround(frame_.top * kFixUnit) << ' '
      << std::lround(frame_.right * kFixUnit) << ' ' << std::lround(frame_.bottom * kFixUnit) << '\n';
  return out.str();
}

// Restoring is all or nothing. The table and frame are copied first, and any bad line puts both
// back and returns false. Blank lines are skipped, and a later line overrides an earlier one.
bool VirtualSource::RestoreSettings(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kSettingsHeader) return false;
  CapabilityTable savedCaps = caps_;
  const Frame savedFrame = frame_;
  auto undo = [&] {
    caps_ = savedCaps;
    frame_ = savedFrame;
    return false;
  };
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "cap") {
      unsigned code = 0;
      TW_UINT32 raw = 0;
      // Each line needs exactly two numbers with nothing after them, and a code that fits in 16
      // bits. "cap 257 1 x" is refused.
      if (!(fields >> code >> raw) || !(fields >> std::ws).eof() || code > 0xFFFF) return undo();
      const auto* cap = caps_.Find(static_cast<TW_UINT16>(code));
      if (cap == nullptr || cap->readOnly) return undo();
      if (!caps_.SetCurrent(static_cast<TW_UINT16>(code), raw)) return undo();
      // The device's rules run for each restored capability. A pixel type line that comes after a
      // bit depth line therefore resets that bit depth.
      AfterCapabilitySet(static_cast<TW_UINT16>(code));
    } else if (kind == "frame") {
      long l = 0, t = 0, r = 0, b = 0;
      if (!(fields >> l >> t >> r >> b) || !(fields >> std::ws).eof()) return undo();
      // Each edge is converted back to inches, so 557056 becomes 8.5.
      const Frame f{l / kFixUnit, t / kFixUnit, r / kFixUnit, b / kFixUnit};
      // The restored frame must be non-empty, not negative and inside the bed, with 1/1000 inch of
      // slack.
      if (!(f.left >= 0 && f.top >= 0 && f.left < f.right && f.top < f.bottom &&
            f.right <= device_.widthInches + 1e-3 && f.bottom <= device_.heightInches + 1e-3))
        return undo();
      // The paper size is left as restored by the cap lines.
      frame_ = f;
    } else if (!kind.empty()) {
      return undo();
    }
  }
  return true;
}

}  // namespace virtualscanner
