// Pixel format conversion, the generic pixel accessor, Fill and CheckFormat.
#include <cmath>
#include <cstring>

#include "BitmapTestSupport.h"
#include "bitmap/convert/ColorSpaces.h"
#include "bitmap/convert/PixelConversion.h"
#include "bitmap/convert/Quantizer.h"

namespace {

using ConversionTest = BitmapTest;

// Each of the three destination formats is checked twice, once for a memory image and once for a
// file-store image. The expected values show that the 8-bit, 16-bit and float targets each weigh
// the channels by their own coefficients. For ov32f the sum comes to 117.65 / 255, about 0.4614.
TEST_F(ConversionTest, ColourToGreyUsesTheFormulaOfTheDestination) {
  struct Case {
    TOVPixelFormat to;
    double expected;
  } cases[] = {
      {ov8g, 117},     // (200×21 + 100×71 + 50×8) div 100
      {ov16g, 30184},  // (200×54484 + 100×183241 + 50×19275) div 1000
      {ov32f, (200 * 0.2126 + 100 * 0.7152 + 50 * 0.0722) / 255},
  };
  for (const auto& c : cases) {
    for (TOVLocation where : {ovMemory, ovFile}) {
      TOVBitmap image;
      AllocateIn(where, image, 3, 2, ov24RGB);
      // Fill takes a packed colour as a double. The low byte is red, as the 0x0000FF case in
      // FillSetsEveryPixelAndFull shows.
      image.Fill(static_cast<double>(RGBToColor(MakeRGB(200, 100, 50))));
      image.SetPixelFormat(c.to);
      ASSERT_EQ(image.PixelFormat(), c.to);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
          double actual = 0;
          if (c.to == ov8g) actual = image.Pixels_ov8(x, y);
          if (c.to == ov16g) actual = image.Pixels_ov16g(x, y);
          if (c.to == ov32f) actual = image.Pixels_ov32f(x, y);
          // The 1e-6 tolerance makes the integer formats match exactly and lets ov32f differ only
          // by floating rounding.
          EXPECT_NEAR(actual, c.expected, 1e-6) << int(c.to);
        }
      }
    }
  }
}

// The loops cover every green and blue value and every third red value, about 5.6 million pixels.
// For example, white gives (255×21 + 255×71 + 255×8) / 100 = 255.
TEST_F(ConversionTest, RowKernelMatchesTheIntegerFormulaForEveryColour) {
  // The vectorised kernel replaces the division by a multiply and shift; check it exactly.
  std::vector<std::uint8_t> row(256 * 3);
  std::vector<std::uint8_t> out(256);
  // The check in the first loop expects the default-constructed coefficients to be 21, 71 and 8.
  const TOVGrayCoefficients k;
  for (int r = 0; r < 256; r += 3) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        // Each pixel is stored blue, green, red, so column b carries blue value b while green and
        // red stay fixed for the whole row.
        row[static_cast<std::size_t>(3 * b)] = static_cast<std::uint8_t>(b);
        row[static_cast<std::size_t>(3 * b + 1)] = static_cast<std::uint8_t>(g);
        row[static_cast<std::size_t>(3 * b + 2)] = static_cast<std::uint8_t>(r);
      }
      OVConvertRowRGB24ToGray8(row.data(), out.data(), 256, k);
      for (int b = 0; b < 256; ++b)
        ASSERT_EQ(out[static_cast<std::size_t>(b)], (r * 21 + g * 71 + b * 8) / 100) << r << "," << g << "," << b;
    }
  }
  // Coefficients from the settings, including sums above 100 (clamped) and beyond the fast path.
  const TOVGrayCoefficients odd[] = {{30, 59, 11}, {100, 100, 100}, {200, 200, 0}};
  for (const auto& c : odd) {
    for (int v = 0; v < 256; ++v) {
      // The bytes are blue = v, green = 255 − v and red = v/2, so the three channels vary in
      // different directions.
      const std::uint8_t px[3] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                                  static_cast<std::uint8_t>(v / 2)};
      std::uint8_t grey = 0;
      OVConvertRowRGB24ToGray8(px, &grey, 1, c);
      EXPECT_EQ(grey, std::min(255, (px[2] * c.red + px[1] * c.green + px[0] * c.blue) / 100));
    }
  }
}

