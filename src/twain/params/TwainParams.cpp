/*
 * Implements the parameter set's defaults, copying, identity texts and source lookup by name. The
 * owner is reached only through dynamic_cast to the narrow interfaces, and an owner that
 * implements none gets the single-image defaults. Each source lookup calls FillSourceList first.
 * Capability getters go through ReadCaps, while setters write the record directly.
 */
#include "twain/params/TwainParams.h"

#include "framework/Component.h"
#include "twain/params/TwainOwner.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string UpperAscii(std::string text) {
  // The cast to unsigned char keeps bytes above 127 valid arguments for std::toupper.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Only spaces are trimmed, not tabs. Example: "  Scan A  " gives "Scan A", and an all-blank text
  // gives "".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) { return UpperAscii(a) == UpperAscii(b); }

constexpr std::size_t kIdentityTextLimit = 32;

}  // namespace

TOVList* TOVTWSourceCaps::ValueList(int index) {
  // The array's order fixes each list's index, and its initializer must hold exactly
  // kValueListCount entries.
  TOVList* lists[kValueListCount] = {&fXResolution, &fYResolution,  &fXScaling,    &fYScaling,
                                     &fPixelType,   &fBitDepth,     &fOrientation, &fContrast,
                                     &fBrightness,  &fStandardSize, &fThreshold,   &fRotation};
  return index >= 0 && index < kValueListCount ? lists[index] : nullptr;
}

// Defaults already depend on the owner: OwnerIsMultiImageIO reads fOwner, which the initializer
// sets before the body runs.
TOVTwainParams::TOVTwainParams(TComponent* Owner) : fOwner(Owner) { SetDefaultParams(); }

platform::HWND TOVTwainParams::OwnerWindow() const { return OwnerWindowHandle(fOwner); }

bool TOVTwainParams::OwnerIsMultiImageIO() const {
  const auto* owner = dynamic_cast<const IOVTwainParamsOwner*>(fOwner);
  // No owner, or one without the interface, answers false, so feeder, duplex and automatic feed
  // default to off.
  return owner != nullptr && owner->IsMultiImageIO();
}

void TOVTwainParams::MakeTwainSelected() {
  if (auto* owner = dynamic_cast<IOVTwainParamsOwner*>(fOwner)) owner->SelectTwainInterface();
}

void TOVTwainParams::SetDefaultParams() {
  fSourceListData.clear();
  fVisibleDialog = true;
  fShowSettingsOnly = false;
  fCompatibilityMode = false;
  fLanguage = 65535;
  fCountry = 1;
  fSelectedSource = 0;
  fSourceListDataValid = false;
  fCapabilitiesValid = false;
  fSourceSettings.Clear();

  TOVTWSourceCaps& c = fCapabilities;
  for (int i = 0; i < TOVTWSourceCaps::kValueListCount; ++i) c.ValueList(i)->Clear();
  // Read once, then used for feeder enabled, duplex enabled and automatic feed.
  const bool multi = OwnerIsMultiImageIO();
  c.fGamma = 2.2;
  c.fPhysicalHeight = c.fPhysicalWidth = 0;
  c.fFeederEnabled = multi;
  c.fIndicators = true;
  c.fAcquireFrame = TOVDRect{};
  c.fBufferedTransfer = true;
  c.fUseMemoryHandle = true;
  c.fFileTransfer = false;
  c.fDuplexEnabled = multi;
  c.fAcquireFrameEnabled = false;
  c.fFeederLoaded = false;
  c.fDuplexSupported = false;
  c.fPaperDetectable = false;
  c.fUndefinedImageSize = false;
  c.fAutoFeed = multi;
  c.fAutoDeskew = c.fAutoBorderDetection = c.fAutoBright = c.fAutoRotate = false;
  c.fAutoDiscardBlankPages = -2;
  c.fFilter = ovtwUndefined;
  c.fHighlight = c.fShadow = -1;
  c.fAcceptedImages = -2;
  c.fAutoScan = false;
  c.fDeviceOnline = false;

  fAppVersionInfo = fAppManufacturer = fAppProductFamily = fAppProductName = "n/a";
  LastError = 0;
  LastErrorStr.clear();
  LastCondition = 0;
  FirstError = 0;
  FirstErrorStr.clear();
}

