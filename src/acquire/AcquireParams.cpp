/*
 * Lists, chooses and acquires from scanning and camera devices behind three interfaces (TWAIN, WIA
 * and camera cards) through one front-end. The TWAIN and camera-card engines are handed in by
 * setters. The WIA engine is fetched from the owner on first need by AttachedWIAParams and cached,
 * so every path that touches WIA calls it first. Device records are built by SourceOf from each
 * engine's count and names, and the list, name and dialog paths all end in SetSource. SetSource
 * and the dialogs record fSelectedSourceApi, and DoAcquire later dispatches on that value to the
 * matching engine.
 */
#include "acquire/AcquireParams.h"

#include "acquire/AcquireSourceText.h"
#include "acquire/SourceSelectionDialog.h"
#include "acquire/UnifiedValueMapping.h"
#include "bitmap/Bitmap.h"
#include "devices/DcimAcquire.h"
#include "framework/Component.h"
#include "framework/MessageBox.h"
#include "framework/OVException.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "twain/engine/TwainAcquire.h"
#include "framework/WindowedControl.h"
#include "twain/params/TwainParams.h"
#include "twain/engine/TwainShortSessions.h"
#include "wia/Wia.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The WIA engine's page callback for one acquisition: it usually captures the caller's
// locals, so the engine's previous handler comes back when the acquisition ends, however it
// ends, and a later acquisition never calls into a finished one. (The engine itself would
// keep a handler until it is changed.)
class ScopedWiaPageHandler {
 public:
  // Only a non-empty handler is installed. With an empty one the engine keeps whatever handler it
  // has, and the destructor restores nothing.
  ScopedWiaPageHandler(TOVWia& wia, const TOVMultiCallBack& handler) : fWia(wia), fActive(static_cast<bool>(handler)) {
    if (fActive) fPrevious = std::exchange(wia.OnGetPage, handler);
  }
  ~ScopedWiaPageHandler() {
    if (fActive) fWia.OnGetPage = std::move(fPrevious);
  }
  // Copies are forbidden so the previous handler is put back exactly once.
  ScopedWiaPageHandler(const ScopedWiaPageHandler&) = delete;
  ScopedWiaPageHandler& operator=(const ScopedWiaPageHandler&) = delete;

 private:
  TOVWia& fWia;
  bool fActive;
  // The handler that std::exchange displaced; it is moved back into the engine on destruction.
  TOVWiaGetPageEvent fPrevious;
};

constexpr char kNoDevices[] = "No acquisition devices could be located on your computer.";
constexpr char kNoSelectionDialog[] = "This program has no dialog to choose a source in; name the source instead.";
constexpr std::uint32_t kWiaDocumentHandlingSelect = 3088;
constexpr std::uint32_t kWiaPages = 3096;
// These are bit flags in the document handling value; feeder with duplex writes 1 | 4 = 5, feeder
// alone writes 1.
constexpr std::int32_t kWiaFeeder = 1;
constexpr std::int32_t kWiaDuplex = 4;

// An empty set means every interface, so callers can pass {} to list or choose among all three.
TOVAcquireApis AllWhenEmpty(TOVAcquireApis apis) {
  return apis.Empty() ? TOVAcquireApis{ovaTwain, ovaWIA, ovaDCIM} : apis;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Guesses the kind of device from its name, case-insensitively: "Office Scanner 5" contains SCAN
// and is a scanner, "Web Cam" is a camera. SCAN is checked first, so a name holding both counts as
// a scanner.
TOVAcquireDeviceType TwainDeviceType(const std::string& name) {
  const std::string upper = Upper(name);
  if (upper.find("SCAN") != std::string::npos) return ovadScanner;
  if (upper.find("CAM") != std::string::npos) return ovadCamera;
  return ovadUnknown;
}

// Streaming video devices are reported as cameras; any other WIA type is unknown.
TOVAcquireDeviceType WiaDeviceType(TOVWiaDeviceType type) {
  switch (type) {
    case ovwScanner:
      return ovadScanner;
    case ovwDigitalCamera:
    case ovwStreamingVideo:
      return ovadCamera;
    default:
      return ovadUnknown;
  }
}

}  // namespace

