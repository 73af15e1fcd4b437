#include "SaneCallThread.h"

#include <condition_variable>
#include <mutex>

namespace sanecommon {

struct SaneCallThread::Shared {
  std::mutex mutex;
  std::condition_variable callPosted;
  std::condition_variable callReturned;
  std::function<void()> call;
  bool posted = false;
  bool returned = false;
  bool leftBehind = false;
  bool stop = false;
};

SaneCallThread::SaneCallThread() : shared_(std::make_shared<Shared>()) {
  thread_ = std::thread([shared = shared_] {
    std::unique_lock lock(shared->mutex);
    for (;;) {
      shared->callPosted.wait(lock, [&] { return shared->posted || shared->stop; });
      if (!shared->posted) return;
      std::function<void()> call = std::move(shared->call);
      lock.unlock();
      call();
      call = nullptr;  // what the call holds goes with it, outside the lock
      lock.lock();
      shared->posted = false;
      // Nobody waits any more: the owner gave up on this thread.
      if (shared->leftBehind) return;
      shared->returned = true;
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
  std::unique_lock lock(shared_->mutex);
  if (shared_->leftBehind) return false;
  shared_->call = std::move(call);
  shared_->posted = true;
  shared_->returned = false;
  shared_->callPosted.notify_one();
  if (shared_->callReturned.wait_for(lock, limit, [&] { return shared_->returned; })) return true;
  shared_->leftBehind = true;
  return false;
}

bool SaneCallThread::LeftBehind() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->leftBehind;
}

}  // namespace sanecommon
