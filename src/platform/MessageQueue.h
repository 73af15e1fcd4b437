// The per-thread message queue. Any thread may post; only the owning thread takes
// messages out. When the queue is empty GetMessage blocks through the thread's wait hook
// (a toolkit installs one that keeps its own event loop running) or, without hooks, on a
// condition variable; posting calls the target thread's wake hook.
#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <functional>

namespace platform {

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint32_t time = 0;
};

// Message numbers the layer itself gives meaning to.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

using ThreadId = std::uint64_t;
ThreadId GetCurrentThreadId();

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // false for unknown windows
bool PostThreadMessage(ThreadId thread, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Blocks until a message arrives; false when it is WM_QUIT (the message is still filled).
// A filter takes only messages for that window and the windows below it (and WM_QUIT);
// a filter naming no window makes GetMessage return false at once with a WM_NULL message
// and PeekMessage return false, instead of waiting for a message that cannot come.
bool GetMessage(MSG& msg, HWND filter = 0);
bool PeekMessage(MSG& msg, HWND filter, UINT flags);
// Always false: the layer has no keyboard layout, the toolkit delivers characters itself.
bool TranslateMessage(const MSG& msg);
LRESULT DispatchMessage(const MSG& msg);
// Calls the window procedure directly, as Windows does for a window of the calling thread;
// a window of another thread is called on the calling thread too (no cross-thread marshalling).
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Hooks of the calling thread's queue. `wait` is called by GetMessage while the queue is
// empty and returns once something may have arrived; `wake` is called (from any thread)
// after a message was posted to this thread. ClearQueueHooks and SetQueueHooks wait for a
// wake call in progress on another thread, so the hooks' captures may be destroyed once
// they return; in turn `wake` must be quick and must not wait for the queue's own thread.
struct QueueHooks {
  std::function<void()> wait;
  std::function<void()> wake;
};
void SetQueueHooks(QueueHooks hooks);
void ClearQueueHooks();

// True while this thread is inside GetMessage or PeekMessage, or inside a PlatformLoopScope:
// a toolkit adapter must then leave the queue to that loop.
bool IsPlatformLoopRunning();

// Marks a loop that drains the queue itself (GetMessage/PeekMessage in a while loop), so the
// toolkit does not drain it too between two calls.
class PlatformLoopScope {
 public:
  PlatformLoopScope();
  ~PlatformLoopScope();
  PlatformLoopScope(const PlatformLoopScope&) = delete;
  PlatformLoopScope& operator=(const PlatformLoopScope&) = delete;
};

}  // namespace platform