TOVAcquireParams::TOVAcquireParams(TComponent* Owner) : fOwner(Owner) {}

platform::HWND TOVAcquireParams::OwnerWindow() const { return OwnerWindowHandle(fOwner); }

// A TOlvarnIO owner is asked before the generic interface. A null answer is not cached, so an
// owner that cannot supply an engine yet is asked again on the next call.
TOVWia* TOVAcquireParams::AttachedWIAParams() {
  if (fWiaParams != nullptr) return fWiaParams;
  if (auto* io = dynamic_cast<TOlvarnIO*>(fOwner)) fWiaParams = io->WIAParams();
  else if (auto* owner = dynamic_cast<IOVAcquireParamsOwner*>(fOwner)) fWiaParams = owner->WIAParams();
  return fWiaParams;
}

// Attaching here means that, once WIA is selected, callers can read fWiaParams directly after this
// call whenever the owner offers an engine.
TOVAcquireApi TOVAcquireParams::SelectedSourceApi() {
  if (fSelectedSourceApi == ovaWIA) AttachedWIAParams();
  return fSelectedSourceApi;
}

// ---- device records ----------------------------------------------------------------------

int TOVAcquireParams::DeviceCount(TOVAcquireApi api) {
  // An interface without its engine has no devices, so every caller that is bounds-checked against
  // this count never reaches a null engine.
  switch (api) {
    case ovaTwain:
      return fTwainParams != nullptr ? fTwainParams->SourceCount() : 0;
    case ovaWIA:
      return AttachedWIAParams() != nullptr ? fWiaParams->DevicesInfoCount() : 0;
    case ovaDCIM:
      return fDcimParams != nullptr ? fDcimParams->SourceCount() : 0;
    default:
      return 0;
  }
}

// The range check goes through DeviceCount, which attaches WIA and yields 0 without an engine. An
// index that passes therefore guarantees the engine pointer used below is set.
TOVAcquireSource TOVAcquireParams::SourceOf(TOVAcquireApi api, int index) {
  if (index < 0 || index >= DeviceCount(api)) return {};
  switch (api) {
    case ovaTwain: {
      const std::string name = fTwainParams->SourceName(index);
      return MakeAcquireSource(ovaTwain, index, name, TwainDeviceType(name));
    }
    case ovaWIA: {
      const TOVWiaDeviceInfo* info = fWiaParams->GetDevicesInfo(index);
      if (info == nullptr) return {};
      return MakeAcquireSource(ovaWIA, index, info->Name, WiaDeviceType(info->DeviceType));
    }
    case ovaDCIM: {
      const TOVPortableDevicesSource source = fDcimParams->GetSources(index);
      // Camera-card sources are either drives or devices; this record type never reports scanner
      // or camera.
      return MakeAcquireSource(ovaDCIM, index, source.Name, source.IsDrive ? ovadDrive : ovadDevice);
    }
    default:
      return {};
  }
}

std::vector<std::string> TOVAcquireParams::SourceEntries(TOVAcquireApis Apis, bool bNameOnly) {
  std::vector<std::string> entries;
  // Entries come in fixed interface order: all TWAIN sources, then WIA, then camera cards.
  for (TOVAcquireApi api : {ovaTwain, ovaWIA, ovaDCIM}) {
    if (!Apis.Contains(api)) continue;
    const int count = DeviceCount(api);
    for (int i = 0; i < count; ++i) {
      const TOVAcquireSource source = SourceOf(api, i);
      // Full entries are raw device strings, which SetSourceByStr can parse back into a source.
      entries.push_back(bNameOnly ? source.Name : AcquireSourceToStr(source));
    }
  }
  return entries;
}

