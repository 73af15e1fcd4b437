/*
 * Tests the BMP decoder by building files with BuildBmp, decoding them from a read-only memory
 * stream through BmpDecodeStream, and checking the bitmap, the IO params, the optional alpha
 * bitmap, the abort flag and the progress reports. A refusal shows up as the abort flag, which the
 * progress record points at inside Decoded, while a short stream shows up as a thrown EReadError,
 * so tests check one or the other. Each case builds a fresh Decoded, because the decoder fills the
 * one it is given. The disk-backed test changes a process-wide block limit and sets it back to 0
 * right after decoding, so later tests see no limit.
 */
#include "formats/BmpReader.h"

#include "bitmap/Bitmap.h"
#include "bitmap/internal/AllocationLimit.h"
#include "formats/BmpBuilder.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>

namespace {

// Everything one decode leaves behind. aborting starts false and the decoder sets it when it
// refuses the input, and progress collects each reported percentage in call order.
struct Decoded {
  TOVBitmap bitmap;
  TIOParams params;
  std::unique_ptr<TOVBitmap> alpha;
  TAbortFlag aborting{false};
  std::vector<int> progress;
};

// Wires a progress record to d and forwards the flags to BmpDecodeStream in the order it takes
// them. The stream and the progress record live only for this call.
void Decode(const std::vector<std::uint8_t>& bytes, Decoded& d, bool noFileHeader = false, bool paramsOnly = false,
            bool ignoreAlpha = false) {
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  TProgressRec progress;
  progress.Aborting = &d.aborting;
  // Captures d by reference, so every report lands in d.progress, and a test can compare the whole
  // sequence.
  progress.fOnProgress = [&d](TObject*, int per) { d.progress.push_back(per); };
  BmpDecodeStream(stream, d.bitmap, 0, ignoreAlpha, d.alpha, noFileHeader, paramsOnly, progress, d.params);
}

// Reads pixel x of bitmap row y as a TRGB. It is meaningful only for ov24RGB bitmaps, which is why
// most callers assert the pixel format first.
TRGB Px(TOVBitmap& b, int x, int y) { return reinterpret_cast<TRGB*>(b.ScanLine(y))[x]; }

// 2 x 2, 24 bits: rows padded to 8 bytes.
std::vector<std::uint8_t> TwoByTwoPixels() {
  // Each row is two 3-byte pixels and two padding bytes. The tests expect the triples back
  // unchanged as TRGB values, so {1, 2, 3} in the file reads as TRGB{1, 2, 3}.
  return {1, 2, 3, 4,  5,  6,  0, 0,   // first file row
          7, 8, 9, 10, 11, 12, 0, 0};  // second file row
}

// The fixture adds nothing to LibraryTest. The tests only need its setup and teardown.
class BmpReader : public test_support::LibraryTest {
 protected:
};

TEST_F(BmpReader, BottomUpRowsFillFromTheBottomAndTopDownFromTheTop) {
  for (bool topDown : {false, true}) {
    BmpLayout layout;
    layout.height = topDown ? -2 : 2;
    layout.pixels = TwoByTwoPixels();
    Decoded d;
    Decode(BuildBmp(layout), d);
    ASSERT_FALSE(d.aborting) << topDown;
    ASSERT_EQ(d.bitmap.PixelFormat(), ov24RGB);
    // A height of 2 stores rows bottom-up, so file row 0 lands in bitmap row 1. A height of -2
    // stores them top-down, so file row 0 lands in row 0.
    const int firstFileRow = topDown ? 0 : 1;
    EXPECT_EQ(Px(d.bitmap, 0, firstFileRow), (TRGB{1, 2, 3})) << topDown;
    EXPECT_EQ(Px(d.bitmap, 1, firstFileRow), (TRGB{4, 5, 6})) << topDown;
    EXPECT_EQ(Px(d.bitmap, 0, 1 - firstFileRow), (TRGB{7, 8, 9})) << topDown;
    EXPECT_EQ(d.params.Width, 2);
    EXPECT_EQ(d.params.Height, 2);
    EXPECT_EQ(d.params.BitsPerSample, 8);
    EXPECT_EQ(d.params.SamplesPerPixel, 3);
  }
}

TEST_F(BmpReader, ResolutionFromPelsPerMeterWithTheDefaultForZero) {
  struct Case {
    std::int32_t ppm;
    // Dots per inch are pels per metre times 0.0254, rounded: 11811 gives 299.99, so 300. 3780
    // gives 96.01, 23622 gives 600, and 39 gives 0.99, so 1. Zero falls back to 300. The y value
    // stays at 3780, which shows that each axis is converted on its own.
    int dpi;
  } cases[] = {{11811, 300}, {0, 300}, {3780, 96}, {23622, 600}, {39, 1}};
  for (const Case& c : cases) {
    BmpLayout layout;
    layout.xPelsPerMeter = c.ppm;
    layout.yPelsPerMeter = 3780;
    layout.pixels = TwoByTwoPixels();
    Decoded d;
    Decode(BuildBmp(layout), d);
    EXPECT_EQ(d.params.DpiX(), c.dpi) << c.ppm;
    EXPECT_EQ(d.params.DpiY(), 96);
  }
}

TEST_F(BmpReader, OneBitWhiteBlackPaletteIsInvertedBlackWhiteIsCopied) {
  struct Case {
    std::vector<std::uint32_t> palette;
    std::uint8_t expectedFirstByte;
  } cases[] = {{{0xFFFFFF, 0x000000}, 0x5A}, {{0x000000, 0xFFFFFF}, 0xA5}, {{0xFF0000, 0x0000FF}, 0xA5}};
  for (const Case& c : cases) {
    BmpLayout layout;
    layout.width = 8;
    layout.height = 1;
    layout.bitCount = 1;
    layout.palette = c.palette;
    layout.pixels = {0xA5, 0, 0, 0};
    Decoded d;
    Decode(BuildBmp(layout), d);
    ASSERT_EQ(d.bitmap.PixelFormat(), ov1g);
    EXPECT_EQ(d.bitmap.ScanLine(0)[0], c.expectedFirstByte);
    EXPECT_EQ(d.params.BitsPerSample, 1);
  }
}

TEST_F(BmpReader, EightBitNativeKeepsIndexesAndPaletteOtherwiseColours) {
  for (bool native : {true, false}) {
    BmpLayout layout;
    layout.width = 3;
    layout.height = 1;
    layout.bitCount = 8;
    // colorsUsed limits the palette to 3 entries. A native decode still reports 256 palette
    // entries and keeps the raw indexes. A non-native decode expands each index to its colour, so
    // index 2 becomes 0x70 0x80 0x90. Both report a colour map of 3.
    layout.colorsUsed = 3;
    layout.palette = {0x102030, 0x405060, 0x708090};
    layout.pixels = {2, 0, 1, 0};
    Decoded d;
    d.params.NativePixelFormat = native;
    Decode(BuildBmp(layout), d);
    if (native) {
      ASSERT_EQ(d.bitmap.PixelFormat(), ov8p);
      EXPECT_EQ(d.bitmap.ScanLine(0)[0], 2);
      EXPECT_EQ(d.bitmap.GetPalette(2), MakeRGB(0x70, 0x80, 0x90));
      EXPECT_EQ(d.bitmap.PaletteUsed(), 256);
    } else {
      ASSERT_EQ(d.bitmap.PixelFormat(), ov24RGB);
      EXPECT_EQ(Px(d.bitmap, 0, 0), MakeRGB(0x70, 0x80, 0x90));
      EXPECT_EQ(Px(d.bitmap, 1, 0), MakeRGB(0x10, 0x20, 0x30));
    }
    EXPECT_EQ(d.params.ColorMapCount(), 3);
  }
}

TEST_F(BmpReader, FourBitHighNibbleFirstAndIndexesPastTheMapReadBlack) {
  BmpLayout layout;
  layout.width = 3;
  layout.height = 1;
  layout.bitCount = 4;
  layout.colorsUsed = 2;
  layout.palette = {0xFF0000, 0x00FF00};
  // Three 4-bit pixels take 2 bytes, padded to 4. The high nibble comes first, so 0x10 gives 1
  // then 0. Index 7 lies past the 2 used entries and must come out black. Palette values are
  // 0x00RRGGBB, so index 1 is green.
  layout.pixels = {0x10, 0x70, 0, 0};  // indexes 1, 0, 7
  Decoded d;
  Decode(BuildBmp(layout), d);
  ASSERT_EQ(d.bitmap.PixelFormat(), ov24RGB);
  EXPECT_EQ(Px(d.bitmap, 0, 0), MakeRGB(0, 255, 0));
  EXPECT_EQ(Px(d.bitmap, 1, 0), MakeRGB(255, 0, 0));
  EXPECT_EQ(Px(d.bitmap, 2, 0), MakeRGB(0, 0, 0));
}

TEST_F(BmpReader, HeaderSizesGiveTheirVersions) {
  struct Case {
    std::uint32_t headerSize;
    TIOBMPVersion version;
  } cases[] = {{12, ioBMP_BMOS2V1}, {40, ioBMP_BM3}, {64, ioBMP_BMOS2V2},
               {108, ioBMP_V4},     {124, ioBMP_V5}, {52, ioBMP_BM}};
  for (const Case& c : cases) {
    BmpLayout layout;
    layout.headerSize = c.headerSize;
    layout.pixels = TwoByTwoPixels();
    Decoded d;
    Decode(BuildBmp(layout), d);
    EXPECT_FALSE(d.aborting) << c.headerSize;
    EXPECT_EQ(d.params.BMP_Version, c.version) << c.headerSize;
    EXPECT_EQ(Px(d.bitmap, 1, 1), (TRGB{4, 5, 6})) << c.headerSize;
    if (c.headerSize == 12) {
      EXPECT_EQ(d.params.DpiX(), 300);  // no resolution in the core header
    }
  }
}

// Compression 0 at 16 bits means 5-5-5. The red field of 0x7C00 is 31, scaled to 31 << 3 = 0xF8.
// Under 5-6-5, green 63 becomes 63 << 2 = 0xFC. The low bits are not filled in, so white reads
// 0xF8 0xFC 0xF8. A red mask of all ones with zero green and blue masks gives grey from the high
// byte: 0xAB12 gives 0xAB.
TEST_F(BmpReader, SixteenBitDefaultAndBitfieldMasks) {
  struct Case {
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;
    std::uint16_t value;
    TRGB expected;
  } cases[] = {
      {0, {}, 0x7C00, MakeRGB(0xF8, 0, 0)},                              // 5-5-5 red
      {0, {}, 0x001F, MakeRGB(0, 0, 0xF8)},                              // 5-5-5 blue
      {3, {0xF800, 0x07E0, 0x001F}, 0x07E0, MakeRGB(0, 0xFC, 0)},        // 5-6-5 green
      {3, {0xF800, 0x07E0, 0x001F}, 0xFFFF, MakeRGB(0xF8, 0xFC, 0xF8)},  // 5-6-5 white
      {3, {0xFFFFFFFF, 0, 0}, 0xAB12, MakeRGB(0xAB, 0xAB, 0xAB)},        // grey levels
  };
  for (const Case& c : cases) {
    BmpLayout layout;
    layout.width = 1;
    layout.height = 1;
    layout.bitCount = 16;
    layout.compression = c.compression;
    layout.masks = c.masks;
    // The little-endian word followed by two padding bytes makes the 4-byte row.
    layout.pixels = {static_cast<std::uint8_t>(c.value), static_cast<std::uint8_t>(c.value >> 8), 0, 0};
    Decoded d;
    Decode(BuildBmp(layout), d);
    ASSERT_EQ(d.bitmap.PixelFormat(), ov24RGB);
    EXPECT_EQ(Px(d.bitmap, 0, 0), c.expected) << std::hex << c.value;
  }
}

// The 52- and 56-byte headers carry their masks at the end of the header; nothing follows it.
TEST_F(BmpReader, MasksInsideTheFiftyTwoAndFiftySixByteHeadersAreTheOnesUsed) {
  struct Case {
    std::uint32_t headerSize;
    std::uint16_t bitCount;
    std::vector<std::uint32_t> masks;
    std::vector<std::uint8_t> pixel;
    TRGB expected;
  } cases[] = {
      {52, 16, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0, 0}, MakeRGB(0, 0xFC, 0)},
      {56, 16, {0xF800, 0x07E0, 0x001F, 0}, {0x1F, 0x00, 0, 0}, MakeRGB(0, 0, 0xF8)},
      {56, 32, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, {0x80, 0x11, 0x22, 0x33}, MakeRGB(0x11, 0x22, 0x33)},
  };
  // A 52-byte header holds three masks and a 56-byte one holds four, alpha included. In the 32-bit
  // case the bytes read as 0x33221180, so red mask 0x0000FF00 gives 0x11, green gives 0x22 and
  // blue gives 0x33.
  for (const Case& c : cases) {
    BmpLayout layout;
    layout.headerSize = c.headerSize;
    layout.width = 1;
    layout.height = 1;
    layout.bitCount = c.bitCount;
    layout.compression = 3;
    layout.masks = c.masks;
    layout.pixels = c.pixel;
    Decoded d;
    Decode(BuildBmp(layout), d);
    ASSERT_FALSE(d.aborting) << c.headerSize;
    EXPECT_EQ(Px(d.bitmap, 0, 0), c.expected) << c.headerSize << " bytes, " << c.bitCount << " bits";
  }
}

