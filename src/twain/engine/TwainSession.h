// The session layer of the TWAIN engine: one record per conversation with the data source
// manager, the calls that carry triplets to the manager and the open source, the record of
// the first error, and the steps that take a session from "manager not loaded" (state 1) up
// to "source enabled" (state 5) and back down.
//
// The engine is a set of free procedures over the record; everything runs on the
// user-interface thread.
#pragma once

#include "platform/Module.h"
#include "platform/MessageQueue.h"
#include "twain/engine/TwainMemory.h"
#include "twain/params/TwainShared.h"
#include "twain/protocol/TwainProtocol.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TOVTwainParams;
class TIOParams;
class TOVBitmap;
struct TProgressRec;

enum ErrorDetail : std::uint8_t {
  ED_NONE,
  ED_START_TRIPLET_ERRS,
  ED_CAP_GET,
  ED_CAP_SET,
  ED_DSM_FAILURE,
  ED_DS_FAILURE,
  ED_END_TRIPLET_ERRS,
  ED_NOT_STATE_4,
  ED_NULL_HCON,
  ED_BAD_HCON,
  ED_BAD_CONTYPE,
  ED_BAD_ITEMTYPE,
  ED_CAP_GET_EMPTY,
  ED_CAP_SET_EMPTY,
};

enum TOVTransferMode : std::uint8_t { tmNative, tmBuffered, tmFile };

struct TReceivedRect {
  std::int32_t Left = 2147483647, Top = 2147483647, Right = 0, Bottom = 0;
};

struct tgrec;

// What the message hook hands on to the acquisition that runs a session: the blocking and the
// modeless acquisition each install their own, and a session without one (capability reading,
// probes) only passes messages to its source. The session layer knows nothing more of
// acquisitions than this.
class IOVTwainAcquisition {
 public:
  // MSG_XFERREADY: the transfer round.
  virtual void TransferReady(tgrec& g) const = 0;
  // MSG_CLOSEDSREQ or MSG_CLOSEDSOK, once the source is disabled. May end the session: the
  // record no longer exists when this returns.
  virtual void SourceClosed(tgrec& g) const = 0;

 protected:
  ~IOVTwainAcquisition() = default;
};

using TOVMultiCallBack = std::function<void(TOVBitmap* Bitmap, TIOParams*& IOParams, int ImDpiX, int ImDpiY)>;
using TOVTWCloseCallBack = std::function<void()>;
class TOVProxyWin;
class TOVTwainNotifications;

struct tgrec {
  tgrec();
  tgrec(const tgrec&) = delete;
  tgrec& operator=(const tgrec&) = delete;
  ~tgrec();

  std::int32_t nState = 1;
  // A reference of the session's own to the manager of PTwainShared while it is loaded.
  std::shared_ptr<platform::Module> hDSMLib;
  DSMENTRYPROC DSM_Entry = nullptr;
  platform::HWND hwndSM = 0;
  std::int16_t rc = 0;
  // Identities go to the manager and the source by address. Packed to 2 they need only
  // 2-byte alignment, but parties that read their 32-bit fields through references expect 4.
  alignas(4) TW_IDENTITY AppId{};
  alignas(4) TW_IDENTITY SourceId{};
  TW_USERINTERFACE twUI{};
  ErrorDetail nErrDetail = ED_NONE;
  std::uint16_t nErrRC = 0;
  std::uint16_t nErrCC = 0;
  bool driverException = false;
  TW_PENDINGXFERS pendingXfers{};
  bool gmulti = false;
  TOVMultiCallBack MultiCallBack;
  bool fAborting = false;
  TOVTwainParams* TWParams = nullptr;
  TIOParams* IOParams = nullptr;
  bool NativePixelFormat = false;
  TOVTransferMode TransferMode = tmNative;
  bool transferdone = false;
  bool closedsok = false;
  bool breakmodalloop = false;
  TOVBitmap* fBitmap = nullptr;
  TProgressRec* Progress = nullptr;
  TOVTwainShared* PTwainShared = nullptr;
  platform::HWND actwnd = 0;
  platform::HWND callwnd = 0;
  platform::HWND proxywnd = 0;
  bool BWToInvert = false;
  bool uionly = false;
  TOVProxyWin* ProxyWin = nullptr;
  bool modal = false;
  bool sending = false;
  TOVTWCloseCallBack fclosecallback;
  std::unique_ptr<platform::WindowList> fWindowList;
  TReceivedRect ReceivedRect;
  const IOVTwainAcquisition* Acquisition = nullptr;
  // An exception a transfer raised (a handler of the caller's): the blocking acquisition
  // raises it again once everything it opened is closed.
  std::exception_ptr TransferException;

  // Stands in for the shared record when a caller gives none; freed with the session.
  TOVTwainShared fOwnShared;