void TOVAcquireParams::FillListWithSources(std::vector<std::string>& ssDest, TOVAcquireApis Apis, bool bNameOnly) {
  Apis = AllWhenEmpty(Apis);
  if (Apis.Contains(ovaWIA)) AttachedWIAParams();
  ssDest = SourceEntries(Apis, bNameOnly);
  // A single TWAIN or WIA list keeps its manager's order. Camera cards alone, or any mixture, are
  // sorted.
  if (Apis == TOVAcquireApis{ovaTwain} || Apis == TOVAcquireApis{ovaWIA}) return;
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // The stable sort keeps entries that compare equal, such as "scanner" and "Scanner", in
  // interface order.
  std::stable_sort(ssDest.begin(), ssDest.end(), [&collator](const std::string& a, const std::string& b) {
    return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
  });
}

std::vector<std::string> TOVAcquireParams::ListedSources(TOVAcquireApis Apis, bool bNameOnly) {
  Apis = AllWhenEmpty(Apis);
  if (Apis.Contains(ovaWIA)) AttachedWIAParams();
  return SourceEntries(Apis, bNameOnly);
}

// ---- choosing a device ---------------------------------------------------------------------

TOVAcquireSource TOVAcquireParams::FindSourceByName(const std::string& sName) {
  // A raw device string is parsed before the empty check, so it never goes through name lookup.
  if (IsRawDeviceStr(sName)) return StrToAcquireSource(sName);
  if (sName.empty()) return {};
  // The first interface that knows the name wins: a name present in both TWAIN and WIA resolves to
  // the TWAIN source.
  if (fTwainParams != nullptr)
    if (const int index = fTwainParams->SourceNameToIndex(sName); index >= 0) return SourceOf(ovaTwain, index);
  if (AttachedWIAParams() != nullptr)
    if (const int index = fWiaParams->SourceNameToIndex(sName); index >= 0) return SourceOf(ovaWIA, index);
  if (fDcimParams != nullptr)
    if (const int index = fDcimParams->SourceNameToIndex(sName); index >= 0) return SourceOf(ovaDCIM, index);
  return {};
}

// A name takes precedence over the index. Index -1 asks the engine for its default, and a negative
// default means no source.
bool TOVAcquireParams::SetTwainSource(int index, const std::string* name) {
  if (fTwainParams == nullptr) return false;
  if (name != nullptr) return fTwainParams->SelectSourceByName(*name);
  if (index == -1) index = fTwainParams->GetDefaultSource();
  if (index < 0) return false;
  try {
    fTwainParams->SetSelectedSource(index);
  } catch (...) {
    // Selecting reads the new source's capabilities; a failure there only means "not selected".
    return false;
  }
  return true;
}

bool TOVAcquireParams::SetSource(TOVAcquireApi Api, const Variant& Location) {
  if (Api == ovaWIA) AttachedWIAParams();
  int index = -1;
  std::string name;
  bool hasName = false;
  // A whole number outside the 32-bit range leaves the index at -1 and is handled like a request
  // for the default.
  if (Location.IsInteger()) {
    const std::int64_t value = Location.ToInteger();
    if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
      index = static_cast<int>(value);
  } else if (Location.IsString()) {
    name = Location.ToString();
    hasName = true;
  }
  bool result = false;
  switch (Api) {
    case ovaTwain:
      result = SetTwainSource(index, hasName ? &name : nullptr);
      break;
    case ovaWIA:
      if (fWiaParams != nullptr)
        result = hasName ? fWiaParams->ConnectTo(name) : fWiaParams->ConnectTo(index == -1 ? 0 : index);
      break;
    case ovaDCIM:
      if (fDcimParams == nullptr) break;
      if (hasName) {
        index = fDcimParams->SourceNameToIndex(name);
        // An unknown camera-card name returns at once, leaving the selected interface unchanged.
        if (index < 0) return false;
      } else if (index == -1) {
        index = 0;
      }
      fDcimParams->SetSelectedSource(index);
      result = true;
      break;
    default:
      break;
  }
  // The interface is recorded even when selecting failed, so later values and acquisitions go to
  // it.
  fSelectedSourceApi = Api;
  return result;
}

bool TOVAcquireParams::SetSourceByStr(const std::string& sRawDeviceStr) {
  TOVAcquireSource source;
  try {
    // Text that does not parse as a raw device string makes StrToAcquireSource throw EOVException;
    // it is then treated as a plain name.
    source = StrToAcquireSource(sRawDeviceStr);
  } catch (const EOVException&) {
    source = FindSourceByName(sRawDeviceStr);
  }
  // The found source is applied by its index, not its name, through the same path as a numeric
  // Location.
  return SetSource(source.Api, Variant(static_cast<int>(source.Location)));
}

