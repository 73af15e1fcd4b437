#include "scan/CancelSignals.h"

#include "io/ReplacingFile.h"

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

// Sent by the program to its own waiter when it ends, so that the end never waits for the
// waiter's next look at the clock (a tenth of a second on every run).
int WakeSignal() { return SIGRTMIN; }

// The signals that cancel, and the wake-up: blocked in every thread, taken by the waiter alone.
sigset_t WaitedSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, WakeSignal());
  return set;
}

// Ends the process by `signal`, as if it had never been caught.
[[noreturn]] void DieBy(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace

TCancelSignals::TCancelSignals() {
  const sigset_t set = WaitedSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fWaiter = std::thread([this] { Wait(); });
}

TCancelSignals::~TCancelSignals() {
  fStopping.store(true);
  pthread_kill(fWaiter.native_handle(), WakeSignal());
  fWaiter.join();
}

void TCancelSignals::EndIfTerminated() const {
  if (fCancelRequested.load() && fCancelSignal.load() == SIGTERM) DieBy(SIGTERM);
}

void TCancelSignals::Wait() {
  const sigset_t set = WaitedSet();
  // Woken now and then to see whether the program is ending.
  const timespec interval{0, 100'000'000};
  while (!fStopping.load()) {
    const int signal = sigtimedwait(&set, nullptr, &interval);
    if (signal <= 0 || signal == WakeSignal()) continue;
    if (!fCancelRequested.load()) {
      fCancelSignal.store(signal);
      fCancelRequested.store(true);
      continue;
    }
    TReplacingFile::RemoveAllUncommitted();
    DieBy(signal);
  }
}
