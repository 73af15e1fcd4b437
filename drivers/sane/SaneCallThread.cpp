/*
 * Runs calls on a single worker thread and lets the caller wait for each one with a time limit.
 * Run stores the call under the mutex, raises the posted count and wakes the worker through
 * callPosted. The worker takes the call, runs it without the lock, then stores its number in
 * returned and wakes Run through callReturned. If a wait times out, the object is marked left
 * behind: Run then refuses new calls, the worker exits after its current call without reporting,
 * and the destructor detaches the thread instead of joining it.
 */
#include "SaneCallThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sanecommon {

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
    // handled is the number of the last call taken. A call is new whenever posted differs from it,
    // so a call posted before the worker starts waiting is still seen.
    auto newCall = [&] { return shared->posted.load(std::memory_order_acquire) != handled; };
    for (;;) {
      std::unique_lock lock(shared->mutex);
      shared->callPosted.wait(lock, [&] { return newCall() || shared->stop; });
      // Stop ends the loop only when nothing is pending, so a call posted before stop still runs.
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
      // The worker may still be inside a call. It keeps Shared alive through its own copy of the
      // shared_ptr, so detaching leaves it nothing dangling.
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
  std::unique_lock lock(shared_->mutex);
  // This returns true only once returned equals this call's number within the limit; any other
  // outcome marks the thread as left behind.
  if (shared_->callReturned.wait_for(lock, limit, back)) return true;
  shared_->leftBehind = true;
  return false;
}

bool SaneCallThread::LeftBehind() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->leftBehind;
}

}  // namespace sanecommon
