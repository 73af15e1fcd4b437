/*
 * Drives one TWAIN session record (tgrec) through its states. Every triplet goes through
 * CallEntry, which stores the answer in g.rc; OVTW_Mgr and OVTW_DS record failures in the
 * parameter set, and OVTW_Ask records nothing. The open and close steps move nState between 1
 * (nothing loaded) and 5 (source enabled). Each step checks the state it starts from. The manager
 * library and the proxy window live in the shared record, so later sessions can reuse them. While
 * a source is enabled, OVTW_MessageHook passes each message to the source and hands the
 * notifications it yields, whether from the event or from a registered callback, to the installed
 * acquisition.
 */
#include "twain/engine/TwainSession.h"

#include "framework/MessagePump.h"
#include "platform/FileSystem.h"
#include "platform/FloatingPointMask.h"
#include "platform/GlobalMemory.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainNotifications.h"
#include "twain/params/TwainParams.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <exception>

using platform::HWND;

tgrec::tgrec() = default;
tgrec::~tgrec() = default;

// The caller's shared record when PTwainShared is set, otherwise the session's own fOwnShared.
TOVTwainShared& OVTW_Shared(tgrec& g) { return g.PTwainShared != nullptr ? *g.PTwainShared : g.fOwnShared; }

// ---- Triplets -------------------------------------------------------------------------------

namespace {

// The call of both shapes, inside a floating-point mask: a driver's arithmetic must neither
// trap in our process nor leave our mask changed.
void CallEntry(tgrec& g, TW_IDENTITY* dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pd) {
  platform::FloatingPointMask mask;
  // The result is kept as a 16-bit code in g.rc. rc is written only when the entry returns, so a
  // throw leaves the value the caller preset.
  g.rc = static_cast<std::int16_t>(g.DSM_Entry(&g.AppId, dest, DG, DAT, MSG, pd));
}

// Last* is always overwritten, while First* is written only while FirstError is 0, that is, until
// OVTW_BeginErrorRecord clears it again. LastCondition is zeroed here; OVTW_RecordTransferEnd sets
// it afterwards.
void StoreError(TOVTwainParams& params, std::int32_t code, const std::string& text) {
  params.LastError = code;
  params.LastErrorStr = text;
  params.LastCondition = 0;
  if (params.FirstError == 0) {
    params.FirstError = code;
    params.FirstErrorStr = text;
  }
}

void StoreLastError(tgrec& g, const char* caller) {
  const auto code = static_cast<std::uint16_t>(g.rc);
  const std::string text = OVTW_ConditionCodeText(code);
  StoreError(*g.TWParams, g.rc, text);
  OVTW_Logf("%s : %s", caller, text.c_str());
}

}  // namespace

bool OVTW_Mgr(tgrec& g, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pd) {
  // Preset to failure so that a missing entry point or a throwing manager leaves TWRC_FAILURE for
  // callers that read g.rc.
  g.rc = TWRC_FAILURE;
  if (g.DSM_Entry == nullptr) return false;
  try {
    CallEntry(g, nullptr, DG, DAT, MSG, pd);
  } catch (...) {
    // A manager that throws has failed the call; its exception must not unwind the engine.
    return false;
  }
  // Every answer other than success is recorded, including TWRC_ENDOFLIST during source
  // enumeration.
  if (g.rc != TWRC_SUCCESS && g.TWParams != nullptr) StoreLastError(g, "OVTW_Mgr");
  return g.rc == TWRC_SUCCESS;
}

bool OVTW_DS(tgrec& g, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pd) {
  // Same preset as OVTW_Mgr; the source is addressed through g.SourceId.
  g.rc = TWRC_FAILURE;
  if (g.DSM_Entry == nullptr) return false;
  try {
    CallEntry(g, &g.SourceId, DG, DAT, MSG, pd);
  } catch (const std::exception& e) {
    OVTW_Logf("OVTW_DS : Exception -> %s", e.what());
    // The flag stays set until OVTW_InitSession clears it.
    g.driverException = true;
    return false;
  } catch (...) {
    OVTW_Log("OVTW_DS : Exception -> unknown exception");
    g.driverException = true;
    return false;
  }
  // TWRC_XFERDONE is not stored as an error, but the function still returns false for it, so
  // transfer code must read g.rc. DAT_EVENT is excluded because every message passed to the source
  // returns a non-success code for messages that are not the source's.
  if (g.rc != TWRC_SUCCESS && g.rc != TWRC_XFERDONE && DAT != DAT_EVENT && g.TWParams != nullptr) {
    StoreLastError(g, "OVTW_DS");
  }
  return g.rc == TWRC_SUCCESS;
}

