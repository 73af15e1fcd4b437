// Import and export of packed DIBs, and the memory DIB.
#include <cstring>

#include "BitmapTestSupport.h"
#include "DibTestSupport.h"
#include "bitmap/dib/Dib.h"
#include "bitmap/dib/DibBitmap.h"
#include "framework/OVException.h"
#include "platform/GlobalMemory.h"

namespace {

using DibTest = BitmapTest;

int Import(TOVBitmap& image, const std::vector<std::uint8_t>& dib) {
  return image.CopyFromDIB(dib.data(), dib.size(), nullptr, 0);
}

// A positive height means the rows are stored bottom-up, so the first row supplied (bytes 1 to 9)
// lands at y = 1 and the second at y = 0. Three 24-bit pixels take 9 bytes, and each row is padded
// with zeros to 12 so that it is a multiple of 4.
TEST_F(DibTest, TwentyFourBitRowsArriveBottomUp) {
  auto dib = DibBuilder(3, 2, 24).Row({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}).Row({9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0});
  TOVBitmap image;
  ASSERT_EQ(Import(image, dib.bytes), 24);
  EXPECT_EQ(image.PixelFormat(), ov24RGB);
  // The bytes in each pixel run blue, green, red, so the first pixel's bytes 1, 2, 3 read back as
  // MakeRGB(3, 2, 1).
  EXPECT_EQ(image.Pixels(0, 1), MakeRGB(3, 2, 1));
  EXPECT_EQ(image.Pixels(2, 1), MakeRGB(9, 8, 7));
  EXPECT_EQ(image.Pixels(0, 0), MakeRGB(9, 9, 9));
}

// A height of −2 marks a top-down DIB. Height() still reports 2, and the first row supplied stays
// at y = 0. Each one-pixel row is 3 bytes padded to 4.
TEST_F(DibTest, TopDownDibsKeepTheirFirstRowOnTop) {
  auto dib = DibBuilder(1, -2, 24).Row({1, 2, 3, 0}).Row({4, 5, 6, 0});
  TOVBitmap image;
  ASSERT_EQ(Import(image, dib.bytes), 24);
  ASSERT_EQ(image.Height(), 2);
  EXPECT_EQ(image.Pixels(0, 0), MakeRGB(3, 2, 1));
  EXPECT_EQ(image.Pixels(0, 1), MakeRGB(6, 5, 4));
}

// In ov1g, true stands for white. The stored bit 0 takes the colour of table entry 0, so a white
// first entry turns stored 0 into true and a black first entry turns it into false.
TEST_F(DibTest, BilevelImportInvertsWhenTheFirstEntryIsWhite) {
  struct Case {
    bool whiteFirst;
    bool storedZeroReadsWhite;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    DibBuilder dib(8, 1, 1);
    if (c.whiteFirst) {
      dib.Entry(255, 255, 255).Entry(0, 0, 0);
    } else {
      dib.Entry(0, 0, 0).Entry(255, 255, 255);
    }
    // The byte 0x0F is 0000 1111, read from the most significant bit. Pixels 0 to 3 use entry 0
    // and pixels 4 to 7 use entry 1. The one-byte row is padded to four bytes.
    dib.Row({0x0F, 0, 0, 0});
    TOVBitmap image;
    ASSERT_EQ(Import(image, dib.bytes), 1);
    ASSERT_EQ(image.PixelFormat(), ov1g);
    EXPECT_EQ(image.Pixels_ov1g(0, 0), c.storedZeroReadsWhite);
    EXPECT_EQ(image.Pixels_ov1g(7, 0), !c.storedZeroReadsWhite);
  }
}

// Entry i is blue i, green 2i, red 3i. Five 4-bit pixels need 3 bytes, high nibble first, and the
// row is padded to 4. The nibbles 1 to 5 select entries 1 to 5, while the trailing F lies past the
// width and must not show up.
TEST_F(DibTest, FourBitRowsYieldEveryPixelOfAnOddWidth) {
  DibBuilder dib(5, 1, 4);
  for (int i = 0; i < 16; ++i)
    dib.Entry(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 2), static_cast<std::uint8_t>(i * 3));
  dib.Row({0x12, 0x34, 0x5F, 0});
  TOVBitmap image;
  ASSERT_EQ(Import(image, dib.bytes), 4);
  // Pixel x holds index x + 1, so pixel 4 expects red 15, green 10 and blue 5.
  for (int x = 0; x < 5; ++x) {
    const int i = x + 1;
    EXPECT_EQ(image.Pixels(x, 0), MakeRGB(std::uint8_t(i * 3), std::uint8_t(i * 2), std::uint8_t(i))) << x;
  }
}

