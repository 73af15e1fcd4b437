// SANE's library-wide state as an object: sane_init when the first user needs it, sane_exit
// when the last one lets go. SANE itself is process-wide (one init per process), so every
// device handle and every listing holds a shared reference to the one runtime; nothing calls
// sane_exit while a handle is open or a call is still inside a backend.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sanecommon {

struct SaneDeviceInfo {
  std::string name;  // what sane_open takes, e.g. "test:0"
  std::string vendor;
  std::string model;
  std::string type;
};

class SaneRuntime {
 public:
  // The running runtime, started when nobody holds it; nullptr when sane_init fails.
  static std::shared_ptr<SaneRuntime> Acquire();
  ~SaneRuntime();
  SaneRuntime(const SaneRuntime&) = delete;
  SaneRuntime& operator=(const SaneRuntime&) = delete;

  // The devices SANE finds now (local and network ones), in SANE's order.
  std::vector<SaneDeviceInfo> Devices() const;

 private:
  SaneRuntime() = default;
};

}  // namespace sanecommon