bool TOVAcquireParams::SelectSource(TOVAcquireApis Apis) {
  Apis = AllWhenEmpty(Apis);
  if (Apis.Contains(ovaWIA)) AttachedWIAParams();
  // Only TWAIN uses the TWAIN manager's dialog and only WIA uses WIA's own; any other set goes to
  // the program's dialog.
  if (Apis == TOVAcquireApis{ovaTwain}) {
    if (fTwainParams == nullptr) return false;
    std::string name;
    const bool chosen = OVTW_SelectImageSource(name, &fTwainParams->TwainShared, OwnerWindow());
    // The returned name is passed to the TWAIN parameter set whether or not the user chose; only a
    // choice changes the selected interface.
    fTwainParams->SelectSourceByName(name);
    if (chosen) fSelectedSourceApi = ovaTwain;
    return chosen;
  }
  if (Apis == TOVAcquireApis{ovaWIA}) {
    const bool chosen = fWiaParams != nullptr && fWiaParams->ConnectToUsingDialog();
    if (chosen) fSelectedSourceApi = ovaWIA;
    return chosen;
  }
  return SelectWithDialog(Apis);
}

bool TOVAcquireParams::SelectWithDialog(TOVAcquireApis Apis) {
  // Full entries (bNameOnly false) are requested so the chosen string can go straight to
  // SetSourceByStr.
  const std::vector<std::string> entries = ListedSources(Apis, false);
  if (entries.empty()) {
    MessageDlg(kNoDevices, mtError, {mbOK});
    return false;
  }
  const TOVSourceSelectionDialog& dialog = OVSourceSelectionDialog();
  if (!dialog) {
    MessageDlg(kNoSelectionDialog, mtError, {mbOK});
    return false;
  }
  // The dialog gets the listed entries, the current selection's string and the owner. An empty
  // result means nothing was chosen and returns false.
  const std::optional<std::string> chosen = dialog(entries, AcquireSourceToStr(SelectedSource()), fOwner);
  return chosen && SetSourceByStr(*chosen);
}

TOVAcquireSource TOVAcquireParams::SelectedSource() {
  // Each engine's own selected index is turned into a record; an out-of-range index, such as -1,
  // gives the none record through SourceOf.
  switch (SelectedSourceApi()) {
    case ovaTwain:
      return fTwainParams != nullptr ? SourceOf(ovaTwain, fTwainParams->SelectedSource()) : TOVAcquireSource{};
    case ovaWIA:
      return fWiaParams != nullptr ? SourceOf(ovaWIA, fWiaParams->ConnectedDeviceIndex()) : TOVAcquireSource{};
    case ovaDCIM:
      return fDcimParams != nullptr ? SourceOf(ovaDCIM, fDcimParams->SelectedSource()) : TOVAcquireSource{};
    default:
      return {};
  }
}

// ---- acquisition ---------------------------------------------------------------------------

void TOVAcquireParams::SetAborting(bool value) {
  // TWAIN sees this flag through the pointer placed in its progress record, so setting it during
  // an acquisition reaches that engine too.
  fAborting.store(value);
  if (fDcimParams != nullptr) fDcimParams->SetAborting(value);
}

bool TOVAcquireParams::Acquire(TOVBitmap* DestBitmap, TIOParams* DestIOParams, const TOVProgressEvent& OnProgress,
                               bool NativePixelFormat) {
  return DoAcquire(false, DestBitmap, DestIOParams, {}, OnProgress, NativePixelFormat);
}

bool TOVAcquireParams::Acquire(const TOVMultiCallBack& OnGetImage, const TOVProgressEvent& OnProgress,
                               bool NativePixelFormat) {
  return DoAcquire(true, nullptr, nullptr, OnGetImage, OnProgress, NativePixelFormat);
}

