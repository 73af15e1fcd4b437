// Masks every floating-point exception of the processor for as long as it lives, and puts
// the previous mask back when it goes, also when an exception passes through. Drivers are
// called inside one: some leave traps enabled or divide by zero in code the caller did not
// write, and the caller's own mask must come back unchanged either way.
#pragma once

#include <cfenv>
#include <cstdint>

namespace platform {

class FloatingPointMask {
 public:
  FloatingPointMask();
  ~FloatingPointMask();
  FloatingPointMask(const FloatingPointMask&) = delete;
  FloatingPointMask& operator=(const FloatingPointMask&) = delete;

 private:
#if defined(__x86_64__) || defined(__i386__)
  std::uint32_t savedSse_ = 0;  // control and status word of the SSE unit
  std::uint16_t savedX87_ = 0;  // control word of the x87 unit
#else
  int savedTraps_ = 0;  // as fegetexcept reports them
  std::fexcept_t savedFlags_{};
#endif
};

}  // namespace platform