bool OVTW_Ask(tgrec& g, TW_IDENTITY* dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pd) {
  g.rc = TWRC_FAILURE;
  if (g.DSM_Entry == nullptr) return false;
  try {
    CallEntry(g, dest, DG, DAT, MSG, pd);
  } catch (...) {
    return false;
  }
  return g.rc == TWRC_SUCCESS;
}

std::string OVTW_ConditionCodeText(std::uint16_t code) {
  // Codes 7 and 8 have no entry and fall to the default, so 7 reads "Unknown Condition 7". Codes
  // 20 and 21 share one text.
  switch (code) {
    case 0:
      return "Operation worked.";
    case 1:
      return "General failure. Unload Source immediately.";
    case 2:
      return "Not enough memory to complete operation.";
    case 3:
      return "Source Manager unable to find the specified Source.";
    case 4:
      return "Source is connected to maximum supported number of applications.";
    case 5:
      return "Source or Source Manager reported an error to the user and handled the error; no application action "
             "required.";
    case 6:
      return "Capability not supported by Source or operation (get, set) is not supported on capability, or "
             "capability had dependencies on other capabilities and cannot be operated upon at this time";
    case 9:
      return "Unrecognized operation triplet.";
    case 10:
      return "Data parameter out of supported range.";
    case 11:
      return "Illegal operation for current Source Manager Source state.";
    case 12:
      return "Unknown destination in DSM_Entry.";
    case 13:
      return "Capability not supported by Source.";
    case 14:
      return "Operation not supported on capability.";
    case 15:
      return "Capability has dependencies on other capabilities and cannot be operated upon at this time.";
    case 16:
      return "File System operation is denied (file is protected).";
    case 17:
      return "Operation failed because file already exists.";
    case 18:
      return "File not found.";
    case 19:
      return "Operation failed because directory is not empty.";
    case 20:
      return "Transfer failed because of a feeder error";
    case 21:
      return "Transfer failed because of a feeder error";
    case 22:
      return "Transfer failed because the file could not be written.";
    case 23:
      return "The device is offline or does not answer.";
    case 24:
      return "The cover or a door of the device is open.";
    case 25:
      return "The document has a damaged corner.";
    case 26:
      return "The device could not focus on the document.";
    case 27:
      return "The document is too light to be scanned.";
    case 28:
      return "The document is too dark to be scanned.";
    case 29:
      return "There is no document in the feeder.";
    default:
      return "Unknown Condition " + std::to_string(code);
  }
}

