// One strip into the container, from hand-written buffers: the pixel layouts of every depth,
// and headers that lie about their offsets, sizes and counts.
#include "bitmap/Bitmap.h"
#include "bitmap/internal/AllocationLimit.h"
#include "twain/engine/TwainStripCopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TW_IMAGEMEMXFER Strip(std::uint32_t bytesPerRow, std::uint32_t columns, std::uint32_t rows, std::uint32_t x,
                      std::uint32_t y, std::uint32_t written) {
  TW_IMAGEMEMXFER s{};
  s.Compression = TWCP_NONE;
  s.BytesPerRow = bytesPerRow;
  s.Columns = columns;
  s.Rows = rows;
  s.XOffset = x;
  s.YOffset = y;
  s.BytesWritten = written;
  return s;
}

TW_IMAGEINFO Info(int bitsPerPixel) {
  TW_IMAGEINFO info{};
  info.BitsPerPixel = static_cast<TW_INT16>(bitsPerPixel);
  return info;
}

TEST(PixelFormatTable, FollowsDepthAndNativeFlag) {
  struct Case {
    int bits;
    TOVPixelFormat native, reduced;
  };
  for (const Case& c :
       {Case{1, ov1g, ov1g}, Case{8, ov8g, ov24RGB}, Case{16, ov16g, ov24RGB}, Case{24, ov24RGB, ov24RGB},
        Case{48, ov48RGB, ov24RGB}, Case{4, ov24RGB, ov24RGB}, Case{32, ov24RGB, ov24RGB}}) {
    EXPECT_EQ(OVTW_PixelFormatFor(c.bits, true), c.native) << c.bits;
    EXPECT_EQ(OVTW_PixelFormatFor(c.bits, false), c.reduced) << c.bits;
  }
  EXPECT_EQ(OVTW_StripTargetFormat(4, true), ovnull);
}

TEST(CopyBuffer, RgbBytesAreStoredBlueFirst) {
  tgrec g;
  TOVBitmap bitmap(2, 1, ov24RGB);
  const std::vector<std::uint8_t> data{10, 20, 30, 40, 50, 60};
  CopyBuffer(g, bitmap, Info(24), Strip(6, 2, 1, 0, 0, 6), data.data(), data.size());
  const std::uint8_t* row = bitmap.ScanLine(0);
  EXPECT_EQ(std::vector<std::uint8_t>(row, row + 6), (std::vector<std::uint8_t>{30, 20, 10, 60, 50, 40}));
}

TEST(CopyBuffer, EveryPixelOfALongRowIsSwappedWhateverItsPlaceInAGroup) {
  for (std::uint32_t width : {1u, 3u, 4u, 5u, 8u, 11u}) {
    SCOPED_TRACE(width);
    tgrec g;
    TOVBitmap bitmap(static_cast<int>(width) + 1, 1, ov24RGB);
    std::vector<std::uint8_t> data(width * 3);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    std::uint8_t* row = bitmap.ScanLine(0);
    std::fill_n(row, (width + 1) * 3, std::uint8_t{0xEE});
    // At pixel 1, so the groups start at an odd byte of the destination.
    CopyBuffer(g, bitmap, Info(24), Strip(width * 3, width, 1, 1, 0, width * 3), data.data(), data.size());
    EXPECT_EQ(row[0], 0xEE);
    for (std::uint32_t x = 0; x < width; ++x) {
      EXPECT_EQ(row[3 * (x + 1)], data[3 * x + 2]) << x;
      EXPECT_EQ(row[3 * (x + 1) + 1], data[3 * x + 1]) << x;
      EXPECT_EQ(row[3 * (x + 1) + 2], data[3 * x]) << x;
    }
  }
}

TEST(CopyBuffer, GreyAndDeepSamplesReduceToTheirHighByte) {
  struct Case {
    int bits;
    bool native;
    TOVPixelFormat format;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {8, false, ov24RGB, {7}, {7, 7, 7}},
      {8, true, ov8g, {7}, {7}},
      {16, false, ov24RGB, {0x34, 0x12}, {0x12, 0x12, 0x12}},
      {16, true, ov16g, {0x34, 0x12}, {0x34, 0x12}},
      {48, false, ov24RGB, {0x01, 0xAA, 0x02, 0xBB, 0x03, 0xCC}, {0xCC, 0xBB, 0xAA}},
      {48, true, ov48RGB, {0x01, 0xAA, 0x02, 0xBB, 0x03, 0xCC}, {0x01, 0xAA, 0x02, 0xBB, 0x03, 0xCC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.native ? " native" : ""));
    tgrec g;
    g.NativePixelFormat = c.native;
    TOVBitmap bitmap(1, 1, c.format);
    const auto n = static_cast<std::uint32_t>(c.data.size());
    CopyBuffer(g, bitmap, Info(c.bits), Strip(n, 1, 1, 0, 0, n), c.data.data(), c.data.size());
    const std::uint8_t* row = bitmap.ScanLine(0);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + c.expected.size()), c.expected);
  }
}