// With NativePixelFormat set and a grey mask, the decoder keeps the whole 16-bit word 0xAB12 in an
// ov16g bitmap instead of reducing it to its high byte.
TEST_F(BmpReader, SixteenBitGreyNativeKeepsTheWords) {
  BmpLayout layout;
  layout.width = 1;
  layout.height = 1;
  layout.bitCount = 16;
  layout.compression = 3;
  layout.masks = {0xFFFFFFFF, 0, 0};
  layout.pixels = {0x12, 0xAB, 0, 0};
  Decoded d;
  d.params.NativePixelFormat = true;
  Decode(BuildBmp(layout), d);
  ASSERT_EQ(d.bitmap.PixelFormat(), ov16g);
  EXPECT_EQ(d.bitmap.Pixels_ov16g(0, 0), 0xAB12);
}

// Builds one row of 32-bit pixels with colour bytes 10, 20, 30 and the given alpha byte. A row of
// 4-byte pixels needs no padding.
std::vector<std::uint8_t> ThirtyTwoBit(std::vector<std::uint8_t> alphas) {
  BmpLayout layout;
  layout.width = static_cast<std::int32_t>(alphas.size());
  layout.height = 1;
  layout.bitCount = 32;
  for (std::uint8_t a : alphas) layout.pixels.insert(layout.pixels.end(), {10, 20, 30, a});
  return BuildBmp(layout);
}

