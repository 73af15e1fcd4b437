#include "twain/engine/TwainModeless.h"

#include "platform/MessageQueue.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainAcquire.h"
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainNotifications.h"
#include "twain/engine/TwainTransfer.h"
#include "twain/params/TwainParams.h"

#include <algorithm>
#include <vector>

using platform::HWND;

namespace {

// Sessions whose source asked to close while one of their transfers was still running on the
// stack; the hook ends them once that transfer returns. Only the user-interface thread
// touches it.
std::vector<const tgrec*>& DeferredCloses() {
  static std::vector<const tgrec*> sessions;
  return sessions;
}

// The close path: the source and the manager closed, the manager really unloaded, the record
// freed, then the close callback.
void EndSession(pgrec g) {
  OVTW_Log("_OVTWAINAcquireClose : begin");
  if (g->nState >= 6) OVTW_AbortAllPendingXfers(*g);
  OVTW_DisableSource(*g);
  OVTW_CloseSource(*g);
  OVTW_CloseSourceManager(*g, g->hwndSM);
  OVTW_UnloadSourceManager(*g, true);
  TOVTWCloseCallBack callback = std::move(g->fclosecallback);
  std::erase(DeferredCloses(), g);
  delete g;
  if (callback) callback();
  OVTW_Log("_OVTWAINAcquireClose : end");
}

// Destroys the session's proxy window, which ends the session.
void DestroyProxyOf(tgrec& g) {
  TOVProxyWin* proxy = g.ProxyWin;
  g.ProxyWin = nullptr;
  delete proxy;
}

// The modeless session's answers to the hook: a transfer round, after which a close the
// source asked for meanwhile is carried out; a source that closed ends the session.
class ModelessAcquisition final : public IOVTwainAcquisition {
 public:
  void TransferReady(tgrec& g) const override {
    OVTW_TransferReady(g);
    // Nobody up this stack can take an exception of the per-image callback: the transfer has
    // ended as a failure (logged and recorded), and the session stays open for the program.
    g.TransferException = nullptr;
    OVTW_RunDeferredModelessClose(g);
  }
  void SourceClosed(tgrec& g) const override { OVTW_CloseModelessFromHook(g); }
};
const ModelessAcquisition kModelessAcquisition{};

}  // namespace

TOVProxyWin::TOVProxyWin(pgrec xgrec) : grec(xgrec) {
  platform::WindowParams params;
  params.className = "TOVProxyWin";
  params.title = "TOVProxyWin";
  params.visible = false;
  // Not a top-level window: disabling the application's windows for the source must not
  // disable the window that carries the source's notifications.
  params.topLevel = false;
  params.proc = [this](HWND, platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
    return WndProc(msg, wParam, lParam);
  };
  handle = platform::CreateWindow(params);
}

TOVProxyWin::~TOVProxyWin() {
  fPoll.reset();
  pgrec session = grec;
  if (session != nullptr) {
    session->ProxyWin = nullptr;
    EndSession(session);
    grec = nullptr;
  }
  if (handle != 0) platform::DestroyWindow(handle);
}

void TOVProxyWin::PollSource() {
  if (fPoll || handle == 0) return;
  fPoll = std::make_unique<TOVPollTicker>(handle, kTwainPollPeriod);
  fPoll->Waiting();
}

platform::LRESULT TOVProxyWin::WndProc(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  const HWND window = handle;
  if (fPoll && msg == kTwainCallbackWakeMessage) {
    // Taken now and the next one asked for: the hook below may end the session and this object.
    fPoll->Took(msg);
    fPoll->Waiting();
  }
  pgrec session = grec;
  const auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(session));
  if (session == nullptr) {
    OVTW_Logf("TOVProxyWin.WndProc. Msg=%.4x grec=%.4x grec no assigned!", msg, address);
  } else {
    OVTW_Logf("TOVProxyWin.WndProc. Msg=%.4x grec=%.4x state=%d", msg, address, session->nState);
  }
  if (session != nullptr && session->nState >= 5) {
    platform::MSG message;
    message.hwnd = window;
    message.message = msg;
    message.wParam = wParam;
    message.lParam = lParam;
    // The hook may end the session and destroy this object: nothing of it is touched after.
    if (OVTW_MessageHook(*session, message)) return 0;
  }
  return platform::DefWindowProc(window, msg, wParam, lParam);
}

pgrec OVTWAINAcquireOpen(TOVTwainParams* Params, TOVTwainShared* Shared, TIOParams* IOParams, bool NativePixelFormat,
                         void* /*View*/, TOVMultiCallBack MultiCallBack, TOVTWCloseCallBack CloseCallBack) {
  // Listing the sources is a session of its own; it runs before this one holds the manager.
  if (Params != nullptr && !Params->SourceListValid()) Params->FillSourceList();
  auto* g = new tgrec;
  OVTW_InitSession(*g);
  g->transferdone = false;
  g->closedsok = false;
  g->TWParams = Params;
  g->NativePixelFormat = NativePixelFormat;
  g->PTwainShared = Shared;
  g->IOParams = IOParams;
  g->modal = false;
  g->Acquisition = &kModelessAcquisition;
  if (Params != nullptr) {
    g->TransferMode = Params->FileTransfer() ? tmFile : Params->BufferedTransfer() ? tmBuffered : tmNative;
  }
  g->MultiCallBack = std::move(MultiCallBack);
  g->Progress = nullptr;
  g->gmulti = true;
  g->fclosecallback = std::move(CloseCallBack);
  OVTW_SetAppIdentity(*g);
  OVTW_BeginErrorRecord(*g);

  g->ProxyWin = new TOVProxyWin(g);
  const HWND parent = g->ProxyWin->handle;
  const bool opened = OVTW_LoadSourceManager(*g) && OVTW_OpenSourceManager(*g, parent) && OVTW_OpenSource(*g) &&
                      OVTW_SetCapabilities(*g) && OVTW_EnableSource(*g, parent);
  if (opened) {
    if (!g->Notifications) g->ProxyWin->PollSource();
    OVTW_Logf("OVTWAINAcquireOpen : result= %p", static_cast<void*>(g));
    return g;
  }
  if (g->nState >= 4) OVTW_CloseSource(*g);
  if (g->nState >= 3) OVTW_CloseSourceManager(*g, parent);
  OVTW_UnloadSourceManager(*g, OVGlobalSettings().ReleaseTwainResources());
  // Ends the session: the record is freed and the close callback runs, once.
  DestroyProxyOf(*g);
  return nullptr;
}

void OVTWAINAcquireClose(pgrec& grec) {
  if (grec == nullptr) return;
  OVTW_Log("OVTWAINAcquireClose : begin");
  DestroyProxyOf(*grec);
  grec = nullptr;
  OVTW_Log("OVTWAINAcquireClose : end");
}

void OVTW_CloseModelessFromHook(tgrec& g) {
  if (g.modal) return;
  if (g.sending) {
    auto& deferred = DeferredCloses();
    if (std::find(deferred.begin(), deferred.end(), &g) == deferred.end()) deferred.push_back(&g);
    return;
  }
  DestroyProxyOf(g);
}

bool OVTW_RunDeferredModelessClose(tgrec& g) {
  auto& deferred = DeferredCloses();
  const auto it = std::find(deferred.begin(), deferred.end(), &g);
  if (it == deferred.end() || g.sending) return false;
  deferred.erase(it);
  DestroyProxyOf(g);
  return true;
}
