// The unified scan parameters: TWAIN values are the current values of the TWAIN parameter
// set, WIA values are properties of the connected device and its default item, and with any
// other interface selected readers give fixed answers and writers do nothing.
#include "acquire/AcquireParams.h"

#include "acquire/UnifiedValueMapping.h"
#include "twain/params/TwainParams.h"
#include "wia/Wia.h"

namespace {

// WIA property ids (standard values).
constexpr std::uint32_t kDepth = 4104, kChannelsPerPixel = 4109, kBitsPerChannel = 4110;
constexpr std::uint32_t kCurrentIntent = 6146, kXRes = 6147, kYRes = 6148, kXPos = 6149, kYPos = 6150;
constexpr std::uint32_t kXExtent = 6151, kYExtent = 6152, kBrightness = 6154, kContrast = 6155;
constexpr std::uint32_t kOrientation = 6156, kRotation = 6157, kThreshold = 6159;
constexpr std::uint32_t kHorizontalBedSize = 3074, kVerticalBedSize = 3075;
constexpr std::uint32_t kDocumentHandlingCapabilities = 3086, kDocumentHandlingStatus = 3087;
constexpr std::uint32_t kDocumentHandlingSelect = 3088;
// Bits of the document-handling values.
constexpr std::int32_t kFeeder = 1, kDuplex = 4, kDetectPaper = 32, kDuplexCapable = 256, kAutoAdvance = 512;

std::vector<int> Items(TOVIntegerList& list) {
  std::vector<int> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  return items;
}

bool PerPixel(TOVTwainParams& twain) { return acquiremap::TwainBitDepthPerPixel(Items(twain.BitDepth())); }

}  // namespace

TOVAcquireApi TOVAcquireParams::ValueApi() {
  const TOVAcquireApi api = SelectedSourceApi();
  if (api == ovaTwain && fTwainParams != nullptr) return ovaTwain;
  if (api == ovaWIA && fWiaParams != nullptr) return ovaWIA;
  return ovaNone;
}

double TOVAcquireParams::WiaItemReal(std::uint32_t id) { return fWiaParams->GetItemProperty(id).ToFloat(); }

void TOVAcquireParams::SetWiaItemReal(std::uint32_t id, double v) {
  fWiaParams->SetItemProperty(id, acquiremap::TruncToInt32(v));
}

bool TOVAcquireParams::WiaDocumentHandlingHas(std::int32_t bit) {
  return acquiremap::HasBits(fWiaParams->GetDeviceProperty(kDocumentHandlingSelect).ToInteger(), bit);
}

void TOVAcquireParams::SetWiaDocumentHandlingBit(std::int32_t bit, bool on) {
  const auto value = static_cast<std::int32_t>(fWiaParams->GetDeviceProperty(kDocumentHandlingSelect).ToInteger());
  fWiaParams->SetDeviceProperty(kDocumentHandlingSelect, acquiremap::WithDocumentHandlingBit(value, bit, on));
}

// ---- plain values ----------------------------------------------------------------------------

bool TOVAcquireParams::VisibleDialog() {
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

double TOVAcquireParams::RealValue(TwainRealList list, std::uint32_t wiaId) {
  switch (ValueApi()) {
    case ovaTwain:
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

double TOVAcquireParams::XResolution() { return RealValue(&TOVTwainParams::XResolution, kXRes); }
void TOVAcquireParams::SetXResolution(double v) { SetRealValue(&TOVTwainParams::XResolution, kXRes, v); }
double TOVAcquireParams::YResolution() { return RealValue(&TOVTwainParams::YResolution, kYRes); }
void TOVAcquireParams::SetYResolution(double v) { SetRealValue(&TOVTwainParams::YResolution, kYRes, v); }
double TOVAcquireParams::Contrast() { return RealValue(&TOVTwainParams::Contrast, kContrast); }
void TOVAcquireParams::SetContrast(double v) { SetRealValue(&TOVTwainParams::Contrast, kContrast, v); }
double TOVAcquireParams::Brightness() { return RealValue(&TOVTwainParams::Brightness, kBrightness); }
void TOVAcquireParams::SetBrightness(double v) { SetRealValue(&TOVTwainParams::Brightness, kBrightness, v); }
double TOVAcquireParams::Threshold() { return RealValue(&TOVTwainParams::Threshold, kThreshold); }
void TOVAcquireParams::SetThreshold(double v) { SetRealValue(&TOVTwainParams::Threshold, kThreshold, v); }

int TOVAcquireParams::BitDepth() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->BitDepth().CurrentValue();
    case ovaWIA:
      return static_cast<int>(fWiaParams->GetItemProperty(kDepth).ToInteger());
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
      fWiaParams->SetItemProperty(kDepth, v);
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
      return acquiremap::HasBits(fWiaParams->GetDeviceProperty(kDocumentHandlingStatus).ToInteger(), kFeeder);
    default:
      return false;
  }
}

bool TOVAcquireParams::PaperDetectable() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->PaperDetectable();
    case ovaWIA:
      return acquiremap::HasBits(fWiaParams->GetDeviceProperty(kDocumentHandlingCapabilities).ToInteger(),
                                 kDetectPaper);
    default:
      return false;
  }
}

bool TOVAcquireParams::DuplexSupported() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->DuplexSupported();
    case ovaWIA:
      return acquiremap::HasBits(fWiaParams->GetDeviceProperty(kDocumentHandlingCapabilities).ToInteger(),
                                 kDuplexCapable);
    default:
      return false;
  }
}