// The red-blue swap works five pixels at a time with a tail: every width around those steps
// swaps every pixel and writes nothing past the row.
TEST_F(ConversionTest, RedBlueSwapCoversEveryPixelAndStaysInTheRow) {
  // Widths 0 to 40 cover several multiples of five and every remainder. Width 0 checks that an
  // empty row writes nothing.
  for (int width = 0; width <= 40; ++width) {
    SCOPED_TRACE(width);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    // Each byte is i×7+1, so neighbouring bytes differ and a swapped or skipped channel shows up
    // as a mismatch.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The output has 16 extra bytes filled with 0xEE. Any of them changed means the swap wrote
    // past the row.
    std::vector<std::uint8_t> out(row.size() + 16, 0xEE);
    OVSwapRedBlue24(row.data(), out.data(), width);
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(out[3 * x], row[3 * x + 2]);
      EXPECT_EQ(out[3 * x + 1], row[3 * x + 1]);
      EXPECT_EQ(out[3 * x + 2], row[3 * x]);
    }
    for (std::size_t i = row.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the row at " << i;
  }
}

// Each case writes one colour to every pixel of a 4 × 3 image, converts it and reads it back as
// RGB. For ov16g, 30184 >> 8 = 117.
TEST_F(ConversionTest, KnownValuesAcrossFormats) {
  struct Case {
    TOVPixelFormat from, to;
    TRGB source;
    TRGB expected;  // read back through Pixels
  } cases[] = {
      {ov24RGB, ov48RGB, MakeRGB(200, 100, 50), MakeRGB(200, 100, 50)},
      {ov24RGB, ov32RGB, MakeRGB(1, 2, 3), MakeRGB(1, 2, 3)},
      {ov24RGB, ov8g, MakeRGB(200, 100, 50), MakeRGB(117, 117, 117)},
      {ov24RGB, ov16g, MakeRGB(200, 100, 50), MakeRGB(117, 117, 117)},  // high byte of 30184
      {ov24RGB, ov1g, MakeRGB(10, 10, 10), MakeRGB(255, 255, 255)},     // the mean itself is white
      {ov8g, ov24RGB, MakeRGB(77, 77, 77), MakeRGB(77, 77, 77)},
      {ov16g, ov48RGB, MakeRGB(90, 90, 90), MakeRGB(90, 90, 90)},
      // The plain CMYK rule rounds down twice: m = 100 × 255 div 200 = 127, 127 × 200 div 255 = 99.
      {ov24RGB, ovCMYK, MakeRGB(200, 100, 50), MakeRGB(200, 99, 49)},
      {ov8g, ovCMYK, MakeRGB(64, 64, 64), MakeRGB(64, 64, 64)},        // routed through ov24RGB
      {ov32RGB, ov8g, MakeRGB(200, 100, 50), MakeRGB(117, 117, 117)},  // routed through ov24RGB
      {ov48RGB, ov8p, MakeRGB(10, 20, 30), MakeRGB(10, 20, 30)},       // routed, exact colours kept
  };
  for (const auto& c : cases) {
    TOVBitmap image;
    AllocateInMemory(image, 4, 3, c.from);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) image.SetPixels(x, y, c.source);
    image.SetPixelFormat(c.to);
    ASSERT_EQ(image.PixelFormat(), c.to);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(image.Pixels(x, y), c.expected) << int(c.from) << "->" << int(c.to) << " at " << x << "," << y;
  }
}

