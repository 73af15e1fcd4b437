#include "SaneCallThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sanecommon {
namespace {

using Clock = std::chrono::steady_clock;

// A page arrives in hundreds of reads that each return within microseconds, and waking a
// sleeping thread costs more than that. Both sides therefore watch for the other a short while
// before they sleep: the caller for the call's return, the thread for the next call.
constexpr auto kCallerWatches = std::chrono::microseconds(100);
constexpr auto kThreadWatches = std::chrono::microseconds(300);

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// True when `seen` returns true within `span`.
template <typename Seen>
bool WatchFor(std::chrono::microseconds span, Seen seen) {
  const Clock::time_point until = Clock::now() + span;
  for (int round = 0;; ++round) {
    if (seen()) return true;
    if ((round & 63) == 63 && Clock::now() >= until) return false;
    Relax();
  }
}

}  // namespace

struct SaneCallThread::Shared {
  std::mutex mutex;
  std::condition_variable callPosted;
  std::condition_variable callReturned;
  std::function<void()> call;
  std::atomic<std::uint64_t> posted{0};    // calls handed over so far
  std::atomic<std::uint64_t> returned{0};  // calls that came back so far
  bool leftBehind = false;
  bool stop = false;
};

SaneCallThread::SaneCallThread() : shared_(std::make_shared<Shared>()) {
  thread_ = std::thread([shared = shared_] {
    std::uint64_t handled = 0;
    auto newCall = [&] { return shared->posted.load(std::memory_order_acquire) != handled; };
    for (;;) {
      WatchFor(kThreadWatches, newCall);
      std::unique_lock lock(shared->mutex);
      shared->callPosted.wait(lock, [&] { return newCall() || shared->stop; });
      if (!newCall()) return;
      handled = shared->posted.load(std::memory_order_relaxed);
      std::function<void()> call = std::move(shared->call);
      lock.unlock();
      call();
      call = nullptr;  // what the call holds goes with it, outside the lock
      lock.lock();
      // Nobody waits any more: the owner gave up on this thread.
      if (shared->leftBehind) return;
      shared->returned.store(handled, std::memory_order_release);
      lock.unlock();
      shared->callReturned.notify_one();
    }
  });
}

SaneCallThread::~SaneCallThread() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->leftBehind) {
      thread_.detach();
      return;
    }
    shared_->stop = true;
  }
  shared_->callPosted.notify_one();
  thread_.join();
}

bool SaneCallThread::Run(std::function<void()> call, std::chrono::milliseconds limit) {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->leftBehind) return false;
    shared_->call = std::move(call);
    number = shared_->posted.load(std::memory_order_relaxed) + 1;
    shared_->posted.store(number, std::memory_order_release);
  }
  shared_->callPosted.notify_one();
  auto back = [&] { return shared_->returned.load(std::memory_order_acquire) == number; };
  if (WatchFor(std::min<std::chrono::microseconds>(kCallerWatches, limit), back)) return true;
  std::unique_lock lock(shared_->mutex);
  if (shared_->callReturned.wait_for(lock, limit, back)) return true;
  shared_->leftBehind = true;
  return false;
}

bool SaneCallThread::LeftBehind() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->leftBehind;
}

}  // namespace sanecommon
