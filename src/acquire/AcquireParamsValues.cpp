// The unified scan parameters: TWAIN values are the current values of the TWAIN parameter
// set, WIA values are properties of the connected device and its default item, and with any
// other interface selected readers give fixed answers and writers do nothing.
#include "acquire/AcquireParams.h"

#include "acquire/UnifiedValueMapping.h"
#include "twain/params/TwainParams.h"
#include "wia/Wia.h"

namespace {

// Copies the list's items in order into a vector for the acquiremap helpers.
std::vector<int> Items(TOVIntegerList& list) {
  std::vector<int> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  return items;
}

// Decides from the source's bit-depth list whether depths count bits per pixel;
// IsPixelTypeSupported then expects 48 rather than 16 for 16-bit colour.
bool PerPixel(TOVTwainParams& twain) { return acquiremap::TwainBitDepthPerPixel(Items(twain.BitDepth())); }

}  // namespace

// SelectedSourceApi attaches WIA first, so the engine check below sees it. A selected interface
// without its engine, and camera cards always, give ovaNone, which makes every unified value fall
// back to its default.
TOVAcquireApi TOVAcquireParams::ValueApi() {
  const TOVAcquireApi api = SelectedSourceApi();
  if (api == ovaTwain && fTwainParams != nullptr) return ovaTwain;
  if (api == ovaWIA && fWiaParams != nullptr) return ovaWIA;
  return ovaNone;
}

// Read as a float so integer and real WIA properties share one reader.
double TOVAcquireParams::WiaItemReal(std::uint32_t id) { return fWiaParams->GetItemProperty(id).ToFloat(); }

// WIA item properties are written as whole numbers: 300.7 becomes 300.
void TOVAcquireParams::SetWiaItemReal(std::uint32_t id, double v) {
  fWiaParams->SetItemProperty(id, acquiremap::TruncToInt32(v));
}

bool TOVAcquireParams::WiaDocumentHandlingHas(std::int32_t bit) {
  return acquiremap::HasBits(fWiaParams->GetDeviceProperty(wia::WIA_DPS_DOCUMENT_HANDLING_SELECT).ToInteger(), bit);
}

// Read-modify-write: only the named bit changes, so feeder, duplex and auto-advance settings do
// not overwrite one another.
void TOVAcquireParams::SetWiaDocumentHandlingBit(std::int32_t bit, bool on) {
  const auto value =
      static_cast<std::int32_t>(fWiaParams->GetDeviceProperty(wia::WIA_DPS_DOCUMENT_HANDLING_SELECT).ToInteger());
  fWiaParams->SetDeviceProperty(wia::WIA_DPS_DOCUMENT_HANDLING_SELECT,
                                acquiremap::WithDocumentHandlingBit(value, bit, on));
}

// ---- plain values ----------------------------------------------------------------------------

bool TOVAcquireParams::VisibleDialog() {
  // For WIA this is the front-end's own flag, read by AcquireFromWia to decide whether to show the
  // engine's dialog before the transfer.
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->VisibleDialog();
    case ovaWIA:
      return fWIAVisibleDialog;
    default:
      return false;
  }
}

void TOVAcquireParams::SetVisibleDialog(bool v) {
  switch (ValueApi()) {
    case ovaTwain:
      fTwainParams->SetVisibleDialog(v);
      break;
    case ovaWIA:
      fWIAVisibleDialog = v;
      break;
    default:
      break;
  }
}

// The member pointer picks the TWAIN list, so every real-valued property shares one switch.
// XResolution passes TOVTwainParams::XResolution and WIA_IPS_XRES.
double TOVAcquireParams::RealValue(TwainRealList list, std::uint32_t wiaId) {
  switch (ValueApi()) {
    case ovaTwain:
      // TWAIN gives the list's current value; with no usable engine the answer is 0.
      return (fTwainParams->*list)().CurrentValue();
    case ovaWIA:
      return WiaItemReal(wiaId);
    default:
      return 0;
  }
}

void TOVAcquireParams::SetRealValue(TwainRealList list, std::uint32_t wiaId, double v) {
  switch (ValueApi()) {
    case ovaTwain:
      (fTwainParams->*list)().SetCurrentValue(v);
      break;
    case ovaWIA:
      SetWiaItemReal(wiaId, v);
      break;
    default:
      break;
  }
}