// An alpha bitmap appears only when the alpha bytes differ. All 0 and all 255 both give none, {0,
// 128} gives the bytes 0 and 128, and ignoreAlpha suppresses the alpha bitmap even when the values
// differ.
TEST_F(BmpReader, ThirtyTwoBitAlphaMaskOnlyWhenItVaries) {
  {
    Decoded d;
    Decode(ThirtyTwoBit({0, 0}), d);
    EXPECT_EQ(d.alpha, nullptr) << "all zero alpha means no alpha";
    EXPECT_EQ(Px(d.bitmap, 0, 0), (TRGB{10, 20, 30}));
  }
  {
    Decoded d;
    Decode(ThirtyTwoBit({255, 255}), d);
    EXPECT_EQ(d.alpha, nullptr);
  }
  {
    Decoded d;
    Decode(ThirtyTwoBit({0, 128}), d);
    ASSERT_NE(d.alpha, nullptr);
    EXPECT_EQ(d.alpha->ScanLine(0)[0], 0);
    EXPECT_EQ(d.alpha->ScanLine(0)[1], 128);
  }
  {
    Decoded d;
    Decode(ThirtyTwoBit({0, 128}), d, false, false, /*ignoreAlpha=*/true);
    EXPECT_EQ(d.alpha, nullptr);
  }
}