// ColorsUsed(2) limits the table to two entries. Indices 2 and 255 point past it and come out
// black, rather than being read from the bytes that follow the table.
TEST_F(DibTest, EightBitIndicesPastTheColourTableReadAsBlack) {
  // Two entries declared, but the pixels point far past them.
  auto dib = DibBuilder(4, 1, 8).ColorsUsed(2).Entry(10, 20, 30).Entry(40, 50, 60).Row({0, 1, 2, 255});
  TOVBitmap image;
  ASSERT_EQ(Import(image, dib.bytes), 8);
  EXPECT_EQ(image.Pixels(0, 0), MakeRGB(30, 20, 10));
  EXPECT_EQ(image.Pixels(1, 0), MakeRGB(60, 50, 40));
  EXPECT_EQ(image.Pixels(2, 0), MakeRGB(0, 0, 0));
  EXPECT_EQ(image.Pixels(3, 0), MakeRGB(0, 0, 0));
}

TEST_F(DibTest, SixteenBitPixelsExpandByTheirMasks) {
  // Without BI_BITFIELDS a 16-bit DIB is 5-5-5, stored little-endian. In 0x7FFF all three 5-bit
  // fields are 31, and 31 shifted left by 3 is 248, so the low bits are left zero rather than
  // filled. 0x7C00 is red alone. Two pixels fill 4 bytes, so the row has no padding.
  auto rgb555 = DibBuilder(2, 1, 16).Row({0xFF, 0x7F, 0x00, 0x7C});  // 0x7FFF, 0x7C00
  TOVBitmap a;
  ASSERT_EQ(Import(a, rgb555.bytes), 16);
  EXPECT_EQ(a.Pixels(0, 0), MakeRGB(248, 248, 248));
  EXPECT_EQ(a.Pixels(1, 0), MakeRGB(248, 0, 0));

  // With BI_BITFIELDS, three masks (red, green, blue) follow the header before the rows. In 5-6-5,
  // 0xFFFF gives 31 << 3 = 248 for red and blue and 63 << 2 = 252 for green, and 0x07E0 is green
  // alone.
  auto rgb565 = DibBuilder(2, 1, 16, BI_BITFIELDS).Mask(0xF800).Mask(0x07E0).Mask(0x001F).Row({0xFF, 0xFF, 0xE0, 0x07});
  TOVBitmap b;
  ASSERT_EQ(Import(b, rgb565.bytes), 16);
  EXPECT_EQ(b.Pixels(0, 0), MakeRGB(248, 252, 248));
  EXPECT_EQ(b.Pixels(1, 0), MakeRGB(0, 252, 0));
}

// An uncompressed 32-bit pixel is blue, green, red and an ignored fourth byte.
TEST_F(DibTest, ThirtyTwoBitRowsDropTheFourthByte) {
  auto plain = DibBuilder(1, 1, 32).Row({1, 2, 3, 4});
  TOVBitmap a;
  ASSERT_EQ(Import(a, plain.bytes), 32);
  EXPECT_EQ(a.Pixels(0, 0), MakeRGB(3, 2, 1));
  // The bytes 5, 6, 7, 8 form the little-endian word 0x08070605. The red mask 0xFF0000 picks 7,
  // green picks 6 and blue picks 5, and the top byte 8 is dropped.
  auto masked = DibBuilder(1, 1, 32, BI_BITFIELDS).Mask(0xFF0000).Mask(0xFF00).Mask(0xFF).Row({5, 6, 7, 8});
  TOVBitmap b;
  ASSERT_EQ(Import(b, masked.bytes), 32);
  EXPECT_EQ(b.Pixels(0, 0), MakeRGB(7, 6, 5));
}

