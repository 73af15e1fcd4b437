// The staged reading of bitmap headers that the DIB import and the BMP reader share.
#include "bitmap/dib/DibHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Values are written little-endian, as the bitmap headers store them.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An information header of `size` bytes: 3 x -2 pixels, `bits` per pixel, `compression`, 11811
// pixels per metre, masks at 40.. where the header has room.
std::vector<std::uint8_t> InfoHeader(std::uint32_t size, int bits, std::uint32_t compression) {
  // The header is zero-filled, so every field not written below reads as 0.
  std::vector<std::uint8_t> h(size, 0);
  Put32(h, 0, size);
  // The 12-byte core header holds 16-bit width, height and bit count at offsets 4, 6 and 10. Its
  // height is positive, so the image is bottom-up.
  if (size == 12) {
    Put16(h, 4, 3);
    Put16(h, 6, 2);
    Put16(h, 10, static_cast<std::uint32_t>(bits));
    return h;
  }
  Put32(h, 4, 3);
  // A height of −2 in two's complement marks a top-down image with 2 rows.
  Put32(h, 8, static_cast<std::uint32_t>(-2));
  Put16(h, 14, static_cast<std::uint32_t>(bits));
  Put32(h, 16, compression);
  Put32(h, 24, 11811);
  Put32(h, 28, 11811);
  // Masks are written at 40, 44, 48 and 52 only while they fit: a 52-byte header gets 3 and a
  // 56-byte header gets 4. A 64-byte header also gets 4 written, but the test below expects the
  // reader to report none.
  for (std::uint32_t i = 0; i < 4 && 40 + 4 * i + 4 <= size; ++i) Put32(h, 40 + 4 * i, 0x11u << i);
  return h;
}

// The 14-byte file header carries "BM", the file size at offset 2 and the pixel offset at 10.
// Thirteen bytes are too few to read it.
TEST(DibHeader, FileHeaderStage) {
  std::vector<std::uint8_t> bytes(14, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put32(bytes, 2, 1234);
  Put32(bytes, 10, 54);
  TOVBmpFileHeader header;
  ASSERT_EQ(OVReadBmpFileHeader(bytes, header), TOVDibStatus::ok);
  EXPECT_EQ(header.fileSize, 1234u);
  EXPECT_EQ(header.pixelOffset, 54u);
  bytes[1] = 'A';
  EXPECT_EQ(OVReadBmpFileHeader(bytes, header), TOVDibStatus::notABitmap);
  EXPECT_EQ(OVReadBmpFileHeader(std::span(bytes).first(13), header), TOVDibStatus::shortData);
}

TEST(DibHeader, EveryHeaderSizeGivesItsFieldsAndItsOwnMasks) {
  struct Case {
    std::uint32_t size;
    bool resolution;
    int masksInside;  // how many of red, green, blue, alpha the header itself carries
  } cases[] = {{12, false, 0}, {40, true, 0},  {52, true, 3}, {56, true, 4},
               {64, true, 0},  {108, true, 4}, {124, true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TOVDibInfo info;
    ASSERT_EQ(OVReadDibInfoHeader(InfoHeader(c.size, 16, BI_BITFIELDS), info), TOVDibStatus::ok);
    EXPECT_EQ(info.headerSize, c.size);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.Rows(), 2);
    EXPECT_EQ(info.TopDown(), c.size != 12);  // the core header's height is unsigned
    EXPECT_EQ(info.bitCount, 16);
    EXPECT_EQ(info.hasResolution, c.resolution);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(info.masks[i], i < c.masksInside ? 0x11u << i : 0u) << "mask " << i;
    // Masks follow the header only when the header has none of its own.
    EXPECT_EQ(OVDibMasksAfterHeader(info, true), c.masksInside == 0 && c.size != 12 ? 3 : 0);
  }
}

TEST(DibHeader, StagesReturnTheirFailures) {
  TOVDibInfo info;
  // Two bytes cannot hold even the 4-byte size field.
  EXPECT_EQ(OVReadDibInfoHeader(std::vector<std::uint8_t>{40, 0}, info), TOVDibStatus::shortData);
  EXPECT_EQ(OVReadDibInfoHeader(InfoHeader(12, 8, BI_RGB), info), TOVDibStatus::ok);
  std::vector<std::uint8_t> tiny = {8, 0, 0, 0, 0, 0, 0, 0};
  // A declared header size of 8 matches no known header.
  EXPECT_EQ(OVReadDibInfoHeader(tiny, info), TOVDibStatus::badHeaderSize);
  // Three masks need 12 bytes but only 8 are given. A 257-entry table exceeds the 256 limit, and 2
  // entries of 4 bytes need 8 bytes but only 7 are given.
  EXPECT_EQ(OVReadDibMasks(std::vector<std::uint8_t>(8, 0), 3, info), TOVDibStatus::shortData);
  std::vector<TRGB> table;
  EXPECT_EQ(OVReadDibColorTable(std::vector<std::uint8_t>(4 * 257, 0), 257, 4, table), TOVDibStatus::tooManyColours);
  EXPECT_EQ(OVReadDibColorTable(std::vector<std::uint8_t>(7, 0), 2, 4, table), TOVDibStatus::shortData);
}

// The accepted and refused widths straddle 2^31 bits per row: 89478485 × 24 = 2147483640, but
// 89478486 × 24 = 2147483664. A height of INT32_MIN is refused, a 65-bit depth is refused, and an
// empty 0 × 0 image is accepted.
TEST(DibHeader, GeometryNoBitmapCanHaveIsRefused) {
  struct Case {
    std::int64_t width, height;
    int bits;
    bool ok;
  } cases[] = {{3, 2, 24, true},        {-1, 2, 24, false},       {3, INT32_MIN, 24, false}, {3, -2, 24, true},
               {89478485, 1, 24, true}, {89478486, 1, 24, false}, {3, 2, 65, false},         {0, 0, 8, true}};
  for (const Case& c : cases) {
    TOVDibInfo info;
    info.width = c.width;
    info.height = c.height;
    info.bitCount = c.bits;
    EXPECT_EQ(OVCheckDibGeometry(info) == TOVDibStatus::ok, c.ok) << c.width << " x " << c.height << " x " << c.bits;
  }
}

TEST(DibHeader, ColourTableCountsAndEntries) {
  struct Case {
    std::uint32_t headerSize;
    int bits;
    std::uint32_t colorsUsed;
    std::uint32_t count;
    std::size_t entrySize;
  } cases[] = {{40, 8, 0, 256, 4},   {40, 4, 0, 16, 4}, {40, 1, 0, 2, 4},  {40, 8, 5, 5, 4},
               {40, 8, 300, 256, 4}, {40, 24, 5, 0, 4}, {12, 4, 0, 16, 3}, {124, 8, 3, 3, 4}};
  for (const Case& c : cases) {
    TOVDibInfo info;
    info.headerSize = c.headerSize;
    info.bitCount = c.bits;
    info.colorsUsed = c.colorsUsed;
    EXPECT_EQ(OVDibColorTableCount(info), c.count) << c.headerSize << "/" << c.bits << "/" << c.colorsUsed;
    EXPECT_EQ(OVDibColorEntrySize(info), c.entrySize);
  }
  std::vector<TRGB> table;
  // With 4-byte entries the fourth byte (9) is dropped, and the first three fill the TRGB in
  // order.
  ASSERT_EQ(OVReadDibColorTable(std::vector<std::uint8_t>{1, 2, 3, 9, 4, 5, 6, 9}, 2, 4, table), TOVDibStatus::ok);
  EXPECT_EQ(table, (std::vector<TRGB>{TRGB{1, 2, 3}, TRGB{4, 5, 6}}));
  ASSERT_EQ(OVReadDibColorTable(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}, 2, 3, table), TOVDibStatus::ok);
  EXPECT_EQ(table, (std::vector<TRGB>{TRGB{1, 2, 3}, TRGB{4, 5, 6}}));
}

