/*
 * Checks Variant's kinds and conversions. An empty value reads as 0 and "". Reals round half away
 * from zero when made integers, and booleans print as "True". Text and reals follow the decimal
 * separator in FormatSettings, arrays keep their elements, and conversions that cannot succeed
 * raise EConvertError.
 */
#include "framework/NumberConversion.h"
#include "framework/Variant.h"

#include <gtest/gtest.h>

namespace {

TEST(Variant, KindsAndConversions) {
  const Variant empty, flag(true), whole(7), real(7.5), text("x");
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.ToInteger(), 0);
  EXPECT_EQ(empty.ToString(), "");
  EXPECT_TRUE(flag.IsBool());
  EXPECT_TRUE(whole.IsInteger());
  EXPECT_TRUE(real.IsFloat());
  EXPECT_TRUE(text.IsString());
  EXPECT_FALSE(text.IsInteger());

  EXPECT_EQ(Variant(2.5).ToInteger(), 3);  // half away from zero
  EXPECT_EQ(Variant(-2.5).ToInteger(), -3);
  EXPECT_EQ(Variant("300").ToInteger(), 300);
  EXPECT_DOUBLE_EQ(Variant(std::int64_t{4}).ToFloat(), 4.0);
  EXPECT_TRUE(Variant(std::int64_t{2}).ToBool());
  EXPECT_EQ(Variant(true).ToString(), "True");
  EXPECT_EQ(Variant(std::int64_t{-12}).ToString(), "-12");
}

TEST(Variant, TextAndRealsFollowTheNumberFormat) {
  // The separator is global state shared with other tests, so it is saved and put back. The EXPECT
  // checks between do not return early, so the restore always runs.
  const char saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(Variant(8.5).ToString(), "8,5");
  EXPECT_DOUBLE_EQ(Variant("8,5").ToFloat(), 8.5);
  FormatSettings().DecimalSeparator = saved;
}

TEST(Variant, BadConversionsRaise) {
  EXPECT_THROW(Variant("300.5").ToInteger(), EConvertError);
  EXPECT_THROW(Variant("abc").ToFloat(), EConvertError);
  // 1e300 is far past any integer range, so the conversion must raise rather than wrap.
  EXPECT_THROW(Variant(1e300).ToInteger(), EConvertError);
}

TEST(Variant, ArraysKeepTheirElementsAndRefuseScalarConversion) {
  const Variant bytes(Variant::Array{Variant(1), Variant(255)});
  ASSERT_TRUE(bytes.IsArray());
  ASSERT_NE(bytes.AsArray(), nullptr);
  EXPECT_EQ(*bytes.AsArray(), (Variant::Array{Variant(1), Variant(255)}));
  EXPECT_EQ(Variant(7).AsArray(), nullptr);
  EXPECT_THROW(bytes.ToInteger(), EConvertError);
  EXPECT_THROW(bytes.ToString(), EConvertError);
}

}  // namespace
