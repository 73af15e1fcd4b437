#include "platform/MessageQueue.h"

#include "platform/internal/ThreadQueue.h"
#include "platform/internal/WindowTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_map>
#include <utility>

namespace platform {
namespace internal {

namespace {

struct QueueRegistry {
  std::mutex mutex;
  std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue>> queues;
};

// Never destroyed: threads may still end (and unregister) while static objects are torn
// down at process exit.
QueueRegistry& Registry() {
  static auto* registry = new QueueRegistry;
  return *registry;
}

std::atomic<ThreadId> nextThreadId{1};
thread_local ThreadId currentThreadId = 0;
thread_local int loopDepth = 0;

ThreadId CurrentThreadIdValue() {
  if (currentThreadId == 0) currentThreadId = nextThreadId.fetch_add(1);
  return currentThreadId;
}

// Lives as long as its thread; at thread exit the queue is closed and unregistered, and
// the thread's windows go with it.
class QueueOwner {
 public:
  explicit QueueOwner(ThreadId id) : queue_(std::make_shared<ThreadQueue>(id)) {
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.queues[id] = queue_;
  }
  ~QueueOwner() {
    const ThreadId id = queue_->owner();
    DropThreadWindows(id);
    queue_->Close();
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.queues.erase(id);
  }
  QueueOwner(const QueueOwner&) = delete;
  QueueOwner& operator=(const QueueOwner&) = delete;
  const std::shared_ptr<ThreadQueue>& queue() const { return queue_; }

 private:
  std::shared_ptr<ThreadQueue> queue_;
};

bool Passes(const MSG& msg, const std::vector<HWND>& filter) {
  if (filter.empty() || msg.message == WM_QUIT) return true;
  return std::find(filter.begin(), filter.end(), msg.hwnd) != filter.end();
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  thread_local QueueOwner owner(CurrentThreadIdValue());
  return owner.queue();
}

std::shared_ptr<ThreadQueue> FindQueue(ThreadId thread) {
  auto& registry = Registry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.queues.find(thread);
  return it == registry.queues.end() ? nullptr : it->second;
}

std::uint32_t MessageTime() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // Milliseconds that wrap around like the system's message time.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool ThreadQueue::Push(const MSG& msg) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    messages_.push_back(msg);
  }
  posted_.notify_all();
  return true;
}

void ThreadQueue::Wake() {
  std::lock_guard lock(hooksMutex_);
  if (hooks_.wake) hooks_.wake();
}

void ThreadQueue::PostQuit(int exitCode) {
  {
    std::lock_guard lock(mutex_);
    quitPending_ = true;
    quitCode_ = exitCode;
  }
  posted_.notify_all();
}

bool ThreadQueue::TakeLocked(MSG& out, const std::vector<HWND>& filter, bool remove) {
  const auto it = std::find_if(messages_.begin(), messages_.end(), [&](const MSG& m) { return Passes(m, filter); });
  if (it != messages_.end()) {
    out = *it;
    if (remove) messages_.erase(it);
    return true;
  }
  // As on Windows, the quit request is seen only once no other posted message is waiting,
  // so work posted before PostQuitMessage is still done.
  if (quitPending_) {
    out = MSG{0, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, MessageTime()};
    if (remove) quitPending_ = false;
    return true;
  }
  return false;
}

bool ThreadQueue::Take(MSG& out, const std::vector<HWND>& filter, bool remove, bool block) {
  bool hasWaitHook = false;
  if (block) {
    std::lock_guard lock(hooksMutex_);
    hasWaitHook = static_cast<bool>(hooks_.wait);
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    if (TakeLocked(out, filter, remove)) return true;
    if (!block || hasWaitHook) return false;
    posted_.wait(lock);
  }
}

std::function<void()> ThreadQueue::WaitHook() {
  std::lock_guard lock(hooksMutex_);
  return hooks_.wait;
}

void ThreadQueue::Purge(const std::vector<HWND>& windows) {
  std::lock_guard lock(mutex_);
  std::erase_if(messages_,
                [&](const MSG& m) { return std::find(windows.begin(), windows.end(), m.hwnd) != windows.end(); });
}

void ThreadQueue::SetHooks(QueueHooks hooks) {
  QueueHooks old;
  {
    std::lock_guard lock(hooksMutex_);
    old = std::exchange(hooks_, std::move(hooks));
  }
  // `old` is destroyed here, outside the lock, in case its captures post messages.
}

void ThreadQueue::Close() {
  std::deque<MSG> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(messages_);
  }
  SetHooks({});
}

}  // namespace internal

ThreadId GetCurrentThreadId() {
  // A thread that can name itself can be posted to, so it gets its queue now.
  return internal::CurrentQueue()->owner();
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == 0) return PostThreadMessage(GetCurrentThreadId(), msg, wParam, lParam);
  return internal::PostToWindow(MSG{hwnd, msg, wParam, lParam, internal::MessageTime()});
}

bool PostThreadMessage(ThreadId thread, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto queue = internal::FindQueue(thread);
  if (!queue) return false;
  if (!queue->Push(MSG{0, msg, wParam, lParam, internal::MessageTime()})) return false;
  queue->Wake();
  return true;
}

void PostQuitMessage(int exitCode) {
  const auto queue = internal::CurrentQueue();
  queue->PostQuit(exitCode);
  queue->Wake();
}

namespace {

// The handles a filter accepts: none for "every message", else the window and the windows
// below it. False when the filter names no window.
bool AcceptedWindows(HWND filter, std::vector<HWND>& accepted) {
  accepted.clear();
  if (filter == 0) return true;
  accepted = internal::WindowAndDescendants(filter);
  return !accepted.empty();
}

}  // namespace

bool GetMessage(MSG& msg, HWND filter) {
  PlatformLoopScope inLoop;
  const auto queue = internal::CurrentQueue();
  std::vector<HWND> accepted;
  if (!AcceptedWindows(filter, accepted)) {
    // Windows answers -1 here, which a `while (GetMessage(...))` loop takes for a message
    // and spins on; waiting would hang for good, as no message can ever pass. End the loop.
    msg = MSG{};
    return false;
  }
  while (!queue->Take(msg, accepted, true, true)) {
    if (auto wait = queue->WaitHook()) wait();
  }
  return msg.message != WM_QUIT;
}

bool PeekMessage(MSG& msg, HWND filter, UINT flags) {
  PlatformLoopScope inLoop;
  const auto queue = internal::CurrentQueue();
  std::vector<HWND> accepted;
  if (!AcceptedWindows(filter, accepted)) return false;
  return queue->Take(msg, accepted, (flags & PM_REMOVE) != 0, false);
}

bool TranslateMessage(const MSG&) {
  // The layer has no keyboard layout: the toolkit delivers characters itself, so there is
  // never a character message to generate.
  return false;
}

LRESULT DispatchMessage(const MSG& msg) {
  if (msg.hwnd == 0) return 0;  // thread messages have no procedure
  WindowProc proc;
  if (!internal::FindWindowProc(msg.hwnd, proc)) return 0;
  return proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowProc proc;
  if (!internal::FindWindowProc(hwnd, proc)) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

void SetQueueHooks(QueueHooks hooks) { internal::CurrentQueue()->SetHooks(std::move(hooks)); }

void ClearQueueHooks() { internal::CurrentQueue()->SetHooks({}); }

bool IsPlatformLoopRunning() { return internal::loopDepth > 0; }

PlatformLoopScope::PlatformLoopScope() { ++internal::loopDepth; }

PlatformLoopScope::~PlatformLoopScope() { --internal::loopDepth; }

}  // namespace platform