// The source is 4 × 4 and the destination 4 × 3. The test expects CopyAndConvertFormat to leave
// the destination's fill value of 7 in place.
TEST_F(ConversionTest, ConversionNeedsEqualSizes) {
  TOVBitmap source, dest;
  AllocateInMemory(source, 4, 4, ov24RGB);
  source.Fill(0xFFFFFF);
  AllocateInMemory(dest, 4, 3, ov8g);
  dest.Fill(7);
  dest.CopyAndConvertFormat(source);
  EXPECT_EQ(dest.Pixels_ov8(3, 2), 7);
}

TEST_F(ConversionTest, BilevelCopyBetweenAlignmentsReadsOnlyTheSourceRow) {
  // A file row holds exactly its RowLen bytes: a longer destination row must not read past it.
  TOVBitmap source, dest;
  // The alignment is set before Allocate. It gives the file image 2 bytes per row for 9 one-bit
  // pixels, against the 4 bytes of the memory destination.
  source.SetBitAlignment(8);
  AllocateOnDisk(source, 9, 3, ov1g);
  ASSERT_EQ(source.RowLen(), 2);
  source.Fill(0);
  // Pixel 8 is the only bit in the last byte of its source row, and (0, 2) is in the first byte of
  // the last row, which marks both ends of the copied range.
  source.SetPixels_ov1g(8, 1, true);
  source.SetPixels_ov1g(0, 2, true);
  AllocateInMemory(dest, 9, 3, ov1g);
  ASSERT_EQ(dest.RowLen(), 4);
  // The destination starts all ones, so any bit the copy fails to clear breaks the expectation
  // below.
  dest.Fill(1);
  dest.CopyAndConvertFormat(source);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(dest.Pixels_ov1g(x, y), (x == 8 && y == 1) || (x == 0 && y == 2)) << x << "," << y;
}

TEST_F(ConversionTest, BilevelToPaletteUsesBlackAndWhiteEntries) {
  TOVBitmap image;
  AllocateInMemory(image, 9, 2, ov1g);
  image.Fill(0);
  image.SetPixels_ov1g(3, 0, true);
  image.SetPixels_ov1g(8, 1, true);
  // The test expects set bits to become palette index 1 (white) and clear bits index 0 (black).
  // Column 8 checks the second byte of each row.
  image.SetPixelFormat(ov8p);
  EXPECT_EQ(image.GetPalette(0), MakeRGB(0, 0, 0));
  EXPECT_EQ(image.GetPalette(1), MakeRGB(255, 255, 255));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(image.Pixels_ov8(x, y), (x == 3 && y == 0) || (x == 8 && y == 1) ? 1 : 0);
}

TEST_F(ConversionTest, GreyStretchMapsTheRangeAndIsConsumed) {
  TOVBitmap image;
  AllocateInMemory(image, 5, 1, ov16g);
  const std::uint16_t samples[] = {0, 1000, 1500, 2000, 65535};
  for (int x = 0; x < 5; ++x) image.SetPixels_ov16g(x, 0, samples[x]);
  // These values map 1000 to 0 and 2000 to 255. For example 1500 gives (1500 − 1000) × 255 / 1000
  // = 127.5, read back as 127. Samples outside the range clamp to 0 or 255.
  image.SetBlackValue(1000);
  image.SetWhiteValue(2000);
  image.SetPixelFormat(ov24RGB);
  const std::uint8_t expected[] = {0, 0, 127, 255, 255};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(image.Pixels(x, 0), MakeRGB(expected[x], expected[x], expected[x])) << x;
  // After the conversion both stretch values read back as 0, so the next conversion does not apply
  // them again.
  EXPECT_EQ(image.BlackValue(), 0);
  EXPECT_EQ(image.WhiteValue(), 0);
}

