// The translation of unified scan parameters into TWAIN and WIA values.
#include "acquire/UnifiedValueMapping.h"

#include <gtest/gtest.h>

using namespace acquiremap;

namespace {

// The rule looks only at the last entry of the offered depth list. {1, 8, 24} ends in 24, so
// depths count per pixel. {24, 8} ends in 8, so they do not. An empty list gives false.
TEST(UnifiedValueMapping, BitDepthCountsPerPixelOnlyWhenTheLastDepthIs24Or48) {
  EXPECT_TRUE(TwainBitDepthPerPixel({1, 8, 24}));
  EXPECT_TRUE(TwainBitDepthPerPixel({8, 48}));
  EXPECT_FALSE(TwainBitDepthPerPixel({1, 8, 16}));
  EXPECT_FALSE(TwainBitDepthPerPixel({24, 8}));  // only the last entry counts
  EXPECT_FALSE(TwainBitDepthPerPixel({}));
}

// The same TWAIN type and depth can read differently under the two rules. 2/24 is full colour per
// pixel but ovapOther otherwise, and 2/8 is the reverse. Pixel type 5 and a 4-bit grey read as
// ovapOther under either rule.
TEST(UnifiedValueMapping, TwainPixelTypesReadAndWrittenUnderBothBitDepthRules) {
  const struct {
    int pixelType, bitDepth;
    bool perPixel;
    TOVAcquirePixelType expected;
  } reads[] = {
      {0, 1, false, ovapMonochrome},     {0, 8, true, ovapMonochrome},   {1, 8, false, ovap8BitGrayScale},
      {1, 16, true, ovap16BitGrayScale}, {1, 4, false, ovapOther},       {2, 8, false, ovapFullColor},
      {2, 24, true, ovapFullColor},      {2, 24, false, ovapOther},      {2, 8, true, ovapOther},
      {2, 16, false, ovapFullColor16},   {2, 48, true, ovapFullColor16}, {5, 8, false, ovapOther},
  };
  // The three inputs go into the failure message, so a failing row can be told apart from the
  // others sharing this one loop.
  for (const auto& r : reads)
    EXPECT_EQ(TwainPixelTypeOf(r.pixelType, r.bitDepth, r.perPixel), r.expected)
        << r.pixelType << "/" << r.bitDepth << "/" << r.perPixel;

  // With per-pixel depths, colour is written as three times the channel depth: 24 for full colour,
  // 48 for 16-bit colour. Monochrome is expected to write a bit depth of -1, and ovapOther writes
  // nothing.
  const struct {
    TOVAcquirePixelType type;
    bool perPixel;
    bool writes;
    int pixelType, bitDepth;
  } writes[] = {
      {ovapMonochrome, false, true, 0, -1},     {ovap8BitGrayScale, true, true, 1, 8},
      {ovap16BitGrayScale, false, true, 1, 16}, {ovapFullColor, false, true, 2, 8},
      {ovapFullColor, true, true, 2, 24},       {ovapFullColor16, false, true, 2, 16},
      {ovapFullColor16, true, true, 2, 48},     {ovapOther, false, false, 0, -1},
  };
  for (const auto& w : writes) {
    const TwainPixelSetting setting = TwainPixelSettingFor(w.type, w.perPixel);
    EXPECT_EQ(setting.writes, w.writes) << int(w.type);
    // Where nothing is written, the setting's pixelType and bitDepth are left unchecked, so their
    // values there are not part of the contract.
    if (!w.writes) continue;
    EXPECT_EQ(setting.pixelType, w.pixelType) << int(w.type);
    EXPECT_EQ(setting.bitDepth, w.bitDepth) << int(w.type);
  }
}

// Each row is checked both ways, read from bits and channels and written back from the type.
// Single-channel types expect intent 2 and three-channel types intent 1.
TEST(UnifiedValueMapping, WiaPixelTypesFromChannelsAndBits) {
  const struct {
    int bits, channels;
    TOVAcquirePixelType type;
    int intent;
  } table[] = {
      {1, 1, ovapMonochrome, 2}, {8, 1, ovap8BitGrayScale, 2}, {16, 1, ovap16BitGrayScale, 2},
      {8, 3, ovapFullColor, 1},  {16, 3, ovapFullColor16, 1},
  };
  for (const auto& t : table) {
    EXPECT_EQ(WiaPixelTypeOf(t.bits, t.channels), t.type);
    const WiaPixelSetting setting = WiaPixelSettingFor(t.type);
    EXPECT_TRUE(setting.writes);
    EXPECT_EQ(setting.bitsPerChannel, t.bits);
    EXPECT_EQ(setting.channelsPerPixel, t.channels);
    EXPECT_EQ(setting.intent, t.intent);
  }
  // Combinations outside the table, such as 1-bit three-channel or 8-bit four-channel, read as
  // ovapOther, and writing ovapOther sets nothing.
  EXPECT_EQ(WiaPixelTypeOf(1, 3), ovapOther);
  EXPECT_EQ(WiaPixelTypeOf(8, 4), ovapOther);
  EXPECT_FALSE(WiaPixelSettingFor(ovapOther).writes);
}

// Negative degrees read as their positive counterparts: -90 gives 270 CW and -270 gives 90 CW.
// 180.7 still reads as 180 CW, while 45 and a full 360 read as no rotation.
TEST(UnifiedValueMapping, RotationTables) {
  const struct {
    double degrees;
    TOVAcquireRotation rotation;
  } twain[] = {{0, ovarNone},    {90, ovar90CW},    {-270, ovar90CW},   {270, ovar270CW}, {-90, ovar270CW},
               {180, ovar180CW}, {-180, ovar180CW}, {180.7, ovar180CW}, {45, ovarNone},   {360, ovarNone}};
  for (const auto& t : twain) EXPECT_EQ(TwainRotationOf(t.degrees), t.rotation) << t.degrees;
  const struct {
    TOVAcquireRotation rotation;
    int twainDegrees, wiaValue;
  } writes[] = {{ovarNone, 0, 0}, {ovar90CW, 90, 3}, {ovar180CW, 180, 2}, {ovar270CW, 270, 1}};
  // WIA numbers the quarter turns the other way round from their degrees: 90 CW is 3 and 270 CW is
  // 1, with 180 at 2. Each written value must read back to the same rotation in both APIs.
  for (const auto& w : writes) {
    EXPECT_EQ(TwainRotationDegrees(w.rotation), w.twainDegrees);
    EXPECT_EQ(WiaRotationValue(w.rotation), w.wiaValue);
    EXPECT_EQ(WiaRotationOf(w.wiaValue), w.rotation);
    EXPECT_EQ(TwainRotationOf(w.twainDegrees), w.rotation);
  }
  // A WIA value outside the four known ones falls back to no rotation.
  EXPECT_EQ(WiaRotationOf(7), ovarNone);
}

// TWAIN and WIA swap the numbers for landscape and Rotate90 (3/1 against 1/3) but agree on
// portrait (0) and Rotate180 (2). Unknown values such as 9 or -1 read as portrait.
TEST(UnifiedValueMapping, OrientationTables) {
  const struct {
    TOVAcquireOrientation orientation;
    int twainValue, wiaValue;
  } table[] = {{ovaoPortrait, 0, 0}, {ovaoLandscape, 3, 1}, {ovaoRotate90, 1, 3}, {ovaoRotate180, 2, 2}};
  for (const auto& t : table) {
    EXPECT_EQ(TwainOrientationValue(t.orientation), t.twainValue);
    EXPECT_EQ(TwainOrientationOf(t.twainValue), t.orientation);
    EXPECT_EQ(WiaOrientationValue(t.orientation), t.wiaValue);
    EXPECT_EQ(WiaOrientationOf(t.wiaValue), t.orientation);
  }
  EXPECT_EQ(TwainOrientationOf(9), ovaoPortrait);
  EXPECT_EQ(WiaOrientationOf(-1), ovaoPortrait);
}

// Only bits 1 and 2 push each other out. Setting 1 on 2 gives 1, clearing 1 from 1 gives 2. Bits 4
// and 512 are set or cleared alone: 3 with 512 becomes 515 and back to 3.
TEST(UnifiedValueMapping, FeederAndFlatbedBitsExcludeEachOther) {
  const struct {
    std::int32_t value, bit;
    bool on;
    std::int32_t expected;
  } cases[] = {
      {2, 1, true, 1},                            // feeder on: flatbed off
      {1, 1, false, 2},                           // feeder off: flatbed on
      {1, 4, true, 5},                            // duplex on keeps the feeder
      {5, 4, false, 1},     {3, 512, true, 515},  // other bits leave the flatbed alone
      {515, 512, false, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(WithDocumentHandlingBit(c.value, c.bit, c.on), c.expected);
  // HasBits needs every requested bit: 5 holds 4, but 6 also needs bit 2, which 5 lacks.
  EXPECT_TRUE(HasBits(5, 4));
  EXPECT_FALSE(HasBits(5, 6));
}

TEST(UnifiedValueMapping, WiaFrameIsPositionsFromTheCornerAndMarginsToTheFarEdges) {
  // Resolution 100, bed 8.5 inches (850 pixels), position 100, extent 600.
  EXPECT_DOUBLE_EQ(WiaFrameStartInches(100, 100), 1.0);
  // The margin is what lies past the frame's far edge: (850 - 100 - 600) / 100 = 1.5 inches.
  EXPECT_DOUBLE_EQ(WiaFrameMarginInches(850, 100, 600, 100), 1.5);
  // Writing back what was read gives the same pixels.
  EXPECT_EQ(WiaFrameStartPixels(1.0, 100), 100);
  // Reversing the margin: 850 - 100 - 1.5 × 100 = 600 pixels, the extent that was read.
  EXPECT_EQ(WiaFrameExtentPixels(850, 100, 1.5, 100), 600);
  // Truncation, not rounding.
  EXPECT_EQ(WiaFrameStartPixels(1.999, 100), 199);
  // 850 - 100 - 155.5 = 594.5, which drops its fraction to 594 instead of rounding to 595.
  EXPECT_EQ(WiaFrameExtentPixels(850, 100, 1.555, 100), 594);
  // A resolution of 0 reads as 0 instead of dividing by it.
  EXPECT_EQ(WiaFrameStartInches(100, 0), 0);
  // A margin at resolution 0 is likewise 0 whatever the bed, position and extent.
  EXPECT_EQ(WiaFrameMarginInches(850, 100, 600, 0), 0);
  // Values beyond 32 bits saturate.
  EXPECT_EQ(WiaFrameStartPixels(1e12, 1e3), 2147483647);
}

}  // namespace