std::uint16_t OVTW_GetConditionCode(tgrec& g) {
  // The status call has an answer of its own; the caller goes on acting on the one it asked
  // about, so that answer is put back.
  const std::int16_t answer = g.rc;
  TW_STATUS status{};
  bool ok = false;
  // From state 4 the open source is asked. In state 3 only the manager can answer. Below 3 no call
  // is possible, so TWCC_SEQERROR is returned directly.
  if (g.nState >= 4) {
    ok = OVTW_DS(g, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  } else if (g.nState == 3) {
    ok = OVTW_Mgr(g, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  } else {
    return TWCC_SEQERROR;
  }
  g.rc = answer;
  // A failed status call gives TWCC_BUMMER instead of an unset condition.
  return ok ? status.ConditionCode : TWCC_BUMMER;
}

void OVTW_RecordError(tgrec& g, ErrorDetail detail) {
  // Only the first detail after OVTW_BeginErrorRecord is kept; later failures cannot overwrite it.
  if (g.nErrDetail != ED_NONE) return;
  g.nErrDetail = detail;
  // Only details between the two markers (capability get/set, manager and source failures) come
  // from a triplet, so only they have a return and condition code to capture. g.rc is read before
  // the status call, although that call restores it anyway.
  if (detail > ED_START_TRIPLET_ERRS && detail < ED_END_TRIPLET_ERRS) {
    g.nErrRC = static_cast<std::uint16_t>(g.rc);
    g.nErrCC = OVTW_GetConditionCode(g);
  } else {
    g.nErrRC = 0;
    g.nErrCC = 0;
  }
}

void OVTW_RecordFailure(tgrec& g, const std::string& text) {
  if (g.TWParams != nullptr) StoreError(*g.TWParams, TWRC_FAILURE, text);
}

void OVTW_RecordTransferEnd(tgrec& g, TW_UINT16 rc, std::uint16_t condition) {
  if (g.TWParams == nullptr) return;
  // A cancel with no condition would otherwise read as "Operation worked.", so it gets its own
  // text.
  if (rc == TWRC_CANCEL && condition == TWCC_SUCCESS) {
    StoreError(*g.TWParams, TWRC_CANCEL, "The transfer was cancelled.");
    return;
  }
  StoreError(*g.TWParams, rc, OVTW_ConditionCodeText(condition));
  // Set after StoreError, which zeroes LastCondition.
  g.TWParams->LastCondition = condition;
}

// Copies the whole error record so that the destructor can put it back, undoing anything stored by
// calls made during the keeper's life. With no parameter set, both ends do nothing.
TOVErrorRecordKeeper::TOVErrorRecordKeeper(tgrec& g) : fParams(g.TWParams) {
  if (fParams == nullptr) return;
  fLastError = fParams->LastError;
  fLastErrorStr = fParams->LastErrorStr;
  fLastCondition = fParams->LastCondition;
  fFirstError = fParams->FirstError;
  fFirstErrorStr = fParams->FirstErrorStr;
}

TOVErrorRecordKeeper::~TOVErrorRecordKeeper() {
  if (fParams == nullptr) return;
  fParams->LastError = fLastError;
  fParams->LastErrorStr = std::move(fLastErrorStr);
  fParams->LastCondition = fLastCondition;
  fParams->FirstError = fFirstError;
  fParams->FirstErrorStr = std::move(fFirstErrorStr);
}

// Last* is left as it was; only the session's detail and the parameter set's first error start
// over.
void OVTW_BeginErrorRecord(tgrec& g) {
  g.nErrDetail = ED_NONE;
  if (g.TWParams == nullptr) return;
  g.TWParams->FirstError = 0;
  g.TWParams->FirstErrorStr.clear();
}

// ---- Session start and identity ----------------------------------------------------------------

namespace {

void BlankText(TW_STR32& field) {
  // A field of one space followed by zeros, used for identity texts that have no value yet.
  std::memset(field, 0, sizeof(field));
  field[0] = ' ';
}

}  // namespace

void OVTW_CopyIdentityText(TW_STR32& field, const std::string& text) {
  std::memset(field, 0, sizeof(field));
  // At most 33 bytes are copied and the rest of the field is already zero, so a longer text is cut
  // and the field always stays terminated.
  std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), 33));
  field[33] = '\0';
}

// strnlen keeps the read inside the field even when all of its bytes are non-zero.
std::string OVTW_IdentityName(const TW_STR32& field) { return std::string(field, strnlen(field, sizeof(field))); }

void OVTW_InitSession(tgrec& g) {
  g.actwnd = platform::GetActiveWindow();
  g.fAborting = false;
  g.BWToInvert = false;
  g.sending = false;
  g.uionly = false;
  g.driverException = false;
  g.NativePixelFormat = false;
  g.nState = 1;
  // The parameter set is detached here, so OVTW_SetAppIdentity has effect only after the caller
  // attaches one again.
  g.TWParams = nullptr;
  g.fWindowList.reset();
  g.ReceivedRect = TReceivedRect{};

  TW_IDENTITY& id = g.AppId;
  id = TW_IDENTITY{};
  id.Id = 0;
  id.Version.MajorNum = 1;
  id.Version.MinorNum = 0;
  // These version and text defaults stand until OVTW_SetAppIdentity replaces them from a parameter
  // set.
  id.Version.Language = 65535;
  id.Version.Country = 1;
  BlankText(id.Version.Info);
  id.ProtocolMajor = 1;
  id.ProtocolMinor = 9;
  // A TWAIN 2 application: a TWAIN 2 manager then hands out its memory functions and calls
  // back with the source's notifications (managers on Linux post no window messages).
  id.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
  BlankText(id.Manufacturer);
  BlankText(id.ProductFamily);
  BlankText(id.ProductName);
}

void OVTW_SetAppIdentity(tgrec& g) {
  // Without a parameter set the defaults written by OVTW_InitSession are kept.
  if (g.TWParams == nullptr) return;
  TOVTwainParams& p = *g.TWParams;
  TW_IDENTITY& id = g.AppId;
  id.Version.Language = p.Language();
  id.Version.Country = p.Country();
  OVTW_CopyIdentityText(id.Version.Info, p.AppVersionInfo());
  OVTW_CopyIdentityText(id.Manufacturer, p.AppManufacturer());
  OVTW_CopyIdentityText(id.ProductFamily, p.AppProductFamily());
  OVTW_CopyIdentityText(id.ProductName, p.AppProductName());
}