TEST_F(ConversionTest, OrderedDitherOfMidGreyWhitensExactlyTheLowMatrixEntries) {
  TOVBitmap image;
  AllocateInMemory(image, 16, 16, ov8g);
  image.Fill(128);
  image.SetDefaultDitherMethod(ovOrdered);
  image.SetPixelFormat(ov1g);
  int white = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The matrix is indexed with x selecting the block of eight and y the entry within it, each
      // taken modulo 8. A pixel is expected white where its entry is below 32.
      const bool expected = kOrderedDitherMatrix[static_cast<std::size_t>((x % 8) * 8 + y % 8)] < 32;
      EXPECT_EQ(image.Pixels_ov1g(x, y), expected) << x << "," << y;
      white += image.Pixels_ov1g(x, y);
    }
  }
  EXPECT_EQ(white, 128);  // half of every 8 × 8 block
}

TEST_F(ConversionTest, ThresholdSplitsAtTheGreyOfTheMeanColour) {
  TOVBitmap image;
  AllocateInMemory(image, 4, 1, ov8g);
  // Each level is grey, so the grey of the mean colour is 60: 10 and 20 fall below it and turn
  // black, while 100 and 110 turn white.
  const std::uint8_t levels[] = {10, 20, 100, 110};  // mean 60
  for (int x = 0; x < 4; ++x) image.SetPixels_ov8(x, 0, levels[x]);
  image.SetPixelFormat(ov1g);  // ovThreshold is the default
  EXPECT_FALSE(image.Pixels_ov1g(0, 0));
  EXPECT_FALSE(image.Pixels_ov1g(1, 0));
  EXPECT_TRUE(image.Pixels_ov1g(2, 0));
  EXPECT_TRUE(image.Pixels_ov1g(3, 0));
}

// A 64 × 64 image has 4096 pixels. The white share must be within 0.02 of level / 255, so level
// 128 allows about 2056 ± 82 white pixels.
TEST_F(ConversionTest, ErrorDiffusionKeepsTheBrightnessOfFlatGreys) {
  for (int level : {32, 128, 192}) {
    TOVBitmap image;
    AllocateInMemory(image, 64, 64, ov8g);
    image.Fill(level);
    image.SetDefaultDitherMethod(ovDithering);
    image.SetPixelFormat(ov1g);
    int white = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) white += image.Pixels_ov1g(x, y);
    EXPECT_NEAR(white / 4096.0, level / 255.0, 0.02) << level;
  }
}

// Each row gives the current format, the allowed set, whether conversion is permitted, the
// expected result and the format afterwards.
TEST_F(ConversionTest, CheckFormatFollowsThePreferenceTable) {
  struct Case {
    TOVPixelFormat current;
    TOVPixelFormatSet allowed;
    bool autoConvert;
    bool result;
    TOVPixelFormat after;
  } cases[] = {
      {ov1g, {ov8g, ov24RGB}, true, true, ov8g},
      {ovCMYK, {ov8g, ov24RGB}, true, true, ov24RGB},
      {ov1g, {ov8g, ov24RGB}, false, false, ov1g},
      {ov24RGB, {}, false, true, ov24RGB},
      {ov24RGB, {ov24RGB}, false, true, ov24RGB},
      {ov16g, {ov48RGB, ov8g}, true, true, ov8g},
      {ov24RGB, {ov16g, ov8g}, true, true, ov16g},
      // No candidate of the row: the highest allowed ordinal wins.
      {ov1g, {ov8p}, true, true, ov8p},
      {ov8g, {ov1g, ov8p}, true, true, ov8p},
  };
  for (const auto& c : cases) {
    TOVBitmap image;
    AllocateInMemory(image, 3, 3, c.current);
    EXPECT_EQ(image.CheckFormat(c.allowed, c.autoConvert), c.result) << int(c.current);
    EXPECT_EQ(image.PixelFormat(), c.after) << int(c.current);
  }
}