double TOVAcquireParams::XResolution() { return RealValue(&TOVTwainParams::XResolution, wia::WIA_IPS_XRES); }
void TOVAcquireParams::SetXResolution(double v) { SetRealValue(&TOVTwainParams::XResolution, wia::WIA_IPS_XRES, v); }
double TOVAcquireParams::YResolution() { return RealValue(&TOVTwainParams::YResolution, wia::WIA_IPS_YRES); }
void TOVAcquireParams::SetYResolution(double v) { SetRealValue(&TOVTwainParams::YResolution, wia::WIA_IPS_YRES, v); }
double TOVAcquireParams::Contrast() { return RealValue(&TOVTwainParams::Contrast, wia::WIA_IPS_CONTRAST); }
void TOVAcquireParams::SetContrast(double v) { SetRealValue(&TOVTwainParams::Contrast, wia::WIA_IPS_CONTRAST, v); }
double TOVAcquireParams::Brightness() { return RealValue(&TOVTwainParams::Brightness, wia::WIA_IPS_BRIGHTNESS); }
void TOVAcquireParams::SetBrightness(double v) {
  SetRealValue(&TOVTwainParams::Brightness, wia::WIA_IPS_BRIGHTNESS, v);
}
double TOVAcquireParams::Threshold() { return RealValue(&TOVTwainParams::Threshold, wia::WIA_IPS_THRESHOLD); }
void TOVAcquireParams::SetThreshold(double v) { SetRealValue(&TOVTwainParams::Threshold, wia::WIA_IPS_THRESHOLD, v); }

// With no usable engine the depth reads as 8.
int TOVAcquireParams::BitDepth() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->BitDepth().CurrentValue();
    case ovaWIA:
      return static_cast<int>(fWiaParams->GetItemProperty(wia::WIA_IPA_DEPTH).ToInteger());
    default:
      return 8;
  }
}

void TOVAcquireParams::SetBitDepth(int v) {
  switch (ValueApi()) {
    case ovaTwain:
      fTwainParams->BitDepth().SetCurrentValue(v);
      break;
    case ovaWIA:
      fWiaParams->SetItemProperty(wia::WIA_IPA_DEPTH, v);
      break;
    default:
      break;
  }
}

// ---- document handling -----------------------------------------------------------------------

bool TOVAcquireParams::FeederLoaded() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->FeederLoaded();
    case ovaWIA:
      // Loaded means the ready bit is set in the document handling status.
      return acquiremap::HasBits(fWiaParams->GetDeviceProperty(wia::WIA_DPS_DOCUMENT_HANDLING_STATUS).ToInteger(),
                                 wia::FEED_READY);
    default:
      return false;
  }
}

// Paper detection and duplex support are capability bits, not settings, so they have no setters.
bool TOVAcquireParams::PaperDetectable() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->PaperDetectable();
    case ovaWIA:
      return acquiremap::HasBits(fWiaParams->GetDeviceProperty(wia::WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES).ToInteger(),
                                 wia::DETECT_FEED);
    default:
      return false;
  }
}

bool TOVAcquireParams::DuplexSupported() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->DuplexSupported();
    case ovaWIA:
      return acquiremap::HasBits(fWiaParams->GetDeviceProperty(wia::WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES).ToInteger(),
                                 wia::DETECT_DUP_AVAIL);
    default:
      return false;
  }
}

bool TOVAcquireParams::FeederEnabled() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->FeederEnabled();
    case ovaWIA:
      return WiaDocumentHandlingHas(wia::FEEDER);
    default:
      return false;
  }
}

void TOVAcquireParams::SetFeederEnabled(bool v) {
  switch (ValueApi()) {
    case ovaTwain:
      fTwainParams->SetFeederEnabled(v);
      break;
    case ovaWIA:
      SetWiaDocumentHandlingBit(wia::FEEDER, v);
      break;
    default:
      break;
  }
}

bool TOVAcquireParams::AutoFeed() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->AutoFeed();
    case ovaWIA:
      return WiaDocumentHandlingHas(wia::AUTO_ADVANCE);
    default:
      return false;
  }
}

void TOVAcquireParams::SetAutoFeed(bool v) {
  switch (ValueApi()) {
    case ovaTwain:
      fTwainParams->SetAutoFeed(v);
      break;
    case ovaWIA:
      SetWiaDocumentHandlingBit(wia::AUTO_ADVANCE, v);
      break;
    default:
      break;
  }
}

bool TOVAcquireParams::DuplexEnabled() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->DuplexEnabled();
    case ovaWIA:
      return WiaDocumentHandlingHas(wia::DUPLEX);
    default:
      return false;
  }
}

void TOVAcquireParams::SetDuplexEnabled(bool v) {
  fDuplex = v;  // a multi-page WIA acquisition asks for duplex from this, whatever is selected now
  switch (ValueApi()) {
    case ovaTwain:
      fTwainParams->SetDuplexEnabled(v);
      break;
    case ovaWIA:
      SetWiaDocumentHandlingBit(wia::DUPLEX, v);
      break;
    default:
      break;
  }
}

bool TOVAcquireParams::AcquireFrameEnabled() {
  // Only TWAIN can switch the frame off; every other interface reports it enabled and ignores the
  // setter.
  return ValueApi() == ovaTwain ? fTwainParams->AcquireFrameEnabled() : true;
}

