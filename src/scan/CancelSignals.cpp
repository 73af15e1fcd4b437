#include "scan/CancelSignals.h"

#include "io/ReplacingFile.h"

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

sigset_t CancelSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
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
  const sigset_t set = CancelSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fWaiter = std::thread([this] { Wait(); });
}

TCancelSignals::~TCancelSignals() {
  fStopping.store(true);
  fWaiter.join();
}

void TCancelSignals::Wait() {
  const sigset_t set = CancelSet();
  // Woken now and then to see whether the program is ending.
  const timespec interval{0, 100'000'000};
  while (!fStopping.load()) {
    const int signal = sigtimedwait(&set, nullptr, &interval);
    if (signal <= 0) continue;
    if (!fCancelRequested.exchange(true)) continue;
    TReplacingFile::RemoveAllUncommitted();
    DieBy(signal);
  }
}