// ---- Manager library ---------------------------------------------------------------------------

namespace {

// Read by OVTW_ManagerCandidates on each call; it is atomic, so a test may switch it from another
// thread.
std::atomic<bool> gSystemManagerSearch{true};

// The file the loader took a symbol from: a bare name says nothing of where it was found.
std::string LoadedFileOf(void* symbol, const std::string& fallback) {
  Dl_info info{};
  // Falls back to the candidate string when dladdr cannot tell the file or reports an empty name.
  if (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != '\0') return info.dli_fname;
  return fallback;
}

}  // namespace

std::vector<std::string> OVTW_ManagerCandidates() {
  std::string path = platform::SystemLibraryFolder();
  // Example: a folder of "/opt/lib" gives "/opt/lib/libtwaindsm.so". An empty folder leaves the
  // bare name, which the loader then searches for.
  if (!path.empty() && path.back() != '/') path += '/';
  path += kTwainManagerFileName;
  std::vector<std::string> candidates{path};
  if (gSystemManagerSearch) {
    candidates.insert(candidates.end(), {"libtwaindsm.so.2", "libtwaindsm.so", "/usr/local/lib/libtwaindsm.so.2",
                                         "/usr/local/lib/libtwaindsm.so"});
  }
  return candidates;
}

void OVTW_SetSystemManagerSearch(bool enabled) { gSystemManagerSearch = enabled; }

bool OVTW_LoadSourceManager(tgrec& g) {
  OVTW_Log("OVTW_LoadSourceManager");
  // State 2 or higher means this session already holds the entry point.
  if (g.nState >= 2) {
    OVTW_Log("OVTW_LoadSourceManager : already loaded");
    return true;
  }
  TOVTwainShared& shared = OVTW_Shared(g);
  // Another session has loaded the manager: this one only takes a reference and the entry point,
  // without loading anything.
  if (shared.hDSMLib) {
    g.hDSMLib = shared.hDSMLib;
    g.DSM_Entry = shared.DSM_Entry;
    g.nState = 2;
    OVTW_Log("OVTW_LoadSourceManager : already loaded");
    return true;
  }
  std::shared_ptr<platform::Module> module;
  DSMENTRYPROC entry = nullptr;
  // Candidates are tried in order, and the first library exporting DSM_Entry wins. If every
  // candidate fails, module and entry stay null, nState stays 1 and the function returns false.
  for (const std::string& candidate : OVTW_ManagerCandidates()) {
    // A path names a file that must exist; a bare name is the loader's to find.
    if (candidate.find('/') != std::string::npos && !platform::FileExists(candidate)) continue;
    std::string error;
    auto loaded = platform::Module::TryLoad(candidate, error);
    if (!loaded) continue;
    OVTW_Log("OVTW_LoadSourceManager : Load OK");
    entry = loaded.Entry<DSMENTRYPROC>("DSM_Entry");
    if (entry == nullptr) continue;  // not a manager: the library is freed, the next one tried
    OVTW_Logf("OVTW_LoadSourceManager : loaded %s", LoadedFileOf(reinterpret_cast<void*>(entry), candidate).c_str());
    module = std::make_shared<platform::Module>(std::move(loaded));
    g.nState = 2;
    break;
  }
  // Both the session and the shared record hold the module; it is unloaded only when the last
  // reference goes.
  g.hDSMLib = module;
  g.DSM_Entry = entry;
  shared.hDSMLib = std::move(module);
  shared.DSM_Entry = entry;
  return g.nState == 2;
}

bool OVTW_UnloadSourceManager(tgrec& g, bool release) {
  OVTW_Log("OVTW_UnloadSourceManager");
  TOVTwainShared& shared = OVTW_Shared(g);
  // With release, the shared reference is dropped as well, and the session returns to state 1 even
  // from a higher state.
  if (release && shared.hDSMLib) {
    shared.hDSMLib.reset();
    shared.DSM_Entry = nullptr;
    g.hDSMLib.reset();
    g.DSM_Entry = nullptr;
    g.nState = 1;
    OVTW_Log("OVTW_UnloadSourceManager : Unload OK");
  } else if (g.nState == 2) {
    g.hDSMLib.reset();
    g.DSM_Entry = nullptr;
    g.nState = 1;
    OVTW_Log("OVTW_UnloadSourceManager not Unloaded, for future uses");
  }
  return g.nState == 1;
}

// ---- Proxy window -----------------------------------------------------------------------------