bool TOVAcquireParams::DoAcquire(bool multiple, TOVBitmap* bitmap, TIOParams* params,
                                 const TOVMultiCallBack& onGetImage, const TOVProgressEvent& onProgress,
                                 bool nativePixelFormat) {
  // Cleared before every acquisition so an abort left over from an earlier run cannot stop the new
  // one.
  fAborting.store(false);
  switch (SelectedSourceApi()) {
    case ovaTwain:
      return AcquireFromTwain(multiple, bitmap, params, onGetImage, onProgress, nativePixelFormat);
    case ovaWIA:
      return AcquireFromWia(multiple, bitmap, onGetImage);
    case ovaDCIM:
      return fDcimParams != nullptr &&
             fDcimParams->AcquireEx(multiple, bitmap, params, onGetImage, "", false, onProgress);
    default:
      return false;
  }
}

bool TOVAcquireParams::AcquireFromTwain(bool multiple, TOVBitmap* bitmap, TIOParams* params,
                                        const TOVMultiCallBack& onGetImage, const TOVProgressEvent& onProgress,
                                        bool nativePixelFormat) {
  if (fTwainParams == nullptr) return false;
  // The progress record points at fAborting, so SetAborting during the session is seen by the
  // TWAIN engine.
  TProgressRec progress;
  progress.fOnProgress = onProgress;
  progress.Sender = fOwner;
  progress.Aborting = &fAborting;
  if (!multiple) {
    // A single acquisition starts with the last error cleared; a multiple one leaves the previous
    // error values in place.
    fTwainParams->LastError = 0;
    fTwainParams->LastErrorStr.clear();
  }
  // The engine fills the image parameters of a single image; a caller without any gets them
  // into a scratch set rather than a crash.
  std::unique_ptr<TIOParams> scratch;
  if (!multiple && params == nullptr) {
    scratch = std::make_unique<TIOParams>();
    params = scratch.get();
  }
  const platform::HWND window = OwnerWindow();
  const bool result = OVTW_Acquire(bitmap, multiple, fTwainParams, nativePixelFormat, window,
                                   &fTwainParams->TwainShared, &progress, params, onGetImage);
  // Focus goes back to the owner's window after the session, when there is one.
  if (window != 0) platform::SetFocus(window);
  return result;
}

bool TOVAcquireParams::AcquireFromWia(bool multiple, TOVBitmap* bitmap, const TOVMultiCallBack& onGetImage) {
  // No attach call is needed here: DoAcquire reached this through SelectedSourceApi, which
  // attaches WIA when it is selected.
  TOVWia* wia = fWiaParams;
  if (wia == nullptr) return false;
  // When the dialog is shown and returns false, no transfer happens and the acquisition fails.
  if (fWIAVisibleDialog && !wia->ShowAcquireDialog(true)) return false;
  std::unique_ptr<TOVBitmap> temporary;
  // The callback form passes no bitmap, so the engine gets a temporary one to fill page by page.
  if (bitmap == nullptr) {
    temporary = std::make_unique<TOVBitmap>();
    bitmap = temporary.get();
  }
  wia->ProcessingBitmap = bitmap;
  // The caller's page callback stays installed only until this function returns, including through
  // exceptions.
  const ScopedWiaPageHandler pageHandler(*wia, onGetImage);
  // With the dialog shown, the user's choice of the feeder there decides whether several pages come.
  if (multiple && fWIAVisibleDialog)
    multiple = acquiremap::HasBits(wia->GetDeviceProperty(kWiaDocumentHandlingSelect).ToInteger(), kWiaFeeder);
  if (multiple) {
    // fDuplex comes from SetDuplexEnabled, so duplex is requested even if it was set while another
    // interface was selected.
    wia->SetDeviceProperty(kWiaDocumentHandlingSelect, fDuplex ? kWiaFeeder | kWiaDuplex : kWiaFeeder);
    wia->SetDeviceProperty(kWiaPages, 0);
  }
  const bool result = wia->Transfer(nullptr, multiple);
  // The temporary image ends here; the engine must not keep pointing at it.
  if (temporary) wia->ProcessingBitmap = nullptr;
  return result;
}
