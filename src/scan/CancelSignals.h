// SIGINT, SIGTERM and SIGHUP as one cancel of the scan, whatever threads the libraries and the
// scanner backends start. The signals are blocked before any other thread exists, so every
// thread inherits the mask and none of them takes a signal's default action (a backend that
// resets a disposition for the whole process changes nothing); one thread of ours waits for
// them. The first signal requests the cancel; a second ends the process at once, by that
// signal, after removing the output files not yet complete. A cancel that SIGTERM requested
// ends the process by SIGTERM once the command has cleaned up (EndIfTerminated), so that the
// caller sees a terminated program, as with programs that do not catch it.
#pragma once

#include <atomic>
#include <thread>

class TCancelSignals {
 public:
  // To be made first in main, before any thread starts.
  TCancelSignals();
  ~TCancelSignals();
  TCancelSignals(const TCancelSignals&) = delete;
  TCancelSignals& operator=(const TCancelSignals&) = delete;

  const std::atomic<bool>& CancelRequested() const { return fCancelRequested; }
  // When SIGTERM requested the cancel, ends the process by it (after the command has removed
  // its incomplete files); otherwise returns.
  void EndIfTerminated() const;

 private:
  void Wait();

  std::atomic<bool> fCancelRequested{false};
  std::atomic<int> fCancelSignal{0};  // the signal that requested the cancel
  std::atomic<bool> fStopping{false};
  std::thread fWaiter;
};