TEST_F(BmpReader, DibWithoutFileHeaderAndThreeBitfieldMasks) {
  BmpLayout layout;
  layout.fileHeader = false;
  layout.width = 1;
  layout.height = 1;
  layout.bitCount = 32;
  layout.compression = 3;
  // The pixel reads little-endian as 0x33221100. The red mask takes byte 1 (0x11), green byte 2,
  // and blue byte 3. Without a file header, the data starts at the info header.
  layout.masks = {0x0000FF00, 0x00FF0000, 0xFF000000};  // a device's own order
  layout.pixels = {0, 0x11, 0x22, 0x33};
  Decoded d;
  Decode(BuildBmp(layout), d, /*noFileHeader=*/true);
  ASSERT_FALSE(d.aborting);
  EXPECT_EQ(Px(d.bitmap, 0, 0), MakeRGB(0x11, 0x22, 0x33));
}

TEST_F(BmpReader, Rle8RunsAbsoluteRunsDeltaAndEndOfBitmap) {
  BmpLayout layout;
  layout.width = 4;
  layout.height = 3;
  layout.bitCount = 8;
  layout.compression = 1;
  layout.colorsUsed = 4;
  layout.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  // Trace: the run fills x 0..2 of file row 0 (bitmap row 2). The end of line moves to file row 1.
  // The absolute run writes 2, 3, 1 and skips one pad byte to stay word-aligned, leaving x at 3.
  // The delta moves to x 4 of file row 2, at the row's end, so the run of 9 writes nothing. Pixels
  // that are never written read as index 0.
  layout.pixels = {3, 1,              // three of index 1
                   0, 0,              // end of line
                   0, 3, 2, 3, 1, 0,  // absolute: 2, 3, 1 (padded)
                   0, 2, 1, 1,        // delta: one right, one up
                   9, 2,              // a run past the row's end is clipped
                   0, 1};             // end of bitmap
  Decoded d;
  d.params.NativePixelFormat = true;
  Decode(BuildBmp(layout), d);
  ASSERT_FALSE(d.aborting);
  ASSERT_EQ(d.bitmap.PixelFormat(), ov8p);
  auto row = [&](int y) { return std::vector<std::uint8_t>(d.bitmap.ScanLine(y), d.bitmap.ScanLine(y) + 4); };
  EXPECT_EQ(row(2), (std::vector<std::uint8_t>{1, 1, 1, 0}));  // file row 0 is the bottom
  EXPECT_EQ(row(1), (std::vector<std::uint8_t>{2, 3, 1, 0}));
  EXPECT_EQ(row(0), (std::vector<std::uint8_t>{0, 0, 0, 0}));  // the clipped run wrote nothing
  EXPECT_EQ(d.params.BMP_Compression, ioBMP_RLE);
}