TEST(CopyBuffer, BilevelStripAtAnOffsetChangesOnlyItsBits) {
  tgrec g;
  TOVBitmap bitmap(24, 2, ov1g);
  for (int y = 0; y < 2; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    row[0] = 0x00;
    row[1] = 0xFF;
    row[2] = 0x00;
  }
  // Columns 4 at XOffset 8: bits 8..11 become 1,0,1,0 in both rows.
  const std::vector<std::uint8_t> data{0xA0, 0xA0};
  CopyBuffer(g, bitmap, Info(1), Strip(1, 4, 2, 8, 0, 2), data.data(), data.size());
  for (int y = 0; y < 2; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    EXPECT_EQ(row[0], 0x00);
    EXPECT_EQ(row[1], 0xAF);
    EXPECT_EQ(row[2], 0x00);
  }
  // Unaligned: three clear bits at XOffset 13 of row 1 clear bits 13..15 only.
  const std::vector<std::uint8_t> three{0x00};
  CopyBuffer(g, bitmap, Info(1), Strip(1, 3, 1, 13, 1, 1), three.data(), three.size());
  EXPECT_EQ(bitmap.ScanLine(1)[1], 0xA8);
  EXPECT_EQ(bitmap.ScanLine(1)[2], 0x00);
  EXPECT_EQ(bitmap.ScanLine(0)[1], 0xAF);
}

TEST(CopyBuffer, StripBeyondTheLastRowIsClippedAndRecorded) {
  tgrec g;
  TOVBitmap bitmap(2, 3, ov8g);
  g.NativePixelFormat = true;
  const std::vector<std::uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
  CopyBuffer(g, bitmap, Info(8), Strip(2, 2, 4, 0, 1, 8), data.data(), data.size());
  EXPECT_EQ(bitmap.ScanLine(1)[0], 1);
  EXPECT_EQ(bitmap.ScanLine(2)[1], 4);
  EXPECT_EQ(g.ReceivedRect.Top, 1);
  EXPECT_EQ(g.ReceivedRect.Bottom, 2);
  EXPECT_EQ(g.ReceivedRect.Right, 1);
}

