/*
 * Keeps every window of the process in one mutex-guarded table keyed by handle, with each record
 * tied to the queue of the thread that created it. Posting pushes into that queue under the lock
 * and wakes it afterwards. Destruction marks a window and its descendants, sends WM_DESTROY
 * outside the lock, then erases the records and purges their pending messages. State changes
 * update the table under the lock, copy the procedure and hooks, and call them only after
 * releasing it, so those calls may re-enter these functions.
 */
#include "platform/Window.h"

#include "platform/MessageQueue.h"
#include "platform/internal/ThreadQueue.h"
#include "platform/internal/WindowTable.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// One window's state. Its proc and hooks are copied out before being called, so a record may
// change or be erased while a call runs.
struct WindowRecord {
  std::string className;
  std::string title;
  HWND parent = 0;
  bool visible = false;
  bool topLevel = true;
  bool enabled = true;
  bool destroying = false;  // WM_DESTROY is on its way; still a window until it returns
  WindowProc proc;
  WindowHooks hooks;
  std::shared_ptr<internal::ThreadQueue> queue;  // of the creating thread
};

// One table for the process: any thread may post to any window. Procedures and hooks are
// always called after the lock is released (they re-enter the layer).
struct WindowTable {
  std::mutex mutex;
  std::map<HWND, WindowRecord> windows;
  // Handles are never reused, so a handle kept after DestroyWindow stays invalid.
  HWND nextHandle = 1;
  // Both hold 0 for none. They are reset to 0 whenever the window they name is erased, and focus
  // is also reset when its window is disabled.
  HWND active = 0;
  HWND focus = 0;

  WindowRecord* Find(HWND hwnd) {
    const auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
  }

  // The result starts with hwnd itself, and the whole map is scanned once per entry. For example,
  // window 1 with children 2 and 3, and window 4 under 3, gives [1, 2, 3, 4]. The result is empty
  // when hwnd is unknown.
  std::vector<HWND> SelfAndDescendants(HWND hwnd) {
    std::vector<HWND> result;
    if (!Find(hwnd)) return result;
    result.push_back(hwnd);
    // Breadth-first: every window whose parent is already in the list.
    for (std::size_t i = 0; i < result.size(); ++i) {
      for (const auto& [handle, record] : windows) {
        if (record.parent == result[i]) result.push_back(handle);
      }
    }
    return result;
  }
};

// Never destroyed: windows of the main thread are dropped when it ends, which may happen
// after static objects are gone.
WindowTable& Table() {
  static auto* table = new WindowTable;
  return *table;
}

LRESULT CallProc(const WindowProc& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

namespace internal {

bool PostToWindow(const MSG& msg) {
  std::shared_ptr<ThreadQueue> queue;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    WindowRecord* record = table.Find(msg.hwnd);
    // Returns false both for an unknown window and when the queue refuses the message. The push
    // happens under the table lock, which DestroyWindow relies on to purge every post made before
    // the window was erased.
    if (!record || !record->queue->Push(msg)) return false;
    queue = record->queue;
  }
  // The queue is woken after the lock is released, so the thread's wake hook never runs while the
  // table is locked.
  queue->Wake();
  return true;
}

bool FindWindowProc(HWND hwnd, WindowProc& proc) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const WindowRecord* record = table.Find(hwnd);
  if (!record) return false;
  if (record->proc) {
    proc = record->proc;
  } else {
    // Handed out as a copy so the caller can call it without the lock. A window without a
    // procedure gets one that forwards to DefWindowProc.
    proc = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
  }
  return true;
}

std::vector<HWND> WindowAndDescendants(HWND hwnd) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  return table.SelfAndDescendants(hwnd);
}

