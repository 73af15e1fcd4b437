// The re-entry guard of the engine's public entry points. The flag is not a lock: it stops
// a message handler that runs while the engine pumps messages from starting a second
// session on top of the first.
#pragma once

#include "twain/engine/TwainSession.h"

class TOVTwainGuard {
 public:
  // Enters when no other TWAIN operation runs (IsInsideTwain clear) and then sets the flag.
  explicit TOVTwainGuard(tgrec& g);
  // On every exit of an entered session: re-enables windows still disabled for the source,
  // re-activates the window that was active at the start, and clears the flag.
  ~TOVTwainGuard();
  TOVTwainGuard(const TOVTwainGuard&) = delete;
  TOVTwainGuard& operator=(const TOVTwainGuard&) = delete;

  bool Entered() const { return fEntered; }

 private:
  tgrec& fSession;
  bool fEntered = false;
};
