// SANE's library-wide state as an object: sane_init the first time anyone in the process needs
// SANE, and no sane_exit while the process runs. A new init costs a device search for some
// backends and drops every open handle, and sane_exit can hang a whole process in the loader
// when a backend's thread misbehaves; so SANE stays set up from the first use until the process
// ends, and the library holding this state stays loaded as long (a source unloaded and loaded
// again finds the same runtime). Device lists: SaneDeviceList.h; handles kept between sessions:
// SaneKeptDevices.h.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace sanecommon {

struct SaneDeviceInfo {
  std::string name;  // what sane_open takes, e.g. "test:0"
  std::string vendor;
  std::string model;
  std::string type;
};

class SaneRuntime {
 public:
  // The process's runtime, started at the first call; nullptr when sane_init fails (tried
  // again at the next call).
  static std::shared_ptr<SaneRuntime> Acquire();
  SaneRuntime(const SaneRuntime&) = delete;
  SaneRuntime& operator=(const SaneRuntime&) = delete;

  // SANE's calls that walk its backends (sane_get_devices, sane_open, sane_close) run one at a
  // time: backends are not written for a search on one thread and an open on another.
  // Calls on an open handle (options, start, read, cancel) do not take it. The caller holds
  // it for the whole call, not the thread the call runs on, so a call left behind in a
  // backend (SaneCallThread.h) does not keep it. The lock is not owned when `patience` passed
  // while another call held it.
  std::unique_lock<std::timed_mutex> LockBackendCalls(std::chrono::milliseconds patience);

 private:
  SaneRuntime() = default;
  std::timed_mutex backendCalls_;
};

}  // namespace sanecommon
