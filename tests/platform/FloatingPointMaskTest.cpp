#include "platform/FloatingPointMask.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <stdexcept>

using platform::FloatingPointMask;

namespace {

constexpr int kCallerTraps = FE_DIVBYZERO | FE_INVALID;

// Runs a test with the caller's own traps enabled and puts the process state back after.
class FloatingPointMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = fegetexcept();
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(kCallerTraps);
  }
  void TearDown() override {
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(original_);
  }

 private:
  int original_ = 0;
};

#if defined(__x86_64__) || defined(__i386__)
std::uint32_t Sse() {
  std::uint32_t word = 0;
  asm volatile("stmxcsr %0" : "=m"(word));
  return word;
}
std::uint16_t X87() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
#endif

}  // namespace

TEST_F(FloatingPointMaskTest, MasksEverythingInsideAndRestoresAfterAnExceptionPasses) {
  ASSERT_EQ(fegetexcept(), kCallerTraps);
#if defined(__x86_64__) || defined(__i386__)
  const std::uint32_t sseBefore = Sse();
  const std::uint16_t x87Before = X87();
#endif
  volatile double zero = 0.0;
  double quotient = 0.0;
  try {
    FloatingPointMask mask;
    EXPECT_EQ(fegetexcept(), 0);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(Sse() & 0x1F80u, 0x1F80u) << "denormal and precision included";
    EXPECT_EQ(X87() & 0x3Fu, 0x3Fu);
#endif
    quotient = 1.0 / zero;  // would be SIGFPE with the caller's traps
    throw std::runtime_error("driver failed");
  } catch (const std::runtime_error&) {}
  EXPECT_TRUE(std::isinf(quotient));
  EXPECT_EQ(fegetexcept(), kCallerTraps);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(Sse(), sseBefore);
  EXPECT_EQ(X87(), x87Before);
#endif
}

TEST_F(FloatingPointMaskTest, NestedMasksRestoreInTurn) {
  {
    FloatingPointMask outer;
    feenableexcept(FE_OVERFLOW);  // a driver changing the mask inside
    {
      FloatingPointMask inner;
      EXPECT_EQ(fegetexcept(), 0);
    }
    EXPECT_EQ(fegetexcept(), FE_OVERFLOW);
  }
  EXPECT_EQ(fegetexcept(), kCallerTraps);
}

TEST_F(FloatingPointMaskTest, ExceptionsRaisedWhileMaskedDoNotTrapAfterwards) {
  // On x87 a flag left pending would trap at the next long double operation once the
  // caller's mask comes back: this test would die with SIGFPE.
  volatile long double zero = 0.0L;
  volatile long double result = 0.0L;
  {
    FloatingPointMask mask;
    result = 1.0L / zero;
  }
  volatile long double after = result * 2.0L + 1.0L;
  EXPECT_TRUE(std::isinf(static_cast<double>(after)));
  EXPECT_EQ(fegetexcept(), kCallerTraps);
}
