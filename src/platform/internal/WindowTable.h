// What the message queue needs from the window table. Private to the platform layer.
#pragma once

#include "platform/MessageQueue.h"

#include <vector>

namespace platform::internal {

// Queues `msg` on the thread that owns msg.hwnd, holding the table lock while it is pushed
// so that a concurrent DestroyWindow either sees the message (and purges it) or makes the
// post fail. False for unknown windows.
bool PostToWindow(const MSG& msg);

// The window procedure to call for `hwnd`, DefWindowProc when it has none; false (and no
// procedure) for unknown windows.
bool FindWindowProc(HWND hwnd, WindowProc& proc);

// `hwnd` and every window below it (children and owned windows), parents first; empty for
// unknown windows.
std::vector<HWND> WindowAndDescendants(HWND hwnd);

// Removes the windows of a thread that has ended, without calling their procedures: the
// code they belong to is gone with the thread.
void DropThreadWindows(ThreadId thread);

}  // namespace platform::internal