TEST_F(DibTest, CompressedRowsAreNeverReadAsRawRows) {
  // Run-length and unknown compressions: the image is allocated and keeps its fresh content.
  const std::uint32_t compressions[] = {BI_RLE8, BI_RLE4, 7};
  for (std::uint32_t compression : compressions) {
    auto dib = DibBuilder(2, 2, 32, compression).Row({1, 2, 3, 4, 5, 6, 7, 8}).Row({1, 2, 3, 4, 5, 6, 7, 8});
    TOVBitmap image;
    // The image is pre-filled with a known colour so that any decoding of the rows would show. The
    // DIB is also 2×2, so the image keeps its pixels.
    AllocateInMemory(image, 2, 2, ov24RGB);
    image.Fill(0x00ABCDEF);
    // The import still returns the header's bit count, even though it decodes no rows.
    EXPECT_EQ(Import(image, dib.bytes), 32);
    ASSERT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Pixels(1, 1), ColorToRGB(0x00ABCDEF)) << compression;  // same shape: pixels kept
  }
}

// 11811 pixels per metre × 0.0254 metres per inch ≈ 300 dpi. The vertical value 0 leaves the
// preset 72 in place. Parameters are enabled and seeded before the import so both effects can be
// seen.
TEST_F(DibTest, ResolutionComesFromPelsPerMeterWhenParametersAreEnabled) {
  TOVBitmap image;
  image.SetParamsEnabled(true);
  image.Params()->SetDpiY(72);
  auto dib = DibBuilder(1, 1, 24).PelsPerMeter(11811, 0).Row({0, 0, 0, 0});
  ASSERT_EQ(Import(image, dib.bytes), 24);
  EXPECT_EQ(image.Params()->DpiX(), 300);
  EXPECT_EQ(image.Params()->DpiY(), 72);
}

TEST_F(DibTest, LyingHeadersFailWithoutReadingPastTheBlock) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  // 39 bytes is one short of the 40-byte header.
  cases.push_back({"short block", std::vector<std::uint8_t>(39, 0)});
  {
    // A 4×4 24-bit image needs 12 bytes per row, 48 in all, but only 3 row bytes follow the
    // header.
    auto d = DibBuilder(4, 4, 24).Row({1, 2, 3});
    cases.push_back({"rows cut short", d.bytes});
  }
  {
    auto d = DibBuilder(1, 1, 24).Row({0, 0, 0, 0});
    // Offset 0 is the header size field, and 4000 lies far beyond this 44-byte block.
    d.Set32(0, 4000);
    cases.push_back({"header larger than the block", d.bytes});
  }
  {
    // 100000 entries at 4 bytes each would need 400000 bytes.
    auto d = DibBuilder(1, 1, 8).ColorsUsed(100000).Row({0, 0, 0, 0});
    cases.push_back({"colour table count beyond reason", d.bytes});
  }
  {
    // 200 entries need 800 bytes, but only 4 bytes follow the header.
    auto d = DibBuilder(1, 1, 8).ColorsUsed(200).Row({0, 0, 0, 0});
    cases.push_back({"colour table past the block", d.bytes});
  }
  {
    // No masks are appended, so the 12 bytes that BI_BITFIELDS requires after the header are
    // absent.
    auto d = DibBuilder(1, 1, 16, BI_BITFIELDS);
    cases.push_back({"masks past the block", d.bytes});
  }
  {
    // 0x7FFFFFFF pixels at 3 bytes each gives a row length that does not fit in 32 bits.
    auto d = DibBuilder(0x7FFFFFFF, 1, 24).Row({0, 0, 0, 0});
    cases.push_back({"width overflowing the row length", d.bytes});
  }
  {
    // INT32_MIN has no positive counterpart in a 32-bit int, so negating it for a top-down height
    // cannot yield a row count.
    auto d = DibBuilder(1, INT32_MIN, 24).Row({0, 0, 0, 0});
    cases.push_back({"height without a magnitude", d.bytes});
  }
  {
    auto d = DibBuilder(-5, 1, 24).Row({0, 0, 0, 0});
    cases.push_back({"negative width", d.bytes});
  }
  {
    // Not decoded, but a 1024 × 67 million image from a few bytes would only exhaust memory or disk.
    auto d = DibBuilder(1024, 0x04000001, 8, BI_RLE8).Row({0, 1});
    // The height 0x04000001 is 67108865 rows.
    cases.push_back({"run-length size no data could describe", d.bytes});
  }
  for (const auto& c : cases) {
    // A tight heap copy, so that AddressSanitizer sees any read past the end.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[c.bytes.size()]);
    std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
    TOVBitmap image;
    // Each target is pre-allocated at 2×2 so that its shape can be compared after the failed
    // import.
    AllocateInMemory(image, 2, 2, ov8g);
    EXPECT_EQ(image.CopyFromDIB(block.get(), c.bytes.size(), nullptr, 0), 0) << c.what;
    EXPECT_EQ(image.Width(), 2) << c.what << ": a failed import changes nothing";
  }
}