HWND CreateProxyWindow(tgrec& g) {
  OVTW_Log("CreateProxyWindow");
  TOVTwainShared& shared = OVTW_Shared(g);
  // One proxy window per shared record: later sessions reuse it instead of creating another.
  if (shared.hproxy != 0) {
    OVTW_Log("CreateProxyWindow : already created");
    return shared.hproxy;
  }
  platform::WindowParams params;
  params.className = "STATIC";
  params.title = "Acquire Proxy";
  params.parent = g.callwnd;
  params.visible = false;
  params.topLevel = true;  // a popup window
  const HWND hwnd = platform::CreateWindow(params);
  ProcessMessages();
  shared.hproxy = hwnd;
  OVTW_Log("CreateProxyWindow : created");
  return hwnd;
}

// The hwnd argument is not used; the window destroyed is always the shared record's. Without
// release the window survives for later sessions.
void DestroyProxyWindow(HWND /*hwnd*/, tgrec& g, bool release) {
  OVTW_Log("DestroyProxyWindow");
  TOVTwainShared& shared = OVTW_Shared(g);
  if (release) {
    if (shared.hproxy != 0 && platform::IsWindow(shared.hproxy)) platform::DestroyWindow(shared.hproxy);
    shared.hproxy = 0;
    OVTW_Log("DestroyProxyWindow : destroyed");
  } else {
    OVTW_Log("DestroyProxyWindow : not destroyed, for future uses");
  }
}

// ---- Manager open and close ---------------------------------------------------------------------

namespace {

// A TWAIN 2 manager's memory functions, when it answers DF_DSM2 and hands them out.
void UseManagerMemory(tgrec& g) {
  // Read from AppId after MSG_OPENDSM, during which the manager reports DF_DSM2 in the
  // application's identity.
  g.ManagerTwain2 = (TW_UINT32{g.AppId.SupportedGroups} & DF_DSM2) != 0;
  if (!g.ManagerTwain2) return;
  TW_ENTRYPOINT entry{};
  entry.Size = sizeof(TW_ENTRYPOINT);
  // If the manager does not answer, Memory keeps the default set in OVTW_OpenSourceManager.
  if (OVTW_Ask(g, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry)) g.Memory = TOVTwainMemory(entry);
  OVTW_Log(g.Memory.FromManager() ? "OVTW_OpenSourceManager : DAT_ENTRYPOINT Ok"
                                  : "OVTW_OpenSourceManager : DAT_ENTRYPOINT not available");
}

// DAT_CALLBACK, else DAT_CALLBACK2, with a registration the callback finds the session by.
void RegisterCallback(tgrec& g) {
  // Dropped first so that a registration from an earlier open never survives. A manager without
  // TWAIN 2 support gets no callback and the source is polled.
  g.Notifications.reset();
  if (!g.ManagerTwain2) return;
  auto notifications =
      std::make_unique<TOVTwainNotifications>(TW_UINT32{g.AppId.Id}, TW_UINT32{g.SourceId.Id}, g.hwndSM);
  TW_CALLBACK callback{};
  callback.CallBackProc = reinterpret_cast<TW_MEMREF>(TOVTwainNotifications::Callback());
  // The key is what the callback uses to find this session's notifications again.
  callback.RefCon = notifications->Key();
  if (OVTW_Ask(g, &g.SourceId, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback)) {
    OVTW_Log("OVTW_OpenSource : DAT_CALLBACK registered");
    g.Notifications = std::move(notifications);
    return;
  }
  TW_CALLBACK2 callback2{};
  // The same procedure is offered through the DAT_CALLBACK2 form when the source refuses
  // DAT_CALLBACK.
  callback2.CallBackProc = callback.CallBackProc;
  callback2.RefCon = notifications->Key();
  if (OVTW_Ask(g, &g.SourceId, DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &callback2)) {
    OVTW_Log("OVTW_OpenSource : DAT_CALLBACK2 registered");
    g.Notifications = std::move(notifications);
    return;
  }
  // The notifications object is destroyed when it goes out of scope, so g.Notifications stays
  // empty.
  OVTW_Log("OVTW_OpenSource : no callback, the source is polled");
}

}  // namespace

