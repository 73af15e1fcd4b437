// The message queue of one thread. Private to the platform layer: other layers reach it
// through MessageQueue.h. Any thread may push; only the owning thread takes.
#pragma once

#include "platform/MessageQueue.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::internal {

class ThreadQueue {
 public:
  explicit ThreadQueue(ThreadId owner) : owner_(owner) {}
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  ThreadId owner() const { return owner_; }

  // Appends a message; false once the owning thread has ended. The caller calls Wake()
  // afterwards, outside any lock of its own, so a wake hook may post again.
  bool Push(const MSG& msg);
  void Wake();

  void PostQuit(int exitCode);

  // Takes the first message that passes `filter` (an empty filter takes every message;
  // WM_QUIT always passes). With `block` and no wait hook, waits on the condition variable
  // until a message arrives; with a wait hook installed it returns false instead, so the
  // caller runs the hook outside the lock and asks again.
  bool Take(MSG& out, const std::vector<HWND>& filter, bool remove, bool block);
  std::function<void()> WaitHook();

  // Forgets every queued message addressed to one of `windows`.
  void Purge(const std::vector<HWND>& windows);

  void SetHooks(QueueHooks hooks);

  // Called when the owning thread ends: later pushes fail and queued messages are freed.
  void Close();

 private:
  bool TakeLocked(MSG& out, const std::vector<HWND>& filter, bool remove);

  const ThreadId owner_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<MSG> messages_;
  bool quitPending_ = false;
  int quitCode_ = 0;
  bool closed_ = false;
  // Held while a hook is copied or a wake hook runs, so that ClearQueueHooks does not
  // return while another thread is still inside the old wake hook (which may refer to a
  // toolkit object about to be destroyed). Recursive: a wake hook may post to this queue.
  std::recursive_mutex hooksMutex_;
  QueueHooks hooks_;
};

// The calling thread's queue, created on first use and closed when the thread ends.
std::shared_ptr<ThreadQueue> CurrentQueue();
// The queue of a live thread, or nullptr.
std::shared_ptr<ThreadQueue> FindQueue(ThreadId thread);

std::uint32_t MessageTime();

}  // namespace platform::internal