// This form locks the global block itself to read it and leaves the block allocated. The handle is
// still valid afterwards, and GlobalFree returns null for it. A null handle imports nothing and
// returns 0.
TEST_F(DibTest, HandleImportLocksAndLeavesTheHandleToTheCaller) {
  auto dib = DibBuilder(3, 2, 24).Row({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}).Row({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  void* handle = platform::GlobalAlloc(platform::GHND, dib.bytes.size());
  std::memcpy(platform::GlobalLock(handle), dib.bytes.data(), dib.bytes.size());
  platform::GlobalUnlock(handle);
  TOVBitmap image;
  EXPECT_EQ(image.CopyFromDIB(handle), 24);
  // Pixel (1, 1) is in the bottom image row, which is the first row stored. Its second pixel's
  // bytes 4, 5, 6 read back as (6, 5, 4).
  EXPECT_EQ(image.Pixels(1, 1), MakeRGB(6, 5, 4));
  EXPECT_TRUE(platform::IsGlobalHandle(handle));
  EXPECT_EQ(platform::GlobalFree(handle), nullptr);
  EXPECT_EQ(image.CopyFromDIB(nullptr), 0);
}

// This overload takes the header and a separate pixel pointer with no sizes. Each row is 6 bytes
// padded to 8, and the first 8 bytes form the bottom row, y = 1.
TEST_F(DibTest, HeaderAndSeparatePixelsForm) {
  DibBuilder header(2, 2, 24);
  const std::uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  TOVBitmap image;
  ASSERT_EQ(image.CopyFromDIB(header.bytes.data(), pixels), 24);
  // (1, 0) is in the second stored row, and its second pixel holds bytes 10, 11, 12.
  EXPECT_EQ(image.Pixels(1, 0), MakeRGB(12, 11, 10));
  EXPECT_EQ(image.Pixels(0, 1), MakeRGB(3, 2, 1));
}

TEST_F(DibTest, YuvVideoFramesConvert) {
  // A 2 × 2 frame, all pixels mid grey (Y 126, U = V = 128), in several published layouts.
  struct Case {
    std::uint32_t fourcc;
    std::vector<std::uint8_t> data;
  } cases[] = {
      {OVFourCC('Y', 'U', 'Y', '2'), {126, 128, 126, 128, 126, 128, 126, 128}},
      {OVFourCC('U', 'Y', 'V', 'Y'), {128, 126, 128, 126, 128, 126, 128, 126}},
      {OVFourCC('I', '4', '2', '0'), {126, 126, 126, 126, 128, 128}},
      {OVFourCC('Y', 'V', '1', '2'), {126, 126, 126, 126, 128, 128}},
      {OVFourCC('I', 'Y', 'U', '2'), {128, 126, 128, 128, 126, 128, 128, 126, 128, 128, 126, 128}},
  };
  for (const auto& c : cases) {
    // The fourcc goes into the compression field, and the header claims 16 bits per pixel for
    // every layout. IYU2 uses 3 bytes per pixel (U, Y, V). I420 and YV12 use four Y bytes and then
    // one chroma byte each for the 2×2 block.
    DibBuilder header(2, 2, 16, c.fourcc);
    TOVBitmap image;
    // The four-argument form gives the header and the pixel data each their own size, which is
    // what lets a short buffer be refused.
    ASSERT_EQ(image.CopyFromDIB(header.bytes.data(), header.bytes.size(), c.data.data(), c.data.size()), 16);
    EXPECT_EQ(image.Pixels(1, 1), MakeRGB(128, 128, 128)) << c.fourcc;  // (126 − 16) × 298 / 256 ≈ 128
    // One byte short of the layout is a failed import.
    TOVBitmap other;
    // Dropping the last byte of each layout leaves it one byte short.
    EXPECT_EQ(other.CopyFromDIB(header.bytes.data(), header.bytes.size(), c.data.data(), c.data.size() - 1), 0);
  }
  // A video header that claims one bit per pixel still yields colour rows (once overran them).
  {
    DibBuilder oneBit(2, 2, 1, OVFourCC('I', 'Y', 'U', '2'));
    const std::vector<std::uint8_t> data(12, 128);
    TOVBitmap image;
    // The return value is the header's bit count, 1, but the image is still decoded as colour.
    ASSERT_EQ(image.CopyFromDIB(oneBit.bytes.data(), oneBit.bytes.size(), data.data(), data.size()), 1);
    EXPECT_EQ(image.PixelFormat(), ov24RGB);
  }
  // Chroma moves colour the published way: strong V is red.
  DibBuilder header(2, 1, 16, OVFourCC('Y', 'U', 'Y', '2'));
  // The YUY2 pair is Y0 = 82, U = 90, Y1 = 82, V = 240, so both pixels share the high V. The test
  // only bounds the result rather than asking for exact values.
  const std::uint8_t red[] = {82, 90, 82, 240};
  TOVBitmap image;
  ASSERT_EQ(image.CopyFromDIB(header.bytes.data(), header.bytes.size(), red, sizeof red), 16);
  const TRGB px = image.Pixels(0, 0);
  EXPECT_GT(px.r, 240);
  EXPECT_LT(px.g, 20);
  EXPECT_LT(px.b, 20);
}

// A 10×10 ov8g image is exported with a 256-entry grey table. Each 10-byte row is padded to 12,
// which is why the second stored row starts at rows + 12.
TEST_F(DibTest, ExportWritesHeaderTableAndRows) {
  TOVBitmap image;
  AllocateInMemory(image, 10, 10, ov8g);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) image.SetPixels_ov8(x, y, static_cast<std::uint8_t>(10 * y + x));
  void* handle = image.CreateDIB();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(platform::GlobalSize(handle), 1188u);
  const auto* p = static_cast<const std::uint8_t*>(platform::GlobalLock(handle));
  // The lambda reads a little-endian 32-bit field at a byte offset. Offset 0 is the header size, 4
  // the width, 8 the height, 14 the bit count, and 24 and 28 the pixels per metre.
  auto u32 = [&](int at) { return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (std::uint32_t(p[at + 3]) << 24); };
  EXPECT_EQ(u32(0), 40u);
  EXPECT_EQ(u32(4), 10u);
  EXPECT_EQ(u32(8), 10u);
  EXPECT_EQ(p[14], 8);
  // 11811 pixels per metre corresponds to about 300 dpi.
  EXPECT_EQ(u32(24), 11811u);
  EXPECT_EQ(u32(28), 11811u);
  // Entry 200 starts at 40 + 4 × 200, and byte 2 within it is red.
  EXPECT_EQ(p[40 + 4 * 200 + 2], 200);  // grey ramp entry
  const std::uint8_t* rows = p + 40 + 1024;
  EXPECT_EQ(rows[0], 90);       // the first DIB row is the bottom row
  // rows[0] is pixel (0, 9), which is 10 × 9 + 0 = 90. rows[15] is column 3 of row y = 8, which is
  // 83.
  EXPECT_EQ(rows[12 + 3], 83);  // the next one up
  platform::GlobalUnlock(handle);

  // And it imports back as the same picture (as colour).
  TOVBitmap back;
  // The re-import returns 8 but yields colour, so only the green channel is compared against the
  // grey value.
  EXPECT_EQ(back.CopyFromDIB(handle), 8);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(back.Pixels(x, y).g, 10 * y + x);
  platform::GlobalFree(handle);
}

TEST_F(DibTest, ExportReportsItsStepsToThePrintLog) {
  std::vector<std::string> lines;
  // The sink captures the local vector by reference. It is cleared before the assertions so that
  // nothing keeps writing into the vector once the test leaves.
  OVSetPrintLog([&](const std::string& line) { lines.push_back(line); });
  TOVBitmap image;
  AllocateInMemory(image, 10, 10, ov16g);
  void* handle = image.CreateDIB();
  OVSetPrintLog(nullptr);
  ASSERT_NE(handle, nullptr);
  platform::GlobalFree(handle);
  // An ov16g image is not exported directly: the log shows a conversion to 24-bit and a second
  // pass. Ten 24-bit pixels take 30 bytes, padded to 32 per row.
  const std::vector<std::string> expected = {
      "_CopyBitmaptoDIBEx: begin",
      "_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse",
      "_CopyBitmaptoDIBEx: begin",
      "_CopyBitmaptoDIBEx: allocate 364 bytes",  // 44 + 32 × 10
      "_CopyBitmaptoDIBEx: ov24RGB",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(DibTest, ExportOfRectanglesAndOtherFormats) {
  TOVBitmap bilevel;
  AllocateInMemory(bilevel, 20, 3, ov1g);
  bilevel.Fill(0);
  bilevel.SetPixels_ov1g(5, 1, true);
  // Right and bottom are exclusive, so 12 − 4 gives 8 columns and 2 − 1 gives 1 row.
  void* handle = bilevel.CreateDIB(4, 1, 12, 2);  // 8 × 1 starting at column 4
  ASSERT_NE(handle, nullptr);
  // The single row of one byte is padded to 4, and the two table entries take 8 bytes.
  EXPECT_EQ(platform::GlobalSize(handle), 44u + 8 + 4);
  const auto* p = static_cast<const std::uint8_t*>(platform::GlobalLock(handle));
  EXPECT_EQ(p[47], 255);   // entry 1 white with reserved 255
  EXPECT_EQ(p[48], 0x40);  // column 5 became bit 1
  platform::GlobalUnlock(handle);
  platform::GlobalFree(handle);

  TOVBitmap deep;
  AllocateInMemory(deep, 3, 2, ov16g);
  // 0x8000 is mid-scale in 16-bit grey, and its high byte is 128.
  deep.Fill(0x8000);
  handle = deep.CreateDIB();
  ASSERT_NE(handle, nullptr);
  const auto* q = static_cast<const std::uint8_t*>(platform::GlobalLock(handle));
  EXPECT_EQ(q[14], 24);  // exported through its ov24RGB conversion
  EXPECT_EQ(q[44], 128);
  platform::GlobalUnlock(handle);
  platform::GlobalFree(handle);

  EXPECT_EQ(deep.CreateDIB(2, 0, 1, 0), nullptr);  // empty rectangle
  EXPECT_EQ(deep.CreateDIB(0, 0, 9, 0), nullptr);  // past the right edge
}

TEST_F(DibTest, MemoryDibRowsAndExchange) {
  TOVDibbitmap dib;
  // A zero width is refused.
  EXPECT_FALSE(dib.AllocateBits(0, 5, 24));
  ASSERT_TRUE(dib.AllocateBits(10, 10, 24));
  // Ten 24-bit pixels take 30 bytes, padded to 32 per row. Scanline 0 is the last row in the
  // block, so the rows are bottom-up.
  EXPECT_EQ(dib.GetScanLine(0), dib.Bits() + 32 * 9);
  EXPECT_EQ(dib.PixelFormat(), ov24RGB);
  // Setting a width after the bits are allocated raises EOVException.
  EXPECT_THROW(dib.SetWidth(3), EOVException);
  // Byte 3 of row 2 is the blue of pixel 1.
  dib.GetScanLine(2)[3] = 42;

  TOVBitmap image;
  // No image reaches INT64_MAX, so this image stays in memory rather than going to a file.
  image.SetMinFileSize(INT64_MAX);
  image.CopyFromTDibBitmap(&dib);
  ASSERT_EQ(image.PixelFormat(), ov24RGB);
  EXPECT_EQ(image.Pixels_ov24RGB(1, 2).b, 42);

  TOVDibbitmap part;
  ASSERT_TRUE(part.AllocateBits(2, 2, 24));
  // The copied region starts at source pixel (1, 2), so the part's first row begins with that
  // pixel's blue, 42. The region is larger than the 2×2 part.
  image.CopyToTDibBitmap(part, 1, 2, 5, 5);
  EXPECT_EQ(part.GetScanLine(0)[0], 42);

  image.Fill(0);
  // At (9, 9) of the 10×10 image, only the part's first pixel falls inside.
  image.MergeFromTDibBitmap(part, 9, 9);  // clipped to one pixel
  EXPECT_EQ(image.Pixels_ov24RGB(9, 9).b, 42);
}

}  // namespace
