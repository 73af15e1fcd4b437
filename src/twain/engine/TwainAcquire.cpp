#include "twain/engine/TwainAcquire.h"

#include "bitmap/Bitmap.h"
#include "platform/MessageQueue.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainNotifications.h"
#include "twain/params/TwainParams.h"
#include "twain/engine/TwainSessionGuard.h"
#include "twain/engine/TwainTransfer.h"

#include <chrono>
#include <optional>

using platform::HWND;

namespace {

// Clears the `sending` flag on every way out of a transfer round, also when a strip copy
// raises: a flag left set would make the session ignore every later transfer.
class SendingScope {
 public:
  explicit SendingScope(tgrec& g) : fSession(&g) { g.sending = true; }
  SendingScope(const SendingScope&) = delete;
  SendingScope& operator=(const SendingScope&) = delete;
  ~SendingScope() {
    if (fSession != nullptr) fSession->sending = false;
  }

 private:
  tgrec* fSession;
};

// The end of every acquisition, also of one that failed on the way up: whatever was opened is
// closed in reverse order, then the manager and the proxy window are kept or released.
void TakeDown(tgrec& g) {
  const bool release = OVGlobalSettings().ReleaseTwainResources();
  // A transfer left half-way (states 6 and 7) is ended first: disabling and closing act only
  // from states 5 and 4.
  if (g.nState >= 6) OVTW_AbortAllPendingXfers(g);
  if (g.nState >= 5) OVTW_DisableSource(g);
  if (g.nState >= 4) OVTW_CloseSource(g);
  if (g.nState >= 3) OVTW_CloseSourceManager(g, g.proxywnd);
  OVTW_UnloadSourceManager(g, release);
  DestroyProxyWindow(g.proxywnd, g, release);
}

// The blocking acquisition's answers to the hook: a transfer round; a source that closed
// has ended the modal loop already (disabling it does that).
class ModalAcquisition final : public IOVTwainAcquisition {
 public:
  void TransferReady(tgrec& g) const override { OVTW_TransferReady(g); }
  void SourceClosed(tgrec&) const override {}
};
const ModalAcquisition kModalAcquisition{};

}  // namespace

void OVTW_TransferReady(tgrec& g) {
  if (g.sending) return;
  {
    SendingScope sending(g);
    g.nState = 6;
    try {
      if (g.gmulti) {
        OVTW_XferReadyMulti(g);
      } else {
        OVTW_XferReady(g);
      }
    } catch (...) {
      // A handler of the caller's (per-image callback, progress) raised in the middle of a
      // transfer: the transfer ends like a failed one, so the source and the engine are back
      // in state 5 before anything else happens, and the exception is kept for the caller.
      g.TransferException = std::current_exception();
      g.fAborting = true;
      OVTW_Log("OVTW_MessageHook : exception during the transfer, transfer ended");
      OVTW_RecordFailure(g, "The transfer was ended by an exception.");
      OVTW_AbortAllPendingXfers(g);
    }
    if (g.fAborting) OVTW_DisableSource(g);
  }
  OVTW_Log("OVTW_MessageHook : processed MSG_XFERREADY");
}

void OVTW_ModalEventLoop(tgrec& g) {
  OVTW_Log("OVTW_ModalEventLoop");
  g.breakmodalloop = false;
  // The loop drains the queue itself: the toolkit adapter must leave the source's messages to
  // it, also while a handler dispatched from here runs the toolkit's events. GetMessage's wait
  // hook still keeps the toolkit painting while nothing arrives.
  const platform::PlatformLoopScope ownsQueue;
  // A manager that calls back wakes the loop itself; without a callback the source is asked
  // again whenever the loop has waited a while for nothing, for managers that post nothing.
  std::optional<TOVPollTicker> poll;
  if (!g.Notifications) poll.emplace(g.proxywnd, kTwainPollPeriod);
  while (g.nState >= 5 && !g.transferdone && !g.breakmodalloop) {
    platform::MSG msg;
    if (poll) poll->Waiting();
    // A quit ends the loop and is taken: the acquisition is what the user wanted to leave.
    const bool more = platform::GetMessage(msg);
    if (poll) poll->Took(msg.message);
    if (!more) break;
    OVTW_Logf("OVTW_ModalEventLoop : event.msg=$%.4x", msg.message);
    if (OVTW_MessageHook(g, msg)) continue;
    platform::TranslateMessage(msg);
    try {
      platform::DispatchMessage(msg);
    } catch (...) {
      // A window's handler failed; the source still waits for its messages.
    }
  }
  g.breakmodalloop = false;
  OVTW_Log("OVTW_ModalEventLoop : end");
}

bool OVTW_Acquire(TOVBitmap* Bitmap, bool Multi, TOVTwainParams* Params, bool NativePixelFormat, HWND CallWnd,
                  TOVTwainShared* Shared, TProgressRec* Progress, TIOParams* IOParams, TOVMultiCallBack MultiCallBack) {
  if (Params == nullptr) return false;
  // Both open sessions of their own, so they run before the guard.
  if (!Params->SourceListValid()) Params->FillSourceList();
  if (!Params->CapabilitiesValid()) Params->GetFromScanner();

  tgrec g;
  // From here on every exit re-enables the windows the source disabled, re-activates the
  // window active at the start and clears IsInsideTwain.
  TOVTwainGuard guard(g);
  if (!guard.Entered()) return false;

  OVTW_InitSession(g);
  g.NativePixelFormat = NativePixelFormat;
  g.callwnd = CallWnd;
  g.PTwainShared = Shared;
  g.modal = true;
  g.Acquisition = &kModalAcquisition;
  g.transferdone = false;
  g.closedsok = false;
  g.uionly = Params->ShowSettingsOnly();
  g.gmulti = Multi;
  g.TWParams = Params;
  OVTW_Log("OVTW_Acquire");
  g.IOParams = IOParams;
  g.fBitmap = Bitmap;
  g.MultiCallBack = std::move(MultiCallBack);
  g.Progress = Progress;

  if (Params->CompatibilityMode()) Params->SetFileTransfer(true);
  g.TransferMode = Params->FileTransfer() ? tmFile : Params->BufferedTransfer() ? tmBuffered : tmNative;
  OVTW_SetAppIdentity(g);
  OVTW_BeginErrorRecord(g);

  g.proxywnd = CreateProxyWindow(g);
  const bool enabled = OVTW_LoadSourceManager(g) && OVTW_OpenSourceManager(g, g.proxywnd) && OVTW_OpenSource(g) &&
                       OVTW_SetCapabilities(g) && OVTW_EnableSource(g, g.proxywnd);
  if (!enabled) {
    TakeDown(g);
    return false;
  }

  platform::EnableWindow(g.proxywnd, false);
  try {
    OVTW_ModalEventLoop(g);
  } catch (...) {
    // The source and the manager are still closed before the failure goes on to the caller.
    platform::EnableWindow(g.proxywnd, true);
    TakeDown(g);
    throw;
  }
  platform::EnableWindow(g.proxywnd, true);
  TakeDown(g);
  // Everything is closed: what the caller's own handler raised goes back to the caller.
  if (g.TransferException) std::rethrow_exception(g.TransferException);

  if (Bitmap != nullptr && Bitmap->PixelFormat() == ov1g && g.BWToInvert) InvertImageBits(*Bitmap);
  const bool result = g.transferdone || (g.closedsok && g.uionly);
  OVTW_Log("OVTW_Acquire : end");
  return result;
}
