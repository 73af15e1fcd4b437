/*
 * Only the guard that set the IsInsideTwain flag restores the session's windows and clears the
 * flag; a refused nested guard leaves the running session's state untouched.
 */
#include "twain/engine/TwainSessionGuard.h"

#include "settings/GlobalSettings.h"

TOVTwainGuard::TOVTwainGuard(tgrec& g) : fSession(g) {
  auto& settings = OVGlobalSettings();
  if (settings.IsInsideTwain()) return;
  settings.SetIsInsideTwain(true);
  fEntered = true;
}

TOVTwainGuard::~TOVTwainGuard() {
  if (!fEntered) return;
  if (fSession.fWindowList) {
    platform::EnableTaskWindows(*fSession.fWindowList);
    fSession.fWindowList.reset();
  }
  if (fSession.actwnd != 0 && platform::IsWindow(fSession.actwnd)) platform::SetActiveWindow(fSession.actwnd);
  OVGlobalSettings().SetIsInsideTwain(false);
}