void TOVAcquireParams::SetAcquireFrameEnabled(bool v) {
  if (ValueApi() == ovaTwain) fTwainParams->SetAcquireFrameEnabled(v);
}

// ---- pixel type, rotation, orientation -------------------------------------------------------

TOVAcquirePixelType TOVAcquireParams::PixelType() {
  switch (ValueApi()) {
    case ovaTwain: {
      // The unified type depends on both the TWAIN pixel type and the bit depth, together with how
      // the source counts depth.
      const int pixelType = fTwainParams->PixelType().CurrentValue();
      const int bitDepth = fTwainParams->BitDepth().CurrentValue();
      return acquiremap::TwainPixelTypeOf(pixelType, bitDepth, PerPixel(*fTwainParams));
    }
    case ovaWIA:
      return acquiremap::WiaPixelTypeOf(
          static_cast<int>(fWiaParams->GetItemProperty(wia::WIA_IPA_BITS_PER_CHANNEL).ToInteger()),
          static_cast<int>(fWiaParams->GetItemProperty(wia::WIA_IPA_CHANNELS_PER_PIXEL).ToInteger()));
    default:
      return ovapFullColor;
  }
}

void TOVAcquireParams::SetPixelType(TOVAcquirePixelType v) {
  switch (ValueApi()) {
    case ovaTwain: {
      // Nothing is written for a type without a TWAIN setting. The pixel type itself does not
      // depend on PerPixel, hence the call with false.
      if (!acquiremap::TwainPixelSettingFor(v, false).writes) return;
      fTwainParams->PixelType().SetCurrentValue(acquiremap::TwainPixelSettingFor(v, false).pixelType);
      const acquiremap::TwainPixelSetting setting = acquiremap::TwainPixelSettingFor(v, PerPixel(*fTwainParams));
      TOVIntegerList& bitDepths = fTwainParams->BitDepth();
      // A depth is written only when non-negative and offered by the source; otherwise the current
      // depth stays.
      if (setting.bitDepth >= 0 && bitDepths.IndexOf(setting.bitDepth) >= 0)
        bitDepths.SetCurrentValue(setting.bitDepth);
      break;
    }
    case ovaWIA: {
      const acquiremap::WiaPixelSetting setting = acquiremap::WiaPixelSettingFor(v);
      if (!setting.writes) return;
      // Bits per channel, channels per pixel and intent are written together so the three agree.
      fWiaParams->SetItemProperty(wia::WIA_IPA_BITS_PER_CHANNEL, setting.bitsPerChannel);
      fWiaParams->SetItemProperty(wia::WIA_IPA_CHANNELS_PER_PIXEL, setting.channelsPerPixel);
      fWiaParams->SetItemProperty(wia::WIA_IPS_CUR_INTENT, setting.intent);
      break;
    }
    default:
      break;
  }
}

bool TOVAcquireParams::IsPixelTypeSupported(TOVAcquirePixelType PixelType) {
  switch (ValueApi()) {
    case ovaTwain: {
      TOVIntegerList& pixelTypes = fTwainParams->PixelType();
      TOVIntegerList& bitDepths = fTwainParams->BitDepth();
      const auto has = [](TOVIntegerList& list, int v) { return list.IndexOf(v) >= 0; };
      switch (PixelType) {
        case ovapMonochrome:
          // 16-bit gray also needs 16 in the depth list, and 16-bit colour needs 48 or 16
          // depending on how depths are counted. Types without a case are reported as supported.
          return has(pixelTypes, 0);
        case ovap8BitGrayScale:
          return has(pixelTypes, 1);
        case ovap16BitGrayScale:
          return has(pixelTypes, 1) && has(bitDepths, 16);
        case ovapFullColor:
          return has(pixelTypes, 2);
        case ovapFullColor16:
          return has(pixelTypes, 2) && has(bitDepths, PerPixel(*fTwainParams) ? 48 : 16);
        default:
          return true;
      }
    }
    case ovaWIA:
      // Every pixel type is reported as supported for WIA.
      return true;
    default:
      // With no usable engine only ovapOther counts as supported.
      return PixelType == ovapOther;
  }
}

TOVAcquireRotation TOVAcquireParams::Rotation() {
  switch (ValueApi()) {
    case ovaTwain:
      return acquiremap::TwainRotationOf(fTwainParams->Rotation().CurrentValue());
    case ovaWIA:
      return acquiremap::WiaRotationOf(
          static_cast<int>(fWiaParams->GetItemProperty(wia::WIA_IPS_ROTATION).ToInteger()));
    default:
      return ovarNone;
  }
}