TEST_F(BmpReader, Rle8DeltaMovesAcrossRows) {
  BmpLayout layout;
  layout.width = 4;
  layout.height = 3;
  layout.bitCount = 8;
  layout.compression = 1;
  layout.colorsUsed = 4;
  layout.palette = {0, 1, 2, 3};
  // The delta moves from (0, 0) to x 2 of file row 1. With 3 rows stored bottom-up, file row 1 is
  // bitmap row 1.
  layout.pixels = {0, 2, 2, 1,  // delta: two right, one row on
                   2, 3,        // two of index 3 at x 2..3 of file row 1
                   0, 1};
  Decoded d;
  d.params.NativePixelFormat = true;
  Decode(BuildBmp(layout), d);
  const std::uint8_t* fileRow1 = d.bitmap.ScanLine(1);
  EXPECT_EQ(fileRow1[1], 0);
  EXPECT_EQ(fileRow1[2], 3);
  EXPECT_EQ(fileRow1[3], 3);
}

TEST_F(BmpReader, Rle4AlternatesNibbles) {
  BmpLayout layout;
  layout.width = 7;
  layout.height = 1;
  layout.bitCount = 4;
  layout.compression = 2;
  layout.colorsUsed = 3;
  layout.palette = {0, 1, 2};
  // A run alternates the byte's high and low nibbles, so 3 of 0x12 gives 1, 2, 1. The absolute run
  // reads 3 nibbles from 0x21 0x20 and ignores the last nibble. Decoding stops at x 6, so x 6
  // stays 0, and a native 4-bit image reports 16 palette entries.
  layout.pixels = {3, 0x12,              // 1, 2, 1
                   0, 3,    0x21, 0x20,  // absolute: 2, 1, 2 (two bytes, already 16-bit)
                   0, 1};
  Decoded d;
  d.params.NativePixelFormat = true;
  Decode(BuildBmp(layout), d);
  ASSERT_EQ(d.bitmap.PixelFormat(), ov8p);
  const std::uint8_t* r = d.bitmap.ScanLine(0);
  EXPECT_EQ((std::vector<std::uint8_t>(r, r + 7)), (std::vector<std::uint8_t>{1, 2, 1, 2, 1, 2, 0}));
  EXPECT_EQ(d.bitmap.PaletteUsed(), 16);
}

