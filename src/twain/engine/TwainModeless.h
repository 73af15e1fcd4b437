// The modeless acquisition: the source stays enabled after OVTWAINAcquireOpen returns; its
// notifications reach the engine through a hidden proxy window, every image goes to the
// session's per-image callback, and the end of the session is reported through the close
// callback -- also when the source itself asks to close, from inside the message hook.
#pragma once

#include "platform/Window.h"
#include "twain/engine/TwainSession.h"

#include <memory>

class TOVPollTicker;

// The hidden window of a modeless session. Destroying it ends the session: the source and
// the manager are closed, the record is freed and the close callback runs, once.
class TOVProxyWin {
 public:
  explicit TOVProxyWin(pgrec xgrec);
  ~TOVProxyWin();
  TOVProxyWin(const TOVProxyWin&) = delete;
  TOVProxyWin& operator=(const TOVProxyWin&) = delete;

  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
  // For a manager that neither calls back nor posts: the window wakes itself every poll
  // period, so the source is asked again while the application's loop only waits.
  void PollSource();

  pgrec grec;  // the session served; nullptr once it has ended
  platform::HWND handle = 0;

 private:
  std::unique_ptr<TOVPollTicker> fPoll;
};

// The new session, or nullptr on failure (the close callback has then run once). The view
// argument is accepted for the callers' sake and not read.
pgrec OVTWAINAcquireOpen(TOVTwainParams* Params, TOVTwainShared* Shared, TIOParams* IOParams, bool NativePixelFormat,
                         void* View, TOVMultiCallBack MultiCallBack, TOVTWCloseCallBack CloseCallBack);

// Ends the session through the close path (the close callback runs) and clears the pointer;
// nothing for a null pointer.
void OVTWAINAcquireClose(pgrec& grec);

// Called by the message hook when the source of a modeless session asked to close (or closed
// with OK): ends the session now, or, while a transfer of this session is still running
// further up the stack, as soon as it returns (OVTW_RunDeferredModelessClose).
void OVTW_CloseModelessFromHook(tgrec& g);
// True when a close was waiting for the transfer of `g` and has now ended the session (the
// record no longer exists).
bool OVTW_RunDeferredModelessClose(tgrec& g);