// Headers that claim more than the buffer or the image holds. Each must neither write outside
// the container nor read outside the buffer (the sanitizer build checks both) and leaves the
// rows it could not take untouched.
TEST(CopyBuffer, LyingHeadersStayInsideBufferAndImage) {
  struct Case {
    const char* what;
    TW_IMAGEMEMXFER strip;
    std::size_t bufferBytes;
    int rowsWritten;  // rows of the 4x4 image that change
  };
  const Case cases[] = {
      {"rows beyond the buffer", Strip(12, 4, 1000, 0, 0, 48), 48, 4},
      {"bytes written beyond the buffer", Strip(12, 4, 4, 0, 0, 0xFFFFFFF0u), 24, 2},
      {"fewer bytes written than rows", Strip(12, 4, 4, 0, 0, 24), 48, 2},
      {"huge row pitch", Strip(0x7FFFFFFFu, 4, 4, 0, 0, 48), 48, 1},
      {"columns beyond the image", Strip(12, 0xFFFFFFFFu, 1, 0, 0, 12), 12, 1},
      {"offset past the right edge", Strip(12, 4, 1, 0xFFFFFFF0u, 0, 12), 12, 0},
      {"offset past the last row", Strip(12, 4, 1, 0, 0xFFFFFFFFu, 12), 12, 0},
      {"offset wrapping with rows", Strip(12, 4, 0xFFFFFFFFu, 0, 3, 48), 48, 1},
      {"empty buffer", Strip(12, 4, 4, 0, 0, 48), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tgrec g;
    TOVBitmap bitmap(4, 4, ov24RGB);
    for (int y = 0; y < 4; ++y) std::fill_n(bitmap.ScanLine(y), 12, std::uint8_t{0});
    std::vector<std::uint8_t> data(c.bufferBytes, 0xEE);
    CopyBuffer(g, bitmap, Info(24), c.strip, data.empty() ? nullptr : data.data(), data.size());
    int changed = 0;
    for (int y = 0; y < 4; ++y) changed += bitmap.ScanLine(y)[0] == 0xEE ? 1 : 0;
    EXPECT_EQ(changed, c.rowsWritten);
  }
}

TEST(CopyBuffer, ContainerOfAnotherFormatIsLeftAlone) {
  tgrec g;
  TOVBitmap bitmap(1, 1, ov1g);
  const std::vector<std::uint8_t> data{9, 9, 9};
  CopyBuffer(g, bitmap, Info(24), Strip(3, 1, 1, 0, 0, 3), data.data(), data.size());
  EXPECT_EQ(g.ReceivedRect.Right, 0);
  EXPECT_EQ(g.ReceivedRect.Left, 2147483647);
}

// The copy needs no session: it answers with the rectangle it wrote, which the session's
// wrapper adds to its received rectangle.
TEST(StripCopy, AnswersWithTheRectangleItWrote) {
  struct Case {
    const char* what;
    TW_IMAGEMEMXFER strip;
    std::int64_t left, top, right, bottom;
    bool empty;
  };
  const Case cases[] = {
      {"inside", Strip(2, 2, 2, 1, 1, 4), 1, 1, 2, 2, false},
      {"clipped at the corner", Strip(3, 3, 3, 2, 2, 9), 2, 2, 3, 3, false},
      {"past the last row", Strip(2, 2, 1, 0, 4, 2), 0, 0, -1, -1, true},
      {"no rows", Strip(2, 2, 0, 0, 0, 0), 0, 0, -1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOVBitmap bitmap(4, 4, ov8g);
    const std::vector<std::uint8_t> data(16, 5);
    const TOVStripCopyResult r = OVTW_CopyStrip(TOVStripBuffer{c.strip, data.data(), data.size(), 8, true}, bitmap);
    EXPECT_EQ(r.Empty(), c.empty);
    EXPECT_FALSE(r.rowMissing);
    if (!c.empty) {
      EXPECT_EQ(r.Left, c.left);
      EXPECT_EQ(r.Top, c.top);
      EXPECT_EQ(r.Right, c.right);
      EXPECT_EQ(r.Bottom, c.bottom);
      EXPECT_EQ(bitmap.ScanLine(static_cast<int>(c.bottom))[c.right], 5);
    }
  }
}

// A disk-backed image hands out each row in a buffer of its own; when that buffer cannot be
// had the row is null. The copy must stop there instead of writing through it, and the
// session's wrapper must say so, so that the transfer ends.
TEST(CopyBuffer, ARowTheImageCannotHandOutEndsTheCopy) {
  TOVBitmap bitmap;
  bitmap.SetMinFileSize(0);  // every image goes to disk
  ASSERT_TRUE(bitmap.Allocate(8, 4, ov24RGB));
  ASSERT_EQ(bitmap.Location(), ovFile);
  ASSERT_NE(bitmap.ScanLine(0), nullptr);
  tgrec g;
  const std::vector<std::uint8_t> data(4 * 24, 7);
  OVSetBlockLimitForTesting(8);  // no row of 24 bytes can be had
  const bool copied = CopyBuffer(g, bitmap, Info(24), Strip(24, 8, 4, 0, 0, 96), data.data(), data.size());
  const TOVStripCopyResult r =
      OVTW_CopyStrip(TOVStripBuffer{Strip(24, 8, 4, 0, 0, 96), data.data(), data.size(), 24, false}, bitmap);
  OVSetBlockLimitForTesting(0);
  EXPECT_FALSE(copied);
  EXPECT_TRUE(r.rowMissing);
  EXPECT_TRUE(r.Empty());
  // Nothing was written, so nothing counts as received.
  EXPECT_EQ(g.ReceivedRect.Left, 2147483647);
  EXPECT_EQ(g.ReceivedRect.Bottom, 0);
}

// What a strip kept aside needs of its buffer: the bytes its rows occupy, however many bytes
// the source claims to have written.
TEST(StripCopy, AStripKeepsOnlyTheBytesItsRowsOccupy) {
  struct Case {
    const char* what;
    TW_IMAGEMEMXFER strip;
    std::size_t buffer;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"no rows, everything claimed written", Strip(12, 4, 0, 0, 0, 0xFFFFFFFFu), 16u << 20, 0},
      {"two rows", Strip(12, 4, 2, 0, 0, 24), 1024, 24},
      {"padded rows, the last one unpadded", Strip(16, 4, 2, 0, 0, 0xFFFFFFFFu), 1024, 28},
      {"rows beyond the buffer", Strip(12, 4, 100, 0, 0, 0xFFFFFFFFu), 30, 24},
      {"a row wider than the buffer", Strip(12, 0xFFFFFFFFu, 1, 0, 0, 12), 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OVTW_StripBytes(c.strip, 24, c.buffer), c.bytes);
  }
}

}  // namespace
