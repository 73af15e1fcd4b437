// Windows of the platform layer: handles with a class name, a title, a parent, an enabled
// flag and a window procedure. Handles are small numbers looked up in a table, so a stale
// or made-up handle is recognised and every call on it returns its failure value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

using HWND = std::uintptr_t;  // 0 is "no window"
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT = std::uint32_t;

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Hooks through which a window that lives in a toolkit (a Qt top-level widget) follows
// what the platform layer does to its handle.
struct WindowHooks {
  std::function<void(bool enabled)> onEnable;
  std::function<void()> onActivate;
  std::function<void()> onFocus;
};

struct WindowParams {
  std::string className;  // e.g. "STATIC"
  std::string title;
  HWND parent = 0;
  bool visible = false;
  bool topLevel = true;  // a popup or a form: takes part in DisableTaskWindows
  WindowProc proc;       // may be empty: DefWindowProc answers
  WindowHooks hooks;
};

HWND CreateWindow(const WindowParams& params);
bool DestroyWindow(HWND hwnd);  // sends WM_DESTROY first; false for unknown handles
bool IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Returns the previous disabled state as Windows does: true when the window was disabled.
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
bool IsWindowVisible(HWND hwnd);
bool ShowWindow(HWND hwnd, bool visible);  // whether it was visible before; false if unknown

// One active window and one focus window for the process: the application has one
// user-interface thread, and the toolkit adapter mirrors these into its own windows.
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);  // returns the previous active window, 0 on failure
HWND SetFocus(HWND hwnd);         // returns the previous focus window, 0 on failure;
                                  // 0 takes the focus from every window
HWND GetFocus();
HWND GetParent(HWND hwnd);
std::string GetWindowText(HWND hwnd);                     // empty for unknown handles
bool SetWindowText(HWND hwnd, const std::string& title);  // false for unknown handles
std::string GetClassName(HWND hwnd);
bool SetWindowHooks(HWND hwnd, WindowHooks hooks);

// The thread that created the window owns its messages. When that thread ends, its windows
// are removed without WM_DESTROY: the code that would answer it has gone with the thread.
std::uint64_t GetWindowThreadId(HWND hwnd);  // 0 for unknown handles

// Disables every enabled top-level window of the application except `keep`, and returns
// exactly the windows it disabled, so EnableTaskWindows restores the previous state.
using WindowList = std::vector<HWND>;
WindowList DisableTaskWindows(HWND keep);
void EnableTaskWindows(const WindowList& list);

}  // namespace platform