void TOVTwainParams::Assign(const TOVTwainParams& Source) {
  // Without this guard, clearing this set's stream and source list would also empty the source
  // before anything is copied from it.
  if (&Source == this) return;
  fVisibleDialog = Source.fVisibleDialog;
  fShowSettingsOnly = Source.fShowSettingsOnly;
  fCompatibilityMode = Source.fCompatibilityMode;
  fLanguage = Source.fLanguage;
  fCountry = Source.fCountry;
  fSelectedSource = Source.fSelectedSource;
  // fCapabilitiesValid is not copied, so this set still decides for itself whether its getters
  // read the device.
  fSourceListDataValid = Source.fSourceListDataValid;

  fSourceSettings.Clear();
  auto& from = const_cast<TMemoryStream&>(Source.fSourceSettings);
  // The stream is cleared first, so an empty source leaves it empty rather than keeping old bytes.
  if (from.Size() > 0) fSourceSettings.WriteBuffer(from.Memory(), static_cast<std::size_t>(from.Size()));

  fSourceListData.clear();
  // Each identity is copied into a new allocation, so the two lists never share an entry.
  for (const auto& entry : Source.fSourceListData) fSourceListData.push_back(std::make_unique<TW_IDENTITY>(*entry));

  TOVTWSourceCaps& c = fCapabilities;
  // ValueList is not a const member, hence the const_cast to reach the source's lists.
  auto& s = const_cast<TOVTWSourceCaps&>(Source.fCapabilities);
  for (int i = 0; i < TOVTWSourceCaps::kValueListCount; ++i) c.ValueList(i)->Assign(s.ValueList(i));
  // The read-only facts of a device (feeder loaded, duplex present, paper detectable) belong
  // to the device the other set read, not to this one.
  c.fGamma = s.fGamma;
  c.fPhysicalHeight = s.fPhysicalHeight;
  c.fPhysicalWidth = s.fPhysicalWidth;
  c.fFeederEnabled = s.fFeederEnabled;
  c.fIndicators = s.fIndicators;
  c.fAcquireFrame = s.fAcquireFrame;
  c.fBufferedTransfer = s.fBufferedTransfer;
  c.fUseMemoryHandle = s.fUseMemoryHandle;
  c.fFileTransfer = s.fFileTransfer;
  c.fDuplexEnabled = s.fDuplexEnabled;
  c.fAcquireFrameEnabled = s.fAcquireFrameEnabled;
  c.fUndefinedImageSize = s.fUndefinedImageSize;
  c.fAutoFeed = s.fAutoFeed;
  c.fAutoDeskew = s.fAutoDeskew;
  c.fAutoBorderDetection = s.fAutoBorderDetection;
  c.fAutoBright = s.fAutoBright;
  c.fAutoRotate = s.fAutoRotate;
  c.fAutoDiscardBlankPages = s.fAutoDiscardBlankPages;
  c.fFilter = s.fFilter;
  c.fHighlight = s.fHighlight;
  c.fShadow = s.fShadow;
  c.fAcceptedImages = s.fAcceptedImages;
  c.fAutoScan = s.fAutoScan;
  c.fDeviceOnline = s.fDeviceOnline;

  fAppVersionInfo = Source.fAppVersionInfo;
  fAppManufacturer = Source.fAppManufacturer;
  fAppProductFamily = Source.fAppProductFamily;
  fAppProductName = Source.fAppProductName;
}

// Example: a 40-character text keeps its first 32 characters, and a shorter one is kept whole.
void TOVTwainParams::SetAppVersionInfo(const std::string& v) { fAppVersionInfo = v.substr(0, kIdentityTextLimit); }
void TOVTwainParams::SetAppManufacturer(const std::string& v) { fAppManufacturer = v.substr(0, kIdentityTextLimit); }
void TOVTwainParams::SetAppProductFamily(const std::string& v) { fAppProductFamily = v.substr(0, kIdentityTextLimit); }
void TOVTwainParams::SetAppProductName(const std::string& v) { fAppProductName = v.substr(0, kIdentityTextLimit); }