  // A TWAIN 2 manager (it answered DF_DSM2 at MSG_OPENDSM).
  bool ManagerTwain2 = false;
  // The memory of every handle exchanged: the manager's functions once DAT_ENTRYPOINT gave
  // them, else the platform's global memory.
  TOVTwainMemory Memory;
  // The callback registration while the source is open; none when the manager offers no
  // callback (the modal loop then polls).
  std::unique_ptr<TOVTwainNotifications> Notifications;
};
using pgrec = tgrec*;

// The shared record of a session: the caller's, or the session's own.
TOVTwainShared& OVTW_Shared(tgrec& g);

// The manager's file in the system library folder, the first place the engine looks.
inline constexpr const char* kTwainManagerFileName = "libtwaindsm.so";

// Every file the engine tries for the manager, in order: the system library folder (our own
// manager beside our libraries), then the system's manager by name through the dynamic
// loader's search path, then /usr/local/lib, where the Working Group's manager installs.
std::vector<std::string> OVTW_ManagerCandidates();
// Off: only the system library folder is tried. Tests that name their manager's folder turn
// the search off, so that a manager installed on the machine cannot answer instead.
void OVTW_SetSystemManagerSearch(bool enabled);

// ---- Triplets and errors
bool OVTW_Mgr(tgrec& g, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pd);
bool OVTW_DS(tgrec& g, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pd);
std::string OVTW_ConditionCodeText(std::uint16_t code);
// The condition code behind the last answer; g.rc still holds that answer afterwards.
std::uint16_t OVTW_GetConditionCode(tgrec& g);
void OVTW_RecordError(tgrec& g, ErrorDetail detail);
// A failure of the engine's own during a transfer (a transferred file that cannot be read, a
// page that cannot be taken in): kept in the parameter set like a failed call, as
// TWRC_FAILURE with this text.
void OVTW_RecordFailure(tgrec& g, const std::string& text);
// A transfer the source ended without its image: its condition code kept in the parameter set
// with a text that names it (a cancel without a condition reads as a cancel).
void OVTW_RecordTransferEnd(tgrec& g, TW_UINT16 rc, std::uint16_t condition);
// While it lives, failed calls leave the parameter set's error record as it was: for
// questions whose failure is an answer (a capability the source does not have).
class TOVErrorRecordKeeper {
 public:
  explicit TOVErrorRecordKeeper(tgrec& g);
  ~TOVErrorRecordKeeper();
  TOVErrorRecordKeeper(const TOVErrorRecordKeeper&) = delete;
  TOVErrorRecordKeeper& operator=(const TOVErrorRecordKeeper&) = delete;

 private:
  TOVTwainParams* fParams;
  std::int32_t fLastError = 0;
  std::string fLastErrorStr;
  std::uint16_t fLastCondition = 0;
  std::int32_t fFirstError = 0;
  std::string fFirstErrorStr;
};
// The start of a session that opens the source: no error recorded yet, in the session and in
// the parameter set's first error.
void OVTW_BeginErrorRecord(tgrec& g);

// A triplet whose failure is an answer, not an error (asking what the manager offers):
// nothing is stored in the parameter set or logged; an exception is a failed call.
bool OVTW_Ask(tgrec& g, TW_IDENTITY* dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pd);

// ---- Session start and identity
void OVTW_InitSession(tgrec& g);
void OVTW_SetAppIdentity(tgrec& g);
// Copies text into a TW_STR32 the way identities are filled: cut to 33 characters, the
// 34th byte zero.
void OVTW_CopyIdentityText(TW_STR32& field, const std::string& text);
// The ProductName of an identity, read within its 34 bytes.
std::string OVTW_IdentityName(const TW_STR32& field);

// ---- States 1 <-> 2 <-> 3 <-> 4 <-> 5
bool OVTW_LoadSourceManager(tgrec& g);
bool OVTW_UnloadSourceManager(tgrec& g, bool release);
platform::HWND CreateProxyWindow(tgrec& g);
void DestroyProxyWindow(platform::HWND hwnd, tgrec& g, bool release);
bool OVTW_OpenSourceManager(tgrec& g, platform::HWND hwnd);
bool OVTW_CloseSourceManager(tgrec& g, platform::HWND hwnd);
bool OVTW_OpenSource(tgrec& g);
bool OVTW_EnableSource(tgrec& g, platform::HWND hwnd);
bool OVTW_DisableSource(tgrec& g);
bool OVTW_CloseSource(tgrec& g);
bool OVTW_SaveSourceSettings(tgrec& g);
bool OVTW_RestoreSourceSettings(tgrec& g);

// ---- Messages while a source is enabled
// True when the message belonged to the source (the caller must not dispatch it).
bool OVTW_MessageHook(tgrec& g, const platform::MSG& msg);
// Takes every queued message of the thread through the hook; a quit is posted again.
void OVTW_EmptyMessageQueue(tgrec& g);