void TOVAcquireParams::SetRotation(TOVAcquireRotation v) {
  switch (ValueApi()) {
    case ovaTwain:
      fTwainParams->Rotation().SetCurrentValue(acquiremap::TwainRotationDegrees(v));
      break;
    case ovaWIA:
      fWiaParams->SetItemProperty(wia::WIA_IPS_ROTATION, acquiremap::WiaRotationValue(v));
      break;
    default:
      break;
  }
}

TOVAcquireOrientation TOVAcquireParams::Orientation() {
  switch (ValueApi()) {
    case ovaTwain:
      return acquiremap::TwainOrientationOf(fTwainParams->Orientation().CurrentValue());
    case ovaWIA:
      return acquiremap::WiaOrientationOf(
          static_cast<int>(fWiaParams->GetItemProperty(wia::WIA_IPS_ORIENTATION).ToInteger()));
    default:
      return ovaoPortrait;
  }
}

void TOVAcquireParams::SetOrientation(TOVAcquireOrientation v) {
  switch (ValueApi()) {
    case ovaTwain:
      fTwainParams->Orientation().SetCurrentValue(acquiremap::TwainOrientationValue(v));
      break;
    case ovaWIA:
      fWiaParams->SetItemProperty(wia::WIA_IPS_ORIENTATION, acquiremap::WiaOrientationValue(v));
      break;
    default:
      break;
  }
}

// ---- geometry ----------------------------------------------------------------------------------

double TOVAcquireParams::PhysicalWidth() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->PhysicalWidth();
    case ovaWIA:
      // The bed size is converted to inches by dividing by 1000: 8500 gives 8.5.
      return fWiaParams->GetDeviceProperty(wia::WIA_DPS_HORIZONTAL_BED_SIZE).ToFloat() / 1000;
    default:
      return 0;
  }
}

double TOVAcquireParams::PhysicalHeight() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->PhysicalHeight();
    case ovaWIA:
      return fWiaParams->GetDeviceProperty(wia::WIA_DPS_VERTICAL_BED_SIZE).ToFloat() / 1000;
    default:
      return 0;
  }
}

// Pixels are resolution times inches, truncated: 300 dpi across 8.5 inches gives 2550.
int TOVAcquireParams::PhysicalWidthPixels() { return acquiremap::TruncToInt32(XResolution() * PhysicalWidth()); }

int TOVAcquireParams::PhysicalHeightPixels() { return acquiremap::TruncToInt32(YResolution() * PhysicalHeight()); }

// Indexes 0 and 2 are horizontal and use X values; 1 and 3 use Y.
double TOVAcquireParams::AcquireFrame(int index) {
  if (index < 0 || index > 3) return 0;
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->AcquireFrame(index);
    case ovaWIA: {
      const bool horizontal = index == 0 || index == 2;
      const double resolution = horizontal ? XResolution() : YResolution();
      const std::int64_t position =
          fWiaParams->GetItemProperty(horizontal ? wia::WIA_IPS_XPOS : wia::WIA_IPS_YPOS).ToInteger();
      // Left and top come from the start position alone. Right and bottom are margins derived from
      // the bed's pixel size, position, extent and resolution.
      if (index < 2) return acquiremap::WiaFrameStartInches(position, resolution);
      const std::int64_t extent =
          fWiaParams->GetItemProperty(horizontal ? wia::WIA_IPS_XEXTENT : wia::WIA_IPS_YEXTENT).ToInteger();
      const int bed = horizontal ? PhysicalWidthPixels() : PhysicalHeightPixels();
      return acquiremap::WiaFrameMarginInches(bed, position, extent, resolution);
    }
    default:
      return 0;
  }
}

// Left and top write only the start position. Right and bottom write an extent computed from the
// current position, so set left and top first, or the extent is based on the old start.
void TOVAcquireParams::SetAcquireFrame(int index, double v) {
  if (index < 0 || index > 3) return;
  switch (ValueApi()) {
    case ovaTwain:
      fTwainParams->SetAcquireFrame(index, v);
      break;
    case ovaWIA: {
      const bool horizontal = index == 0 || index == 2;
      const double resolution = horizontal ? XResolution() : YResolution();
      if (index < 2) {
        fWiaParams->SetItemProperty(horizontal ? wia::WIA_IPS_XPOS : wia::WIA_IPS_YPOS,
                                    acquiremap::WiaFrameStartPixels(v, resolution));
        break;
      }
      const std::int64_t position =
          fWiaParams->GetItemProperty(horizontal ? wia::WIA_IPS_XPOS : wia::WIA_IPS_YPOS).ToInteger();
      const int bed = horizontal ? PhysicalWidthPixels() : PhysicalHeightPixels();
      fWiaParams->SetItemProperty(horizontal ? wia::WIA_IPS_XEXTENT : wia::WIA_IPS_YEXTENT,
                                  acquiremap::WiaFrameExtentPixels(bed, position, v, resolution));
      break;
    }
    default:
      break;
  }
}