void DropThreadWindows(ThreadId thread) {
  // Declared before the lock guard, so the moved-out records, with their procedures, hooks and
  // queue references, are destroyed after the mutex is unlocked. No WM_DESTROY is sent to these
  // windows.
  std::vector<std::pair<HWND, WindowRecord>> dropped;  // freed after the lock
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  for (auto it = table.windows.begin(); it != table.windows.end();) {
    if (it->second.queue->owner() == thread) {
      if (table.active == it->first) table.active = 0;
      if (table.focus == it->first) table.focus = 0;
      dropped.emplace_back(it->first, std::move(it->second));
      it = table.windows.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace internal

HWND CreateWindow(const WindowParams& params) {
  auto queue = internal::CurrentQueue();
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  // A parent handle that names no live window makes creation fail with 0. Since handles start at
  // 1, 0 is never a valid window.
  if (params.parent != 0 && !table.Find(params.parent)) return 0;
  const HWND hwnd = table.nextHandle++;
  WindowRecord record;
  record.className = params.className;
  record.title = params.title;
  record.parent = params.parent;
  record.visible = params.visible;
  record.topLevel = params.topLevel;
  record.proc = params.proc;
  record.hooks = params.hooks;
  record.queue = std::move(queue);
  table.windows.emplace(hwnd, std::move(record));
  return hwnd;
}

bool DestroyWindow(HWND hwnd) {
  auto& table = Table();
  std::vector<std::pair<HWND, WindowProc>> doomed;
  {
    std::lock_guard lock(table.mutex);
    WindowRecord* record = table.Find(hwnd);
    // A window already being destroyed fails. So a WM_DESTROY handler that calls DestroyWindow on
    // itself or an ancestor gets false instead of recursing.
    if (!record || record->destroying) return false;
    for (HWND h : table.SelfAndDescendants(hwnd)) {
      WindowRecord& r = *table.Find(h);
      if (r.destroying) continue;  // already being destroyed by an outer call
      r.destroying = true;
      doomed.emplace_back(h, r.proc);
    }
  }
  // Parents first, as the procedures expect their children to exist while they tidy up.
  for (const auto& [h, proc] : doomed) CallProc(proc, h, WM_DESTROY, 0, 0);

  std::vector<std::pair<std::shared_ptr<internal::ThreadQueue>, std::vector<HWND>>> purges;
  std::vector<WindowRecord> removed;  // freed after the lock: procedures may own resources
  {
    std::lock_guard lock(table.mutex);
    for (const auto& entry : doomed) {
      const HWND h = entry.first;
      const auto it = table.windows.find(h);
      // A window may already be gone here, for example if DropThreadWindows erased it while the
      // procedures ran.
      if (it == table.windows.end()) continue;
      if (table.active == h) table.active = 0;
      if (table.focus == h) table.focus = 0;
      auto& queue = it->second.queue;
      // Handles are grouped by queue so each queue is purged once. Destroying window 5 with
      // children 7 and 9, all on one thread, gives a single purge of {5, 7, 9}.
      auto slot = std::find_if(purges.begin(), purges.end(), [&](const auto& p) { return p.first == queue; });
      if (slot == purges.end()) slot = purges.insert(purges.end(), {queue, {}});
      slot->second.push_back(h);
      removed.push_back(std::move(it->second));
      table.windows.erase(it);
    }
  }
  // Posts made while the window existed are in the queue by now (they push under the table
  // lock), and later posts fail: after this no message for these windows remains.
  for (const auto& [queue, handles] : purges) queue->Purge(handles);
  return true;
}

bool IsWindow(HWND hwnd) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  return table.Find(hwnd) != nullptr;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  // WM_CLOSE destroys the window; every other message is ignored and returns 0.
  if (msg == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

namespace {

enum class PreviousState { NoWindow, Enabled, Disabled };

PreviousState ChangeEnabled(HWND hwnd, bool enable) {
  std::function<void(bool)> onEnable;
  WindowProc proc;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    WindowRecord* record = table.Find(hwnd);
    if (!record) return PreviousState::NoWindow;
    // No change means no hook call and no WM_ENABLE, but the unchanged state is still reported.
    if (record->enabled == enable) return enable ? PreviousState::Enabled : PreviousState::Disabled;
    record->enabled = enable;
    // A disabled window cannot keep the keyboard focus.
    if (!enable && table.focus == hwnd) table.focus = 0;
    onEnable = record->hooks.onEnable;
    proc = record->proc;
  }
  // The hook runs before the procedure sees WM_ENABLE, which carries wParam 1 for enabled and 0
  // for disabled.
  if (onEnable) onEnable(enable);
  CallProc(proc, hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return enable ? PreviousState::Disabled : PreviousState::Enabled;
}

}  // namespace

// True only when the window existed and was disabled before the call; false for an unknown handle
// as well.
bool EnableWindow(HWND hwnd, bool enable) { return ChangeEnabled(hwnd, enable) == PreviousState::Disabled; }

bool IsWindowEnabled(HWND hwnd) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const WindowRecord* record = table.Find(hwnd);
  return record && record->enabled;
}

bool IsWindowVisible(HWND hwnd) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const WindowRecord* record = table.Find(hwnd);
  return record && record->visible;
}

bool ShowWindow(HWND hwnd, bool visible) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  WindowRecord* record = table.Find(hwnd);
  if (!record) return false;
  // Returns the previous visibility; no hook is called and no message is sent.
  return std::exchange(record->visible, visible);
}

HWND GetActiveWindow() {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  return table.active;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND previous = 0;
  std::function<void()> onActivate;
  WindowProc newProc;
  WindowProc oldProc;
  bool oldExists = false;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    WindowRecord* record = table.Find(hwnd);
    if (!record) return 0;
    previous = table.active;
    table.active = hwnd;
    onActivate = record->hooks.onActivate;
    newProc = record->proc;
    // Re-activating the already active window skips the deactivation message, but WM_ACTIVATE is
    // still sent to the window with itself as lParam.
    if (previous != 0 && previous != hwnd) {
      if (const WindowRecord* old = table.Find(previous)) {
        oldExists = true;
        oldProc = old->proc;
      }
    }
  }
  constexpr WPARAM kInactive = 0;
  constexpr WPARAM kActive = 1;
  // The old window is told first, with the new handle in lParam. Then the hook runs, then the new
  // window is told, with the old handle (0 if none) in lParam.
  if (oldExists) CallProc(oldProc, previous, WM_ACTIVATE, kInactive, static_cast<LPARAM>(hwnd));
  if (onActivate) onActivate();
  CallProc(newProc, hwnd, WM_ACTIVATE, kActive, static_cast<LPARAM>(previous));
  return previous;
}

