// SIGINT, SIGTERM and SIGHUP as one cancel of the scan, whatever threads the libraries and the
// scanner backends start. The signals are blocked before any other thread exists, so every
// thread inherits the mask and none of them takes a signal's default action (a backend that
// resets a disposition for the whole process changes nothing); one thread of ours waits for
// them. The first signal requests the cancel; a second ends the process at once, by that
// signal, after removing the output files not yet complete.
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

 private:
  void Wait();

  std::atomic<bool> fCancelRequested{false};
  std::atomic<bool> fStopping{false};
  std::thread fWaiter;
};
