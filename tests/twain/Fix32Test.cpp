/*
 * Checks the conversion between doubles and TW_FIX32, a signed whole part plus an unsigned
 * fraction in 65536ths, in both directions. The parameterised cases pin exact Whole and Frac
 * pairs: negative numbers borrow from the whole part, half a step rounds away from zero, and
 * values past either end of the range, NaN and infinity all come out as zero. The second test
 * checks that a round trip stays within one step.
 */
#include "twain/engine/TwainCapability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One conversion and the parts it must give. The value is Whole + Frac/65536, so -0.25 is -1 +
// 0xC000/65536 = -1 + 0.75.
struct Fix32Case {
  double value;
  TW_INT16 whole;
  TW_UINT16 frac;
};

class DoubleToFix32Test : public ::testing::TestWithParam<Fix32Case> {};

TEST_P(DoubleToFix32Test, GivesWholeAndFraction) {
  const Fix32Case& c = GetParam();
  const TW_FIX32 fix = DoubleToFix32(c.value);
  EXPECT_EQ(fix.Whole, c.whole) << c.value;
  EXPECT_EQ(fix.Frac, c.frac) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Values, DoubleToFix32Test,
                         ::testing::Values(Fix32Case{-1.5, -2, 0x8000}, Fix32Case{1.25, 1, 0x4000}, Fix32Case{0, 0, 0},
                                           Fix32Case{300, 300, 0}, Fix32Case{-0.25, -1, 0xC000},
                                           Fix32Case{1.0 / 131072.0, 0, 1},        // half a step rounds away from zero
                                           Fix32Case{-32768, -32768, 0},           // the lowest whole value
                                           Fix32Case{32767.99999, 32767, 0xFFFF},  // rounds to the highest value
                                           Fix32Case{32768, 0, 0},                 // overflow
                                           Fix32Case{-40000, 0, 0}, Fix32Case{1e300, 0, 0},
                                           Fix32Case{std::numeric_limits<double>::quiet_NaN(), 0, 0},
                                           Fix32Case{std::numeric_limits<double>::infinity(), 0, 0}),
                         [](const ::testing::TestParamInfo<Fix32Case>& info) {
                           // Names each case by its index, because a printed double such as -1.5
                           // or nan cannot form a test name.
                           return "Case" + std::to_string(info.index);
                         });

TEST(Fix32, ConvertsBackToTheSameNumber) {
  for (double v : {-1.5, 1.25, 0.0, 2.2, -300.75, 1200.0}) {
    // The tolerance is one fraction step, because 2.2 has no exact TW_FIX32 form.
    EXPECT_NEAR(Fix32ToDouble(DoubleToFix32(v)), v, 1.0 / 65536.0) << v;
  }
  EXPECT_EQ(Fix32ToDouble(TW_FIX32{-2, 0x8000}), -1.5);
}

}  // namespace