bool TOVAcquireParams::FeederEnabled() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->FeederEnabled();
    case ovaWIA:
      return WiaDocumentHandlingHas(kFeeder);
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
      SetWiaDocumentHandlingBit(kFeeder, v);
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
      return WiaDocumentHandlingHas(kAutoAdvance);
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
      SetWiaDocumentHandlingBit(kAutoAdvance, v);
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
      return WiaDocumentHandlingHas(kDuplex);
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
      SetWiaDocumentHandlingBit(kDuplex, v);
      break;
    default:
      break;
  }
}

bool TOVAcquireParams::AcquireFrameEnabled() {
  return ValueApi() == ovaTwain ? fTwainParams->AcquireFrameEnabled() : true;
}

void TOVAcquireParams::SetAcquireFrameEnabled(bool v) {
  if (ValueApi() == ovaTwain) fTwainParams->SetAcquireFrameEnabled(v);
}

// ---- pixel type, rotation, orientation -------------------------------------------------------

TOVAcquirePixelType TOVAcquireParams::PixelType() {
  switch (ValueApi()) {
    case ovaTwain: {
      const int pixelType = fTwainParams->PixelType().CurrentValue();
      const int bitDepth = fTwainParams->BitDepth().CurrentValue();
      return acquiremap::TwainPixelTypeOf(pixelType, bitDepth, PerPixel(*fTwainParams));
    }
    case ovaWIA:
      return acquiremap::WiaPixelTypeOf(static_cast<int>(fWiaParams->GetItemProperty(kBitsPerChannel).ToInteger()),
                                        static_cast<int>(fWiaParams->GetItemProperty(kChannelsPerPixel).ToInteger()));
    default:
      return ovapFullColor;
  }
}

void TOVAcquireParams::SetPixelType(TOVAcquirePixelType v) {
  switch (ValueApi()) {
    case ovaTwain: {
      if (!acquiremap::TwainPixelSettingFor(v, false).writes) return;
      fTwainParams->PixelType().SetCurrentValue(acquiremap::TwainPixelSettingFor(v, false).pixelType);
      const acquiremap::TwainPixelSetting setting = acquiremap::TwainPixelSettingFor(v, PerPixel(*fTwainParams));
      TOVIntegerList& bitDepths = fTwainParams->BitDepth();
      if (setting.bitDepth >= 0 && bitDepths.IndexOf(setting.bitDepth) >= 0)
        bitDepths.SetCurrentValue(setting.bitDepth);
      break;
    }
    case ovaWIA: {
      const acquiremap::WiaPixelSetting setting = acquiremap::WiaPixelSettingFor(v);
      if (!setting.writes) return;
      fWiaParams->SetItemProperty(kBitsPerChannel, setting.bitsPerChannel);
      fWiaParams->SetItemProperty(kChannelsPerPixel, setting.channelsPerPixel);
      fWiaParams->SetItemProperty(kCurrentIntent, setting.intent);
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
      return true;
    default:
      return PixelType == ovapOther;
  }
}

TOVAcquireRotation TOVAcquireParams::Rotation() {
  switch (ValueApi()) {
    case ovaTwain:
      return acquiremap::TwainRotationOf(fTwainParams->Rotation().CurrentValue());
    case ovaWIA:
      return acquiremap::WiaRotationOf(static_cast<int>(fWiaParams->GetItemProperty(kRotation).ToInteger()));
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
      fWiaParams->SetItemProperty(kRotation, acquiremap::WiaRotationValue(v));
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
      return acquiremap::WiaOrientationOf(static_cast<int>(fWiaParams->GetItemProperty(kOrientation).ToInteger()));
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
      fWiaParams->SetItemProperty(kOrientation, acquiremap::WiaOrientationValue(v));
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
      return fWiaParams->GetDeviceProperty(kHorizontalBedSize).ToFloat() / 1000;
    default:
      return 0;
  }
}

double TOVAcquireParams::PhysicalHeight() {
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->PhysicalHeight();
    case ovaWIA:
      return fWiaParams->GetDeviceProperty(kVerticalBedSize).ToFloat() / 1000;
    default:
      return 0;
  }
}

int TOVAcquireParams::PhysicalWidthPixels() { return acquiremap::TruncToInt32(XResolution() * PhysicalWidth()); }

int TOVAcquireParams::PhysicalHeightPixels() { return acquiremap::TruncToInt32(YResolution() * PhysicalHeight()); }

double TOVAcquireParams::AcquireFrame(int index) {
  if (index < 0 || index > 3) return 0;
  switch (ValueApi()) {
    case ovaTwain:
      return fTwainParams->AcquireFrame(index);
    case ovaWIA: {
      const bool horizontal = index == 0 || index == 2;
      const double resolution = horizontal ? XResolution() : YResolution();
      const std::int64_t position = fWiaParams->GetItemProperty(horizontal ? kXPos : kYPos).ToInteger();
      if (index < 2) return acquiremap::WiaFrameStartInches(position, resolution);
      const std::int64_t extent = fWiaParams->GetItemProperty(horizontal ? kXExtent : kYExtent).ToInteger();
      const int bed = horizontal ? PhysicalWidthPixels() : PhysicalHeightPixels();
      return acquiremap::WiaFrameMarginInches(bed, position, extent, resolution);
    }
    default:
      return 0;
  }
}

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
        fWiaParams->SetItemProperty(horizontal ? kXPos : kYPos, acquiremap::WiaFrameStartPixels(v, resolution));
        break;
      }
      const std::int64_t position = fWiaParams->GetItemProperty(horizontal ? kXPos : kYPos).ToInteger();
      const int bed = horizontal ? PhysicalWidthPixels() : PhysicalHeightPixels();
      fWiaParams->SetItemProperty(horizontal ? kXExtent : kYExtent,
                                  acquiremap::WiaFrameExtentPixels(bed, position, v, resolution));
      break;
    }
    default:
      break;
  }
}