// A run-length image may claim only as many pixels as its data can describe: runs of 255 for
// two bytes, a row for an end of line, 255 x 255 for a delta. A 1.1 KB file claiming
// 16384 x 16384 once made the reader fill 800 MB and report success.
TEST_F(BmpReader, RunLengthClaimsBeyondWhatTheDataDescribesAreRefused) {
  // Repeats code the given number of times and always ends with an end-of-bitmap code.
  auto repeat = [](std::vector<std::uint8_t> code, int times) {
    std::vector<std::uint8_t> data;
    for (int i = 0; i < times; ++i) data.insert(data.end(), code.begin(), code.end());
    data.insert(data.end(), {0, 1});  // end of bitmap
    return data;
  };
  struct Case {
    const char* name;
    std::int32_t width, height;
    std::vector<std::uint8_t> data;
    bool refused;
  } cases[] = {
      {"1.1 KB of runs claiming 16384 x 16384", 16384, 16384, repeat({255, 1}, 550), true},
      {"two bytes claiming 4000 x 4000", 4000, 4000, repeat({}, 0), true},
      {"an end of line for every row of a blank page", 2000, 1500, repeat({0, 0}, 1500), false},
      {"deltas of 255 x 255 down a narrow strip", 255, 2040, repeat({0, 2, 0, 255}, 8), false},
      {"runs filling every row", 510, 40, repeat({255, 1, 255, 1, 0, 0}, 40), false},
  };
  for (const Case& c : cases) {
    BmpLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.bitCount = 8;
    layout.compression = 1;
    layout.colorsUsed = 2;
    layout.palette = {0x000000, 0xFFFFFF};
    layout.pixels = c.data;
    Decoded d;
    d.params.NativePixelFormat = true;
    Decode(BuildBmp(layout), d);
    EXPECT_EQ(d.aborting, c.refused) << c.name;
    EXPECT_EQ(d.bitmap.IsEmpty(), c.refused) << c.name << ": nothing is allocated for a refused claim";
  }
}