int TOVTwainParams::SourceCount() {
  FillSourceList();
  return static_cast<int>(fSourceListData.size());
}

std::string TOVTwainParams::GetSourceName(int idx) {
  FillSourceList();
  if (idx < 0 || idx >= static_cast<int>(fSourceListData.size())) return {};
  const auto& field = fSourceListData[static_cast<std::size_t>(idx)]->ProductName;
  // strnlen stops at the array's end when the field has no terminating null.
  return std::string(field, strnlen(field, sizeof(field)));
}

void TOVTwainParams::SetSelectedSource(int index) {
  // The interface is selected even when the index does not change. A new index drops the old
  // record and reads the new source at once through ReadCaps.
  MakeTwainSelected();
  if (index == fSelectedSource) return;
  fSelectedSource = index;
  fCapabilitiesValid = false;
  ReadCaps();
}

bool TOVTwainParams::SelectSourceByName(const std::string& sn) {
  FillSourceList();
  const std::string wanted = UpperAscii(sn);
  const int count = static_cast<int>(fSourceListData.size());
  int found = -1;
  // Exact pass: each trimmed, upper-cased name is compared with the upper-cased `sn`, which is not
  // trimmed.
  for (int i = 0; i < count && found < 0; ++i) {
    if (UpperAscii(TrimBlanks(GetSourceName(i))) == wanted) found = i;
  }
  if (found < 0) {
    // No exact name: the entry that shares the longest leading part with the name, where the
    // shorter of the two is a prefix of the other; the earliest wins a tie.
    std::size_t best = 0;
    for (int i = 0; i < count; ++i) {
      const std::string entry = UpperAscii(TrimBlanks(GetSourceName(i)));
      const std::size_t n = std::min(entry.size(), wanted.size());
      // Example: for "CANON", the entry "CAN" gives n=3 and "CANON LIDE" gives n=5, so the latter
      // wins. An empty `sn` never beats 0 and finds nothing.
      if (n > best && entry.compare(0, n, wanted, 0, n) == 0) {
        best = n;
        found = i;
      }
    }
  }
  if (found < 0) return false;
  // MakeTwainSelected below runs whether or not the index changed.
  if (found != fSelectedSource) SetSelectedSource(found);
  MakeTwainSelected();
  return true;
}

int TOVTwainParams::IndexOfDefaultSource(const std::string& name) {
  FillSourceList();
  if (fSourceListData.empty()) return -1;
  const std::string wanted = UpperAscii(name);
  for (std::size_t i = 0; i < fSourceListData.size(); ++i) {
    const auto& field = fSourceListData[i]->ProductName;
    const std::string entry(field, strnlen(field, sizeof(field)));
    // Example: an empty `name` matches the first entry. An entry shorter than `name` can never
    // match. A miss also returns 0, which a caller cannot tell from a match at index 0.
    if (UpperAscii(entry.substr(0, name.size())) == wanted) return static_cast<int>(i);
  }
  return 0;
}

int TOVTwainParams::SourceNameToIndex(const std::string& sName) {
  const int count = SourceCount();
  for (int i = 0; i < count; ++i) {
    // Unlike SelectSourceByName, this pass does not trim blanks and accepts no prefix match.
    if (EqualIgnoringAsciiCase(GetSourceName(i), sName)) return i;
  }
  return -1;
}

double TOVTwainParams::AcquireFrame(int index) {
  // Reading goes through ReadCaps, but SetAcquireFrame writes the record without reading the
  // device.
  const TOVDRect& frame = ReadCaps().fAcquireFrame;
  switch (index) {
    case 0:
      return frame.Left;
    case 1:
      return frame.Top;
    case 2:
      return frame.Right;
    case 3:
      return frame.Bottom;
    default:
      return 0;
  }
}

void TOVTwainParams::SetAcquireFrame(int index, double v) {
  TOVDRect& frame = fCapabilities.fAcquireFrame;
  switch (index) {
    case 0:
      frame.Left = v;
      break;
    case 1:
      frame.Top = v;
      break;
    case 2:
      frame.Right = v;
      break;
    case 3:
      frame.Bottom = v;
      break;
    default:
      break;
  }
}