TEST(DibHeader, ResolutionMasksAndShifts) {
  // 11811 pixels per metre × 0.0254 is 299.99, which gives 300; 2835 gives 72.
  EXPECT_EQ(OVDpiFromPelsPerMeter(11811), 300);
  EXPECT_EQ(OVDpiFromPelsPerMeter(0), 0);
  EXPECT_EQ(OVDpiFromPelsPerMeter(2835), 72);
  // 0x07E0 sets bits 5 to 10, a run 6 bits wide starting at shift 5. For 0x0F0F the width counts
  // only the lowest run of 4 bits, while the bit count finds all 8.
  EXPECT_EQ(OVMaskWidth(0x07E0), 6);
  EXPECT_EQ(OVMaskShift(0x07E0), 5);
  EXPECT_EQ(OVMaskWidth(0x0F0F), 4);  // the lowest run only
  EXPECT_EQ(OVMaskBitCount(0x0F0F), 8);
  EXPECT_EQ(OVMaskWidth(0xFFFFFFFF), 32);
  // A positive shift moves right and a negative shift moves left: 0x1F << 3 = 0xF8. A shift of 40
  // leaves nothing.
  EXPECT_EQ(OVShiftTo8(0xF800, 8), 0xF8);
  EXPECT_EQ(OVShiftTo8(0x1F, -3), 0xF8);
  EXPECT_EQ(OVShiftTo8(0xFFFF, 40), 0);
  TOVDibInfo info;
  info.bitCount = 16;
  // The default 16-bit masks are expected to give red 0x7C00, and the default 32-bit alpha mask is
  // 0xFF000000.
  OVApplyDefaultDibMasks(info);
  EXPECT_EQ(info.masks[0], 0x7C00u);
  info = TOVDibInfo{};
  info.bitCount = 32;
  OVApplyDefaultDibMasks(info);
  EXPECT_EQ(info.masks[3], 0xFF000000u);
}

}  // namespace