// A run-length file cut short (its data ends before the end of the bitmap, and the stream
// holds less than the header promised) is a stream read error, not a picture with a black
// rest; the same data complete with all it promised loads.
TEST_F(BmpReader, TruncatedRunLengthDataIsAStreamReadError) {
  BmpLayout layout;
  layout.width = 4;
  layout.height = 3;
  layout.bitCount = 8;
  layout.compression = 1;
  layout.colorsUsed = 2;
  layout.palette = {0x000000, 0xFFFFFF};
  // Three rows of a 4-pixel run, each with an end of line, and the last ends the bitmap. Cutting
  // 2, 6 or 9 bytes keeps the header's file size but removes data the decoder still needs.
  layout.pixels = {4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 1};
  const std::vector<std::uint8_t> whole = BuildBmp(layout);
  {
    Decoded d;
    EXPECT_NO_THROW(Decode(whole, d));
    EXPECT_FALSE(d.aborting);
  }
  for (std::size_t cut : {2u, 6u, 9u}) {
    const std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
    Decoded d;
    EXPECT_THROW(Decode(truncated, d), EReadError) << cut << " bytes cut";
  }
}

// A disk-backed image brings each row into a buffer of its own; when none can be had the row
// is nullptr, and decoding must end as a failure instead of writing through it.
TEST_F(BmpReader, RowsADiskBackedImageCannotHandOutEndTheDecodingAsAFailure) {
  struct Case {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::vector<std::uint8_t> pixels;
  } cases[] = {
      {"24 bits", 24, 0, std::vector<std::uint8_t>(16, 7)}, {"8 bits", 8, 0, std::vector<std::uint8_t>(8, 1)},
      {"16 bits", 16, 0, std::vector<std::uint8_t>(8, 1)},  {"32 bits", 32, 0, std::vector<std::uint8_t>(16, 1)},
      {"run-length", 8, 1, {2, 1, 0, 0, 2, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    BmpLayout layout;
    layout.bitCount = c.bitCount;
    layout.compression = c.compression;
    if (c.bitCount == 8) {
      layout.colorsUsed = 2;
      layout.palette = {0x000000, 0xFFFFFF};
    }
    layout.pixels = c.pixels;
    Decoded d;
    // The row buffers are taken from the disk store, and a limit of 1 leaves none for any row. The
    // limit is set back to 0 at once so that later cases and tests can allocate again.
    d.bitmap.SetMinFileSize(0);    // every row lives in the disk store
    OVSetBlockLimitForTesting(1);  // and no row buffer can be had
    Decode(BuildBmp(layout), d);
    OVSetBlockLimitForTesting(0);
    EXPECT_EQ(d.bitmap.Location(), ovFile) << c.name;
    EXPECT_TRUE(d.aborting) << c.name;
  }
}

TEST_F(BmpReader, ParamsOnlyLeavesTheImageAlone) {
  BmpLayout layout;
  layout.width = 7;
  layout.height = 5;
  // 7 pixels of 3 bytes make 21 bytes, padded to 24, for each of 5 rows. A params-only decode must
  // fill the sizes and leave the bitmap empty.
  layout.pixels.assign(5 * 24, 0);
  Decoded d;
  Decode(BuildBmp(layout), d, false, /*paramsOnly=*/true);
  EXPECT_TRUE(d.bitmap.IsEmpty());
  EXPECT_EQ(d.params.Width, 7);
  EXPECT_EQ(d.params.Height, 5);
  EXPECT_EQ(d.params.BitsPerSample, 8);
  EXPECT_EQ(d.params.SamplesPerPixel, 3);
}

TEST_F(BmpReader, ProgressRisesOncePerChangeAndAbortStopsDecoding) {
  BmpLayout layout;
  layout.width = 1;
  layout.height = 4;
  layout.pixels.assign(4 * 4, 7);
  Decoded d;
  Decode(BuildBmp(layout), d);
  // Each row of the 1 x 4 image reports one percentage before it is read: 0, 25, 50 and 75, and no
  // 100.
  EXPECT_EQ(d.progress, (std::vector<int>{0, 25, 50, 75}));

  Decoded aborted;
  std::vector<std::uint8_t> bytes = BuildBmp(layout);
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  TProgressRec progress;
  progress.Aborting = &aborted.aborting;
  int calls = 0;
  progress.fOnProgress = [&](TObject*, int) {
    if (++calls == 2) aborted.aborting = true;
  };
  BmpDecodeStream(stream, aborted.bitmap, 0, true, aborted.alpha, false, false, progress, aborted.params);
  EXPECT_EQ(calls, 2);
  // The second report sets the abort flag, so only row 0 was read. 14 + 40 + 4 is the file header,
  // the info header and one 4-byte row.
  EXPECT_EQ(stream.Position(), 14 + 40 + 4) << "stops after the rows already done";
}

TEST_F(BmpReader, NotABitmapSetsTheAbortFlag) {
  std::vector<std::uint8_t> bytes = BuildBmp(BmpLayout{});
  // Changing the first byte of the file signature is enough for the decoder to refuse the file and
  // allocate nothing.
  bytes[0] = 'X';
  Decoded d;
  Decode(bytes, d);
  EXPECT_TRUE(d.aborting);
  EXPECT_TRUE(d.bitmap.IsEmpty());
}

// Headers that lie must end with the abort flag or a read error, never outside a buffer.
TEST_F(BmpReader, LyingHeadersEndWithAbortOrReadError) {
  struct Case {
    const char* name;
    BmpLayout layout;
  };
  // The cases cover a short row; sizes too large to allocate; a negative width; a height of
  // INT32_MIN, which has no positive int32; 200 palette entries (800 bytes) past the file; a pixel
  // offset past the stream; and 60000 x 60000 from a lone end-of-bitmap.
  std::vector<Case> cases;
  {
    BmpLayout s;
    s.pixels = {1, 2, 3};  // truncated rows
    cases.push_back({"truncated pixels", s});
  }
  {
    BmpLayout s;
    s.width = 0x7FFFFFFF;
    s.height = 0x7FFFFFFF;
    cases.push_back({"absurd dimensions", s});
  }
  {
    BmpLayout s;
    s.width = -5;
    cases.push_back({"negative width", s});
  }
  {
    BmpLayout s;
    s.height = INT32_MIN;
    cases.push_back({"most negative height", s});
  }
  {
    BmpLayout s;
    s.bitCount = 8;
    s.colorsUsed = 200;  // a palette longer than the file
    cases.push_back({"palette past the end", s});
  }
  {
    BmpLayout s;
    s.pixelOffsetOverride = 0x7FFFFF00;
    s.pixels = TwoByTwoPixels();
    cases.push_back({"pixel offset past the end", s});
  }
  {
    BmpLayout s;
    s.width = 60000;
    s.height = 60000;
    s.bitCount = 8;
    s.compression = 1;
    s.pixels = {0, 1};
    cases.push_back({"huge run-length image from two bytes", s});
  }
  {
    BmpLayout s;
    s.bitCount = 8;
    s.compression = 1;
    s.fileSizeOverride = 0x7FFFFFFF;  // a data size far beyond the stream
    s.colorsUsed = 2;
    s.palette = {0x000000, 0xFFFFFF};
    s.pixels = {255, 1, 255, 1};
    cases.push_back({"run-length size past the stream", s});
  }
  for (const Case& c : cases) {
    Decoded d;
    bool readError = false;
    try {
      Decode(BuildBmp(c.layout), d);
    } catch (const EReadError&) {
      readError = true;
    }
    // Even with a size field far beyond the stream and no end-of-bitmap code, this case must
    // decode. The white runs fill bottom row 1, giving byte 255 after non-native expansion.
    if (std::string(c.name) == "run-length size past the stream") {
      EXPECT_FALSE(readError || d.aborting) << c.name << ": the stream's own bytes are decoded";
      EXPECT_EQ(d.bitmap.ScanLine(1)[0], 255) << c.name;  // runs of white on the bottom row
      continue;
    }
    EXPECT_TRUE(readError || d.aborting) << c.name;
  }
}

}  // namespace
