#include "platform/FloatingPointMask.h"

#include <cfenv>

namespace platform {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Invalid operation, denormal operand, divide by zero, overflow, underflow, precision: the
// six mask bits of both units. fedisableexcept leaves the denormal one alone, so the words
// are written directly.
constexpr std::uint16_t kX87AllMasks = 0x003F;
constexpr std::uint32_t kSseAllMasks = 0x1F80;

std::uint16_t ReadX87Control() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void WriteX87Control(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

// x87 status flags raised while masked would trap at the next x87 instruction once the
// old control word unmasks them again: they belong to the masked call, so they go.
void ClearX87Flags() { asm volatile("fnclex"); }

std::uint32_t ReadSse() {
  std::uint32_t word = 0;
  asm volatile("stmxcsr %0" : "=m"(word));
  return word;
}

void WriteSse(std::uint32_t word) { asm volatile("ldmxcsr %0" : : "m"(word)); }

}  // namespace

FloatingPointMask::FloatingPointMask() : savedSse_(ReadSse()), savedX87_(ReadX87Control()) {
  WriteX87Control(static_cast<std::uint16_t>(savedX87_ | kX87AllMasks));
  WriteSse(savedSse_ | kSseAllMasks);
}

FloatingPointMask::~FloatingPointMask() {
  ClearX87Flags();
  WriteX87Control(savedX87_);
  // The whole word, so the status flags are also as before the masked call.
  WriteSse(savedSse_);
}

#else

FloatingPointMask::FloatingPointMask() : savedTraps_(fegetexcept()) {
  fegetexceptflag(&savedFlags_, FE_ALL_EXCEPT);
  fedisableexcept(FE_ALL_EXCEPT);
}

FloatingPointMask::~FloatingPointMask() {
  // Flags raised while masked belong to the masked call, as on x86.
  fesetexceptflag(&savedFlags_, FE_ALL_EXCEPT);
  feenableexcept(savedTraps_);
}

#endif

}  // namespace platform