TEST_F(ConversionTest, PlainCmykRule) {
  // The settings come fresh for each test, so the profile setting is switched off here without
  // affecting other tests.
  OVGlobalSettings().SetUseCMYKProfile(false);
  TOVBitmap image;
  AllocateInMemory(image, 2, 1, ovCMYK);
  // Black stores 255 in the first three fields and 0 in the fourth.
  image.SetPixels(0, 0, MakeRGB(0, 0, 0));
  EXPECT_EQ(image.Pixels_ovCMYK(0, 0), (TCMYK{255, 255, 255, 0}));
  image.SetPixels_ovCMYK(1, 0, TCMYK{255, 255, 255, 128});
  // Reading back computes 255 × 128 / 255 = 128 for each channel.
  EXPECT_EQ(image.Pixels(1, 0), MakeRGB(128, 128, 128));
  // The largest channel, 200, goes into the fourth field. The others are scaled by 255 / 200 and
  // rounded down: 100 gives 127, 50 gives 63 and 200 gives 255.
  image.SetPixels(1, 0, MakeRGB(100, 50, 200));
  EXPECT_EQ(image.Pixels_ovCMYK(1, 0), (TCMYK{127, 63, 255, 200}));
}

// L is stored scaled so that 100 becomes 255. For red, 53.24 × 2.55 = 135.8, stored as 136; for
// blue, 32.30 × 2.55 = 82.4, stored as 82.
TEST_F(ConversionTest, CieLabMatchesReferenceValuesAndRoundTrips) {
  struct Case {
    TRGB rgb;
    int l, a, b;  // stored: l scaled to 255, a and b signed
  } cases[] = {
      {MakeRGB(255, 255, 255), 255, 0, 0},
      {MakeRGB(0, 0, 0), 0, 0, 0},
      {MakeRGB(255, 0, 0), 136, 80, 67},   // L 53.24 a 80.09 b 67.20
      {MakeRGB(0, 0, 255), 82, 79, -108},  // L 32.30 a 79.19 b −107.86
  };
  for (const auto& c : cases) {
    const TCIELab lab = OVRGBToCIELab(c.rgb);
    EXPECT_EQ(lab.l, c.l);
    EXPECT_EQ(lab.a, c.a);
    EXPECT_EQ(lab.b, c.b);
    // Converting back to RGB must return each channel within 3 of the original.
    const TRGB back = OVCIELabToRGB(lab);
    EXPECT_NEAR(back.r, c.rgb.r, 3);
    EXPECT_NEAR(back.g, c.rgb.g, 3);
    EXPECT_NEAR(back.b, c.rgb.b, 3);
  }
}

// The colour is written to pixel (1, 1) of a 2 × 2 image in each format and read back as RGB. The
// grey formats return the 8-bit grey of the colour, 117.
TEST_F(ConversionTest, PixelsReadAndWriteEveryFormat) {
  const TRGB colour = MakeRGB(200, 100, 50);
  struct Case {
    TOVPixelFormat format;
    TRGB readBack;
  } cases[] = {
      {ov1g, MakeRGB(255, 255, 255)},
      {ov8g, MakeRGB(117, 117, 117)},
      {ov16g, MakeRGB(117, 117, 117)},
      {ov24RGB, colour},
      {ov32f, MakeRGB(117, 117, 117)},
      {ov48RGB, colour},
      {ov32RGB, colour},
      {ovCMYK, MakeRGB(200, 99, 49)},
  };
  for (const auto& c : cases) {
    TOVBitmap image;
    AllocateInMemory(image, 2, 2, c.format);
    image.SetPixels(1, 1, colour);
    EXPECT_EQ(image.Pixels(1, 1), c.readBack) << int(c.format);
  }
  // An image that was never allocated reads as black.
  TOVBitmap empty;
  EXPECT_EQ(empty.Pixels(0, 0), MakeRGB(0, 0, 0));
}