bool OVTW_OpenSourceManager(tgrec& g, HWND hwnd) {
  OVTW_Log("OVTW_OpenSourceManager");
  g.hwndSM = hwnd;
  // Reset before opening so that memory functions from an earlier manager are never used with this
  // one.
  g.Memory = TOVTwainMemory();
  g.ManagerTwain2 = false;
  // The window handle is passed by address as DAT_PARENT's data.
  if (OVTW_Mgr(g, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &g.hwndSM)) {
    g.nState = 3;
    OVTW_Log("OVTW_OpenSourceManager : Ok");
    UseManagerMemory(g);
  } else {
    OVTW_Log("OVTW_OpenSourceManager : FAILED!");
  }
  return g.nState >= 3;
}

bool OVTW_CloseSourceManager(tgrec& g, HWND hwnd) {
  OVTW_Log("OVTW_CloseSourceManager");
  // Pending messages are handled before the manager goes away.
  OVTW_EmptyMessageQueue(g);
  // Preset to success so that the log and the result reflect only this close call.
  g.rc = TWRC_SUCCESS;
  HWND parent = hwnd;
  if (OVTW_Mgr(g, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent)) {
    g.nState = 2;
    // The manager's memory functions are invalid once it is closed, so the platform's memory is
    // used again.
    g.Memory = TOVTwainMemory();
    g.ManagerTwain2 = false;
  }
  OVTW_Log(g.nState <= 2 ? "OVTW_CloseSourceManager : Ok" : "OVTW_CloseSourceManager : FAILED!");
  return g.nState <= 2;
}

// ---- Source open and close ----------------------------------------------------------------------

