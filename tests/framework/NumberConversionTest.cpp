/*
 * Tests FloatToStr, StrToInt, StrToInt64 and StrToFloat with their Try variants, each given an
 * explicit TFormatSettings or falling back to the process-wide FormatSettings(). The tables pin
 * down the accepted text. Floats print in general form with at most 15 significant digits and an E
 * exponent. Integers may carry surrounding spaces, a sign and a $ or 0x hex prefix, and floats
 * accept only the given decimal separator. Failures raise EConvertError quoting the text, while
 * the Try variants return false.
 */
#include "framework/NumberConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The decimal separator is the only setting these tests fill.
const TFormatSettings kPoint{'.'};
const TFormatSettings kComma{','};

struct FloatCase {
  double value;
  const char* withPoint;
  const char* withComma;
};

TEST(FloatToStr, GeneralFormWithEitherSeparator) {
  // 123456789012345 (15 digits) stays plain while 1e15 (16 digits) becomes 1E15; at the small end
  // 0.0001 stays plain and 0.00001 becomes 1E-5. Exponents carry no plus sign or leading zeros,
  // and -0.0 prints without its sign.
  const FloatCase cases[] = {
      {300, "300", "300"},
      {8.5, "8.5", "8,5"},
      {-8.5, "-8.5", "-8,5"},
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {0.1, "0.1", "0,1"},
      {1.0 / 3.0, "0.333333333333333", "0,333333333333333"},
      {2.0 / 3.0, "0.666666666666667", "0,666666666666667"},  // rounded at 15 digits
      {123456789012345.0, "123456789012345", "123456789012345"},
      {1e15, "1E15", "1E15"},
      {1.5e20, "1.5E20", "1,5E20"},
      {0.0001, "0.0001", "0,0001"},
      {0.00001, "1E-5", "1E-5"},
      {-2.25e-7, "-2.25E-7", "-2,25E-7"},
      {1234.5678, "1234.5678", "1234,5678"},  // never a thousands separator
      {72.00000000000001, "72", "72"},        // beyond 15 digits it is noise
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(FloatToStr(c.value, kPoint), c.withPoint) << c.value;
    EXPECT_EQ(FloatToStr(c.value, kComma), c.withComma) << c.value;
  }
}

TEST(FloatToStr, NonFiniteValues) {
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN(), kPoint), "NAN");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity(), kPoint), "INF");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity(), kPoint), "-INF");
}

TEST(FloatToStr, UsesTheProcessSeparatorByDefault) {
  // The global separator is saved and put back so the change does not leak into other tests.
  const char saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(8.5), "8,5");
  EXPECT_DOUBLE_EQ(StrToFloat("8,5"), 8.5);
  FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(FloatToStr(8.5), "8.5");
  FormatSettings().DecimalSeparator = saved;
}

TEST(FloatToStr, RoundTripsThroughStrToFloat) {
  for (double value : {300.0, 8.5, 0.1, 1e-9, 6.02214076e23, -42.125, 96.0 / 25.4}) {
    for (const TFormatSettings& format : {kPoint, kComma}) {
      const double back = StrToFloat(FloatToStr(value, format), format);
      // The tolerance is relative, the value times 1e-14, because 15 printed digits do not always
      // give back the exact double.
      EXPECT_NEAR(back, value, std::fabs(value) * 1e-14) << FloatToStr(value, format);
    }
  }
}

struct IntCase {
  const char* text;
  bool valid;
  int value;
};

TEST(StrToInt, AcceptsWholeNumbersOnly) {
  // Both $ and 0x mark hex, so "$1F" is 31; 2147483647 and -2147483648 are accepted while
  // 2147483648 fails. A fraction, an exponent, a trailing letter or an inner space each make the
  // text invalid.
  const IntCase cases[] = {
      {"300", true, 300},
      {"-17", true, -17},
      {"+5", true, 5},
      {"  42 ", true, 42},
      {"$1F", true, 31},
      {"0x10", true, 16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"300.5", false, 0},
      {"300,5", false, 0},
      {"1e3", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
  };
  for (const IntCase& c : cases) {
    int value = -1;
    EXPECT_EQ(TryStrToInt(c.text, value), c.valid) << "'" << c.text << "'";
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      // The -1 set before the call shows that TryStrToInt wrote nothing on failure.
      EXPECT_EQ(value, -1) << "a failed parse must leave the target alone: " << c.text;
      EXPECT_THROW(StrToInt(c.text), EConvertError) << c.text;
    }
  }
}

TEST(StrToInt, ErrorNamesTheText) {
  try {
    StrToInt("300.5");
    FAIL() << "no EConvertError";
  } catch (const EConvertError& error) {
    // The message quotes the rejected text exactly.
    EXPECT_STREQ(error.what(), "'300.5' is not a valid integer value");
  }
}

TEST(StrToInt64, CoversTheFullRange) {
  // Both ends of the int64 range parse, and one past either end throws.
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64("-9223372036854775809"), EConvertError);
}

struct FloatParseCase {
  const char* text;
  char separator;
  bool valid;
  double value;
};

TEST(StrToFloat, HonoursTheDecimalSeparator) {
  // ".5" and "5." are valid, a lone "." and "1e" are not; grouping separators, "nan", hex and a
  // value beyond the double range all fail.
  const FloatParseCase cases[] = {
      {"300", '.', true, 300},    {"8.5", '.', true, 8.5},       {"8,5", ',', true, 8.5},
      {"8,5", '.', false, 0},  // a comma is not a separator here (and no thousands sign)
      {"8.5", ',', false, 0},     {" -0.25 ", '.', true, -0.25}, {"+1.5E3", '.', true, 1500},
      {"2e-2", '.', true, 0.02},  {".5", '.', true, 0.5},        {"5.", '.', true, 5},
      {"1,234.5", '.', false, 0}, {"abc", '.', false, 0},        {"", '.', false, 0},
      {".", '.', false, 0},       {"1e", '.', false, 0},         {"1e400", '.', false, 0},  // does not fit a double
      {"nan", '.', false, 0},     {"0x10", '.', false, 0},
  };
  for (const FloatParseCase& c : cases) {
    const TFormatSettings format{c.separator};
    double value = -1;
    EXPECT_EQ(TryStrToFloat(c.text, value, format), c.valid) << "'" << c.text << "' " << c.separator;
    if (c.valid) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    } else {
      // Only the throwing form is checked on failure; what TryStrToFloat leaves in value then is
      // not tested.
      EXPECT_THROW(StrToFloat(c.text, format), EConvertError) << c.text;
    }
  }
}

TEST(StrToFloat, ErrorNamesTheText) {
  try {
    StrToFloat("abc", kPoint);
    FAIL() << "no EConvertError";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'abc' is not a valid floating point value");
  }
}

}  // namespace