HWND SetFocus(HWND hwnd) {
  HWND previous = 0;
  std::function<void()> onFocus;
  WindowProc proc;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // Clearing the focus notifies no one and returns the handle that had it.
    if (hwnd == 0) return std::exchange(table.focus, 0);  // focus to nobody
    WindowRecord* record = table.Find(hwnd);
    if (!record) return 0;
    // The wParam of WM_SETFOCUS carries the previous holder, or 0 when no window had the focus.
    previous = std::exchange(table.focus, hwnd);
    onFocus = record->hooks.onFocus;
    proc = record->proc;
  }
  if (onFocus) onFocus();
  CallProc(proc, hwnd, WM_SETFOCUS, static_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  return table.focus;
}

HWND GetParent(HWND hwnd) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const WindowRecord* record = table.Find(hwnd);
  return record ? record->parent : 0;
}

std::string GetWindowText(HWND hwnd) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const WindowRecord* record = table.Find(hwnd);
  return record ? record->title : std::string();
}

bool SetWindowText(HWND hwnd, const std::string& title) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  WindowRecord* record = table.Find(hwnd);
  if (!record) return false;
  record->title = title;
  return true;
}

std::string GetClassName(HWND hwnd) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const WindowRecord* record = table.Find(hwnd);
  return record ? record->className : std::string();
}

bool SetWindowHooks(HWND hwnd, WindowHooks hooks) {
  // Declared before the lock guard so the replaced hooks and their captures are destroyed after
  // the mutex is released.
  WindowHooks old;  // destroyed after the lock
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  WindowRecord* record = table.Find(hwnd);
  if (!record) return false;
  old = std::exchange(record->hooks, std::move(hooks));
  return true;
}

std::uint64_t GetWindowThreadId(HWND hwnd) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const WindowRecord* record = table.Find(hwnd);
  return record ? record->queue->owner() : 0;
}

WindowList DisableTaskWindows(HWND keep) {
  WindowList candidates;
  {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    for (const auto& [handle, record] : table.windows) {
      // Only enabled top-level windows that are not `keep` and not being destroyed become
      // candidates. They are collected under the lock and disabled after it, because ChangeEnabled
      // takes the lock itself and calls hooks.
      if (handle != keep && record.topLevel && record.enabled && !record.destroying) {
        candidates.push_back(handle);
      }
    }
  }
  // A hook may disable or destroy another candidate meanwhile: only what this call really
  // disabled goes on the list, so re-enabling it cannot enable a window that was disabled.
  WindowList disabled;
  for (HWND h : candidates) {
    if (ChangeEnabled(h, false) == PreviousState::Enabled) disabled.push_back(h);
  }
  return disabled;
}

void EnableTaskWindows(const WindowList& list) {
  for (HWND h : list) EnableWindow(h, true);  // destroyed ones fail harmlessly
}

}  // namespace platform
