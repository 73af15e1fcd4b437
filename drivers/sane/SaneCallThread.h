// A thread of its own for the calls into one SANE backend, so that a call that never returns
// can be walked away from. SANE's calls block, and a backend is third-party code with its own
// threads and its own device protocol: a device that stops answering can keep sane_read,
// sane_start or sane_open waiting for ever. The caller hands each call to this thread and waits
// at most its limit; a call that overstays it leaves the thread behind with the backend (never
// joined, never touched again) and every later call fails at once.
//
// The call must reach nothing of the caller's by reference: a call left behind may return at
// any time later. Its inputs and outputs live in state the call shares by value.
//
// Threads: Run from one thread at a time (the owner of the device).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace sanecommon {

class SaneCallThread {
 public:
  SaneCallThread();
  // Ends the thread, or leaves it behind when a call overstayed.
  ~SaneCallThread();
  SaneCallThread(const SaneCallThread&) = delete;
  SaneCallThread& operator=(const SaneCallThread&) = delete;

  // Runs `call` on the thread; false when it did not return within `limit` or the thread was
  // left behind before.
  bool Run(std::function<void()> call, std::chrono::milliseconds limit);
  bool LeftBehind() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace sanecommon