TEST_F(ConversionTest, FillSetsEveryPixelAndFull) {
  struct Case {
    TOVPixelFormat format;
    double value;
    bool full;
    TRGB readBack;
  } cases[] = {
      {ov8g, 255, true, MakeRGB(255, 255, 255)},         {ov8g, 254, false, MakeRGB(254, 254, 254)},
      {ov24RGB, 16777215, true, MakeRGB(255, 255, 255)}, {ov24RGB, 0x0000FF, false, MakeRGB(255, 0, 0)},
      {ov1g, 1, true, MakeRGB(255, 255, 255)},           {ov1g, 0, false, MakeRGB(0, 0, 0)},
      {ov16g, 65535, true, MakeRGB(255, 255, 255)},      {ov32f, 1.0, true, MakeRGB(255, 255, 255)},
      {ov48RGB, 0x00FF00, false, MakeRGB(0, 255, 0)},
  };
  // Both locations are tested. For every format and value, Full is expected to be true only when
  // the fill value is the format's maximum (255, 0xFFFFFF, 1, 65535 or 1.0).
  for (TOVLocation where : {ovMemory, ovFile}) {
    for (const auto& c : cases) {
      TOVBitmap image;
      AllocateIn(where, image, 3, 2, c.format);
      image.Fill(c.value);
      EXPECT_EQ(image.Full(), c.full) << int(c.format) << " " << c.value;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image.Pixels(x, y), c.readBack);
      // After Fill the image is expected to be in read-write access in both memory and file store.
      EXPECT_EQ(image.Access(), kReadWriteAccess);
    }
  }
}

TEST_F(ConversionTest, FillResolvesSystemColours) {
  TOVBitmap image;
  AllocateInMemory(image, 2, 1, ov24RGB);
  // clBtnFace is a system colour that Fill is expected to resolve to 0xF0F0F0. Since that is not
  // the maximum, the image is not Full.
  image.Fill(static_cast<double>(clBtnFace));
  EXPECT_EQ(image.Pixels(1, 0), MakeRGB(0xF0, 0xF0, 0xF0));
  EXPECT_FALSE(image.Full());
}

TEST_F(ConversionTest, FillOf32RgbTakesAlphaFromTheColourHighByte) {
  TOVBitmap image;
  AllocateInMemory(image, 2, 1, ov32RGB);
  // The high byte 0x80 becomes the alpha channel, and the three low bytes give white.
  image.Fill(static_cast<double>(0x80FFFFFFu));
  EXPECT_EQ(image.Pixels_ov32RGB(1, 0), (TRGBA{255, 255, 255, 0x80}));
}

TEST_F(ConversionTest, QuantiserKeepsFewColoursExactlyAndReducesMany) {
  TOVBitmap few;
  AllocateInMemory(few, 4, 1, ov24RGB);
  const TRGB colours[] = {MakeRGB(255, 0, 0), MakeRGB(0, 255, 0), MakeRGB(0, 0, 255), MakeRGB(255, 0, 0)};
  for (int x = 0; x < 4; ++x) few.SetPixels(x, 0, colours[x]);
  // The image has three distinct colours, so the palette conversion must keep each one exactly.
  few.SetPixelFormat(ov8p);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(few.Pixels(x, 0), colours[x]);

  TOVBitmap many;
  AllocateInMemory(many, 64, 64, ov24RGB);
  PaintPattern(many);
  // The pattern gives a distinct colour at nearly every pixel. The quantiser must produce a map of
  // 8 to 16 entries, and every index looked up must be below 16.
  TOVQuantizer quantizer(many, 16);
  EXPECT_FALSE(quantizer.IsGray());
  EXPECT_LE(quantizer.ColorMap().size(), 16u);
  EXPECT_GE(quantizer.ColorMap().size(), 8u);
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 64; x += 5) EXPECT_LT(quantizer.GetRGBIndex(PatternColor(x, y)), 16);

  TOVBitmap grey;
  AllocateInMemory(grey, 2, 1, ov8g);
  // A grey source gives a grey ramp with entry 3 equal to 192. A colour of 200 is closest to that
  // entry.
  TOVQuantizer ramp(grey, 4);
  EXPECT_TRUE(ramp.IsGray());
  ASSERT_EQ(ramp.ColorMap().size(), 4u);
  EXPECT_EQ(ramp.ColorMap()[3], MakeRGB(192, 192, 192));
  EXPECT_EQ(ramp.GetRGBIndex(MakeRGB(200, 200, 200)), 3);
}

}  // namespace