bool OVTW_OpenSource(tgrec& g) {
  OVTW_Log("OVTW_OpenSource");
  // Opening is allowed only from state 3; the log text is the same for any other state.
  if (g.nState != 3) {
    OVTW_Log("OVTW_OpenSource : already loaded");
    return false;
  }
  const std::string name = g.TWParams != nullptr ? g.TWParams->SourceName(g.TWParams->SelectedSource()) : std::string();
  if (!name.empty()) {
    TW_IDENTITY identity{};
    // Walks the manager's source list until a ProductName equals the selected name.
    bool ok = OVTW_Mgr(g, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
    while (ok && g.rc != TWRC_ENDOFLIST) {
      if (OVTW_IdentityName(identity.ProductName) == name) break;
      identity = TW_IDENTITY{};
      ok = OVTW_Mgr(g, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity);
    }
    // A failed call or the end of the list leaves the zeroed identity: the manager then
    // opens its default source.
    if (!ok) identity = TW_IDENTITY{};
    g.SourceId = identity;
    OVTW_Logf("Opening \"%s\"", OVTW_IdentityName(g.SourceId.ProductName).c_str());
  } else {
    // Only the name and Id are cleared, which asks the manager for its default source; the other
    // SourceId fields are kept as they were.
    std::memset(g.SourceId.ProductName, 0, sizeof(g.SourceId.ProductName));
    g.SourceId.Id = 0;
    OVTW_Log("Opening default source");
  }
  if (OVTW_Mgr(g, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g.SourceId)) {
    g.nState = 4;
    // The callback is registered and saved settings are restored only after a successful open,
    // since both are triplets addressed to the open source.
    RegisterCallback(g);
    OVTW_RestoreSourceSettings(g);
  } else {
    OVTW_RecordError(g, ED_DSM_FAILURE);
  }
  if (g.nState != 4) {
    OVTW_Log("OVTW_OpenSource : FAILED!");
    return false;
  }
  OVTW_Logf("Success opening name:\"%s\" ver:\"%s\" twain:%u.%u", OVTW_IdentityName(g.SourceId.ProductName).c_str(),
            OVTW_IdentityName(g.SourceId.Version.Info).c_str(), g.SourceId.ProtocolMajor, g.SourceId.ProtocolMinor);
  return true;
}

bool OVTW_EnableSource(tgrec& g, HWND hwnd) {
  OVTW_Log("OVTW_EnableSource");
  // Enabling is allowed only from state 4.
  if (g.nState != 4) {
    OVTW_Log("OVTW_EnableSource : already enabled");
    return false;
  }
  const bool visible = g.TWParams != nullptr && g.TWParams->VisibleDialog();
  // 0xFFFF is written for true and 0 for false in the TW_BOOL fields.
  g.twUI.ShowUI = visible ? 0xFFFF : 0;
  g.twUI.hParent = reinterpret_cast<TW_HANDLE>(hwnd);
  g.twUI.ModalUI = g.modal ? 0xFFFF : 0;
  // The task windows disabled here are enabled again by OVTW_DisableSource.
  g.fWindowList = std::make_unique<platform::WindowList>(platform::DisableTaskWindows(platform::GetActiveWindow()));
  // The flags print as the sign-extended numbers the log has always shown.
  const auto extend = [](TW_BOOL flag) {
    // Example: a ShowUI of 0xFFFF becomes int16 -1, then int32 -1, and prints as 4294967295.
    return static_cast<unsigned>(static_cast<std::int32_t>(static_cast<std::int16_t>(flag)));
  };
  OVTW_Logf("OVTW_EnableSource : ShowUI=%u hParent=%u ModalUI=%u", extend(g.twUI.ShowUI), static_cast<unsigned>(hwnd),
            extend(g.twUI.ModalUI));
  OVTW_DS(g, DG_CONTROL, DAT_USERINTERFACE, g.uionly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS, &g.twUI);
  if (g.rc == TWRC_FAILURE || g.rc == TWRC_CANCEL) {
    OVTW_RecordError(g, ED_DS_FAILURE);
  } else {
    g.nState = 5;  // TWRC_CHECKSTATUS too: the source is enabled with values of its own choosing
  }
  OVTW_Log(g.nState == 5 ? "OVTW_EnableSource : Ok" : "OVTW_EnableSource : FAILED!");
  return g.nState == 5;
}

bool OVTW_DisableSource(tgrec& g) {
  OVTW_Log("OVTW_DisableSource");
  // Set in every case so that a waiting modal loop ends even when the source was never enabled.
  g.breakmodalloop = true;
  if (g.nState == 5) {
    OVTW_DS(g, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &g.twUI);
    g.nState = 4;
  }
  if (g.fWindowList) {
    // Windows disabled in OVTW_EnableSource are enabled again, then the list is dropped so that
    // this runs only once.
    platform::EnableTaskWindows(*g.fWindowList);
    g.fWindowList.reset();
  }
  // At state 4 the hook returns false at once, so the remaining messages are dispatched normally
  // and this call cannot reach OVTW_DisableSource again.
  OVTW_EmptyMessageQueue(g);
  OVTW_Log(g.nState <= 4 ? "OVTW_DisableSource : Ok" : "OVTW_DisableSource : FAILED!");
  return g.nState <= 4;
}

bool OVTW_CloseSource(tgrec& g) {
  OVTW_Log("OVTW_CloseSource");
  g.breakmodalloop = true;
  g.rc = TWRC_SUCCESS;
  // An enabled source is disabled first so that closing starts from state 4.
  if (g.nState == 5) OVTW_DisableSource(g);
  if (g.nState == 4 && OVTW_Mgr(g, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g.SourceId)) {
    g.nState = 3;
    // The callback registration is dropped only once the source has really closed.
    g.Notifications.reset();
  }
  OVTW_Log(g.nState <= 3 ? "OVTW_CloseSource : Ok" : "OVTW_CloseSource : FAILED!");
  return g.nState <= 3;
}

// ---- Source settings -------------------------------------------------------------------------

namespace {
// 16 MiB, the most a settings block of unknown size is read up to.
constexpr TW_UINT32 kMaxUnsizedSettingsBytes = 16u << 20;
}  // namespace

bool OVTW_RestoreSourceSettings(tgrec& g) {
  if (g.TWParams == nullptr) return false;
  TMemoryStream& settings = g.TWParams->SourceSettings();
  const auto size = static_cast<std::size_t>(settings.Size());
  // An empty store means there is nothing to restore.
  if (size == 0) return false;
  // TW_CUSTOMDSDATA carries a 32-bit length.
  if (size > 0xFFFFFFFFu) return false;
  // The stored bytes go into a handle from the session's memory functions, since that is how the
  // source expects to receive data.
  const TOVOwnedHandle block(g.Memory, settings.Memory(), size);
  if (block.Handle() == nullptr) return false;
  TW_CUSTOMDSDATA data{static_cast<TW_UINT32>(size), block.Handle()};
  return OVTW_DS(g, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data);
}

bool OVTW_SaveSourceSettings(tgrec& g) {
  if (g.TWParams == nullptr) return false;
  TW_CUSTOMDSDATA data{};
  if (!OVTW_DS(g, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &data)) return false;
  // The block is the source's allocation, given to the application. Every path from here on frees
  // it, including a zero length or a failed lock.
  if (data.hData == nullptr) return false;
  bool saved = false;
  // The length comes from the source: only a block at least that long is read, and a block
  // whose size nobody can tell only up to a length private settings plausibly have.
  const std::optional<std::size_t> size = g.Memory.Size(data.hData);
  // Example: with no size known and an InfoLength of 20 MiB, the length is over the 16 MiB limit
  // and nothing is copied.
  const bool fits = size ? *size >= data.InfoLength : data.InfoLength <= kMaxUnsizedSettingsBytes;
  if (data.InfoLength != 0 && fits) {
    const TOVLockedHandle bytes(g.Memory, data.hData);
    if (bytes.Address() != nullptr) {
      TMemoryStream& settings = g.TWParams->SourceSettings();
      // Cleared before writing so that no bytes from earlier settings remain.
      settings.Clear();
      settings.WriteBuffer(bytes.Address(), data.InfoLength);
      saved = true;
    }
  }
  g.Memory.Free(data.hData);
  return saved;
}

// ---- Messages -------------------------------------------------------------------------------------

bool OVTW_MessageHook(tgrec& g, const platform::MSG& msg) {
  OVTW_Log("OVTW_MessageHook");
  // Read before any handler runs, because SourceClosed may end the session and the record is then
  // gone.
  const bool modal = g.modal;
  if (g.nState < 5) {
    OVTW_Logf("OVTW_MessageHook : state = %d", g.nState);
    return false;
  }
  OVTW_Log("OVTW_MessageHook : state>=5");
  // Copied because pEvent takes a writable pointer while the argument is const.
  platform::MSG copy = msg;
  TW_EVENT event{};
  event.pEvent = &copy;
  event.TWMessage = MSG_NULL;
  OVTW_DS(g, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
  // TWRC_DSEVENT means the source consumed the message.
  bool claimed = g.rc == TWRC_DSEVENT;
  TW_UINT16 notification = event.TWMessage;
  bool fromCallback = false;
  // Our own wake-up (a callback's or the poll's) is never a window's message.
  if (msg.message == kTwainCallbackWakeMessage) claimed = true;
  if (g.Notifications) {
    if (notification != MSG_NULL) {
      // A notification that came with the message is dropped from the callback's record so that it
      // is not acted on twice.
      g.Notifications->Discard(notification);
    } else if (const auto recorded = g.Notifications->Take()) {
      notification = *recorded;
      claimed = true;
      fromCallback = true;
    }
  }
  // The log names the notification the session acts on, whichever way it arrived; a
  // callback's adds a line of its own.
  OVTW_Logf("OVTW_MessageHook : event.msg=$%.4x", notification);
  if (fromCallback) OVTW_Logf("OVTW_MessageHook : callback msg=$%.4x", notification);
  switch (notification) {
    case MSG_NULL:
      OVTW_Log("OVTW_MessageHook : MSG_NULL");
      break;
    case MSG_XFERREADY:
      if (g.Acquisition != nullptr) g.Acquisition->TransferReady(g);
      break;
    case MSG_CLOSEDSREQ:
      OVTW_Log("OVTW_MessageHook : processed MSG_CLOSEDSREQ");
      OVTW_DisableSource(g);
      // A modeless session ends here; the record is gone afterwards.
      if (g.Acquisition != nullptr) g.Acquisition->SourceClosed(g);
      break;
    case MSG_CLOSEDSOK:
      OVTW_Log("OVTW_MessageHook : processed MSG_CLOSEDSOK");
      // Set before disabling. Settings are saved after disabling, in state 4, while the source is
      // still open to answer DAT_CUSTOMDSDATA; MSG_CLOSEDSREQ saves nothing.
      g.closedsok = true;
      OVTW_DisableSource(g);
      OVTW_SaveSourceSettings(g);
      if (g.Acquisition != nullptr) g.Acquisition->SourceClosed(g);
      break;
    default:
      break;
  }
  if (modal) OVTW_Log("OVTW_MessageHook : end");
  return claimed;
}

void OVTW_EmptyMessageQueue(tgrec& g) {
  OVTW_Log("OVTW_EmptyMessageQueue");
  platform::PlatformLoopScope loop;
  platform::MSG msg;
  // Each message is removed as it is read, so the loop ends once the queue is empty or a quit is
  // found.
  while (platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
    if (msg.message == platform::WM_QUIT) {
      // The quit is posted again so that an outer loop still sees it, and no message after it is
      // taken.
      platform::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // Messages the source claimed are not translated or dispatched.
    if (!OVTW_MessageHook(g, msg)) {
      platform::TranslateMessage(msg);
      try {
        platform::DispatchMessage(msg);
      } catch (...) {
        // A handler's failure must not unwind the engine's teardown.
      }
    }
  }
  OVTW_Log("OVTW_EmptyMessageQueue : end");
}
