// A test window that is destroyed when the test ends, so no test leaves windows behind for
// the next one's DisableTaskWindows to find.
#pragma once

#include "platform/Window.h"

#include <utility>

namespace platform_test {

class ScopedWindow {
 public:
  explicit ScopedWindow(platform::WindowParams params = {}) : hwnd_(platform::CreateWindow(params)) {}
  ~ScopedWindow() {
    if (platform::IsWindow(hwnd_)) platform::DestroyWindow(hwnd_);
  }
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;

  platform::HWND get() const { return hwnd_; }
  operator platform::HWND() const { return hwnd_; }

 private:
  platform::HWND hwnd_;
};

inline platform::WindowParams WithProc(platform::WindowProc proc, bool topLevel = true, platform::HWND parent = 0) {
  platform::WindowParams params;
  params.className = "TEST";
  params.proc = std::move(proc);
  params.topLevel = topLevel;
  params.parent = parent;
  return params;
}

}  // namespace platform_test
