// Which pages the scan command streams to PNG while their strips arrive, and that a streamed
// file holds the finished page: strips built by hand, handed out as rows and filed into the
// page by the engine's own strip functions, as a transfer does.
#include "PngDecode.h"

#include "bitmap/Bitmap.h"
#include "formats/PngPageWriter.h"
#include "formats/PnmWriter.h"
#include "framework/Stream.h"
#include "io/PageRows.h"
#include "scan/StreamedPage.h"
#include "support/TempFolder.h"
#include "twain/engine/TwainReceivedStrip.h"
#include "twain/engine/TwainStripCopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

namespace {

// At one bit per pixel a row of 21 pixels needs (21 + 7) / 8 = 3 bytes, the last holding 5 pixels
// and 3 padding bits; at 8, 16 and 24 bits it needs 21, 42 and 63 bytes, none a multiple of four,
// so every depth gets padded source rows.
constexpr int kWidth = 21;  // 1-bit rows end inside a byte
constexpr int kHeight = 40;
// Forty rows in strips of seven give six strips, at tops 0, 7, … 35, and the last one holds 40 −
// 35 = 5 rows.
constexpr int kStripRows = 7;  // the last strip is shorter

// One memory-transfer block as the source delivers it: the transfer header and the bytes it
// describes, whose count MakeStrips keeps equal to BytesWritten.
struct Strip {
  TW_IMAGEMEMXFER header{};
  std::vector<std::uint8_t> bytes;
};

// One scenario: changeStrips edits the strips before any is delivered, changePage edits the
// assembled bitmap before Complete is called, and streamed is what Complete must return.
struct PageCase {
  const char* name;
  int bitsPerPixel;
  bool lengthKnown;
  std::function<void(std::vector<Strip>&)> changeStrips;  // what the source does differently
  std::function<void(TOVBitmap&)> changePage;             // what the engine does after the last strip
  bool streamed;
  bool invertBits = false;  // the engine inverts the 1-bit page (a source sending 0 as white)
};

// Bits per row rounded up to whole bytes, with no padding.
std::size_t SourceRowBytes(int bitsPerPixel) { return (static_cast<std::size_t>(kWidth) * bitsPerPixel + 7) / 8; }

// The source's rows in strips, rows padded to four bytes as many sources send them.
std::vector<Strip> MakeStrips(int bitsPerPixel) {
  const std::size_t rowBytes = SourceRowBytes(bitsPerPixel);
  // Rounds up to a multiple of four: 3 → 4, 21 → 24, 42 → 44, 63 → 64.
  const std::size_t padded = (rowBytes + 3) / 4 * 4;
  std::vector<Strip> strips;
  for (int top = 0; top < kHeight; top += kStripRows) {
    Strip& s = strips.emplace_back();
    const int rows = std::min(kStripRows, kHeight - top);
    s.header.Compression = 0;
    s.header.BytesPerRow = static_cast<TW_UINT32>(padded);
    s.header.Columns = kWidth;
    s.header.Rows = static_cast<TW_UINT32>(rows);
    s.header.YOffset = static_cast<TW_UINT32>(top);
    // The padding counts as sent data, so each strip's bytes are exactly Rows whole padded rows.
    s.header.BytesWritten = static_cast<TW_UINT32>(padded * static_cast<std::size_t>(rows));
    s.bytes.resize(padded * static_cast<std::size_t>(rows));
    // Each byte depends on its index and on the strip's top, wrapping modulo 256, so neighbouring
    // strips differ and a row filed at the wrong place would not match; padding bytes get values
    // too.
    for (std::size_t i = 0; i < s.bytes.size(); ++i) s.bytes[i] = static_cast<std::uint8_t>(i * 31 + top * 7);
  }
  return strips;
}

// The page's rows as a PNG stores them (red first, 1 = white), padding bits cleared.
std::vector<std::vector<std::uint8_t>> PngRowsOf(TOVBitmap& page) {
  std::vector<std::vector<std::uint8_t>> rows;
  // Any format other than ov24RGB is read as one byte per pixel, and ov1g gets its own row length
  // below; the pages compared here are 24-bit, 8-bit grey and 1-bit.
  const int bytesPerPixel = page.PixelFormat() == ov24RGB ? 3 : 1;
  const std::size_t rowBytes = page.PixelFormat() == ov1g ? (static_cast<std::size_t>(page.Width()) + 7) / 8
                                                          : static_cast<std::size_t>(page.Width()) * bytesPerPixel;
  for (int y = 0; y < page.Height(); ++y) {
    const std::uint8_t* line = page.ScanLine(y);
    auto& row = rows.emplace_back(line, line + rowBytes);
    if (bytesPerPixel == 3)
      for (std::size_t i = 0; i + 2 < row.size(); i += 3) std::swap(row[i], row[i + 2]);
    if (page.PixelFormat() == ov1g && page.Width() % 8 != 0)
      row.back() &= static_cast<std::uint8_t>(0xff << (8 - page.Width() % 8));
  }
  return rows;
}

// The first five cases must stream, and the last five must be handed back, with Complete returning
// false for them.
const PageCase kCases[] = {
    {"colour page in strips", 24, true, {}, {}, true},
    {"grey page whose length is told only at the end", 8, false, {}, {}, true},
    {"1-bit page as it arrived", 1, true, {}, {}, true},
    {"1-bit page the engine inverts after the last strip, and so each strip it hands out",
     1,
     true,
     {},
     [](TOVBitmap& page) {
       // Flips every byte of each row, padding bits included; because invertBits is also set for
       // this case, the streamed rows must carry the same flipped bytes for the file to match.
       for (int y = 0; y < page.Height(); ++y)
         for (int x = 0; x < page.RowLen(); ++x) page.ScanLine(y)[x] = static_cast<std::uint8_t>(~page.ScanLine(y)[x]);
     },
     true,
     true},
    {"strip rows beyond the page's known length",
     8,
     true,
     [](std::vector<Strip>& strips) {
       // The last strip reaches three rows past row 40 with filler bytes, and BytesWritten grows
       // with it; this page is still expected to stream.
       Strip& last = strips.back();
       last.header.Rows += 3;
       last.bytes.resize(last.bytes.size() + 3 * last.header.BytesPerRow, 0x55);
       last.header.BytesWritten = static_cast<TW_UINT32>(last.bytes.size());
     },
     {},
     true},
    {"compressed strips", 8, true, [](std::vector<Strip>& strips) { strips[0].header.Compression = 5; /* Group 4 */ }, {}, false},
    {"strip at a column offset",
     24,
     true,
     [](std::vector<Strip>& strips) {
       // Strip 1 now covers only columns 8 to 20 instead of the whole row.
       strips[1].header.XOffset = 8;
       strips[1].header.Columns = kWidth - 8;
     },
     {},
     false},
    {"rows skipped between strips",
     8,
     true,
     [](std::vector<Strip>& strips) { strips[2].header.YOffset += 1; },
     {},
     false},
    {"page cropped to fewer rows after the last strip",
     8,
     false,
     {},
     [](TOVBitmap& page) { page.Crop(0, 0, kWidth - 1, kHeight - 6); },
     false},
    {"16-bit grey, which the PNG writer narrows", 16, true, {}, {}, false},
};

// The PNG page writer over a file, claimed afresh for each page that starts streaming.
struct PngFile {
  std::string name;
  std::unique_ptr<TFileStream> stream;
  std::unique_ptr<TOVPageWriter> writer;
  TOVPageWriter& Claim() {
    // The writer was built over the previous stream, so it is dropped before that stream is
    // replaced; fmCreate then starts the file over, which the second test relies on when a new
    // page claims it.
    writer.reset();
    stream = std::make_unique<TFileStream>(name, TFileMode::fmCreate);
    writer = CreatePngWriter(*stream, TOVWriterOptions{});
    return *writer;
  }
  void Close() {
    // Closes the writer while its stream is still alive, then releases the writer before the
    // stream it writes to.
    writer->Close();
    writer.reset();
    stream.reset();
  }
};

class StreamedPageTest : public ::testing::Test {
 protected:
  // fTemp is declared before fFolder, so it already exists when fFolder's initializer reads its
  // path; swapping the two declarations would read an unconstructed member.
  test_support::TempFolder fTemp{"streamed-page"};
  const std::filesystem::path fFolder = fTemp.Path();
};

TEST_F(StreamedPageTest, StreamsPlainStripsAndHandsEveryOtherPageBack) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case reuses one file name, and the file is removed first so nothing from an earlier
    // case is left in it.
    const std::string file = (fFolder / "page.png").string();
    std::filesystem::remove(file);
    PngFile png{file, nullptr, nullptr};
    // The page gets its writer only by calling this callback, so a file is created only for a page
    // that asks for one.
    TStreamedPage streamed([&]() -> TOVPageWriter& { return png.Claim(); }, true);
    TW_IMAGEINFO info{};
    info.XResolution = TW_FIX32{200, 0};
    info.YResolution = TW_FIX32{200, 0};
    info.ImageWidth = kWidth;
    // -1 stands for a length the source does not know until the end.
    info.ImageLength = c.lengthKnown ? kHeight : -1;
    info.BitsPerPixel = static_cast<TW_INT16>(c.bitsPerPixel);
    info.SamplesPerPixel = c.bitsPerPixel == 24 ? 3 : 1;
    info.PixelType = c.bitsPerPixel == 1 ? TWPT_BW : c.bitsPerPixel == 24 ? TWPT_RGB : TWPT_GRAY;
    auto strips = MakeStrips(c.bitsPerPixel);
    if (c.changeStrips) c.changeStrips(strips);
    TOVBitmap page;
    ASSERT_TRUE(page.Allocate(kWidth, kHeight, OVTW_PixelFormatFor(c.bitsPerPixel, true)));
    // One scratch buffer is shared by every strip of the page.
    std::vector<std::uint8_t> scratch;
    for (std::size_t i = 0; i < strips.size(); ++i) {
      const Strip& s = strips[i];
      // Each strip goes to the streamed page first, and then the engine files the same bytes into
      // page; i == 0 marks the page's first strip. The bitmap built this way is what the file is
      // compared against.
      streamed.OnStrip(
          OVTW_ReceivedStrip(info, s.header, s.bytes.data(), s.bytes.size(), c.invertBits, i == 0, scratch));
      OVTW_CopyStrip(TOVStripBuffer{s.header, s.bytes.data(), s.bytes.size(), c.bitsPerPixel, true}, page);
    }
    if (c.changePage) c.changePage(page);
    // After Complete, no case is left streaming, whether it streamed or not.
    EXPECT_EQ(streamed.Complete(page, 200, 200), c.streamed);
    EXPECT_FALSE(streamed.Streaming());
    if (!c.streamed) continue;
    png.Close();
    const auto decoded = scantest::DecodePng(file);
    ASSERT_TRUE(decoded.ok);
    // 200 dots per inch divided by 0.0254 metres per inch gives about 7874 pixels per metre.
    EXPECT_EQ(decoded.pixelsPerMetreX, 7874u);  // 200 dpi
    auto rows = decoded.rows;
    if (c.bitsPerPixel == 1)
      for (auto& row : rows) row.back() &= static_cast<std::uint8_t>(0xff << (8 - kWidth % 8));
    // The comparison is with the page after changePage, so the file must hold the finished page,
    // not just the strips as they arrived.
    EXPECT_TRUE(rows == PngRowsOf(page));
  }
}

TEST_F(StreamedPageTest, APageThatNeverCompletesIsDroppedAndTheNextStartsAfresh) {
  const std::string file = (fFolder / "page.png").string();
  PngFile png{file, nullptr, nullptr};
  TStreamedPage streamed([&]() -> TOVPageWriter& { return png.Claim(); }, true);
  TW_IMAGEINFO info{};
  info.ImageWidth = kWidth;
  info.ImageLength = kHeight;
  info.BitsPerPixel = 8;
  info.SamplesPerPixel = 1;
  info.PixelType = TWPT_GRAY;
  const auto strips = MakeStrips(8);
  // The first page breaks off after two strips; the next begins with its own first strip.
  std::vector<std::uint8_t> scratch;
  for (int i = 0; i < 2; ++i)
    streamed.OnStrip(
        OVTW_ReceivedStrip(info, strips[i].header, strips[i].bytes.data(), strips[i].bytes.size(), false, i == 0, scratch));
  // After two strips and no call to Complete, the first page is still streaming.
  EXPECT_TRUE(streamed.Streaming());
  TOVBitmap page;
  ASSERT_TRUE(page.Allocate(kWidth, kHeight, ov8g));
  for (std::size_t i = 0; i < strips.size(); ++i) {
    const Strip& s = strips[i];
    // The second page starts again with i == 0, and its first strip must take the place of the
    // unfinished page.
    streamed.OnStrip(OVTW_ReceivedStrip(info, s.header, s.bytes.data(), s.bytes.size(), false, i == 0, scratch));
    OVTW_CopyStrip(TOVStripBuffer{s.header, s.bytes.data(), s.bytes.size(), 8, true}, page);
  }
  // Complete is called at 300 dpi; this test checks only the rows, not the resolution.
  ASSERT_TRUE(streamed.Complete(page, 300, 300));
  png.Close();
  const auto decoded = scantest::DecodePng(file);
  ASSERT_TRUE(decoded.ok);
  EXPECT_TRUE(decoded.rows == PngRowsOf(page));
}

// A writer that needs the height first (PNM) streams a page only when the source tells its
// length at the beginning, and writes then the same bytes as from the finished page.
TEST_F(StreamedPageTest, AWriterThatNeedsTheHeightStreamsOnlyPagesOfKnownLength) {
  struct Case {
    const char* name;
    int bitsPerPixel;
    bool lengthKnown;
    bool cropped;  // the engine cuts the page after the last strip
    bool streamed;
  };
  // Only pages whose length is known at the first strip and that keep that length can stream; the
  // page of unknown length never claims a writer, and the cropped one claims it but is handed
  // back.
  for (const Case& c : {Case{"colour page of known length", 24, true, false, true},
                        Case{"1-bit page of known length", 1, true, false, true},
                        Case{"grey page whose length is told only at the end", 8, false, false, false},
                        Case{"page of known length cropped after the last strip", 8, true, true, false}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = fFolder / "page.pnm";
    std::unique_ptr<TFileStream> stream;
    std::unique_ptr<TOVPageWriter> writer;
    // The stream and writer live outside the callback so the test can close them after Complete
    // and read the file back.
    TStreamedPage streamed(
        [&]() -> TOVPageWriter& {
          stream = std::make_unique<TFileStream>(file.string(), TFileMode::fmCreate);
          writer = CreatePnmWriter(*stream, TOVWriterOptions{});
          return *writer;
        },
        true, true);
    TW_IMAGEINFO info{};
    info.ImageWidth = kWidth;
    info.ImageLength = c.lengthKnown ? kHeight : -1;
    info.BitsPerPixel = static_cast<TW_INT16>(c.bitsPerPixel);
    info.SamplesPerPixel = c.bitsPerPixel == 24 ? 3 : 1;
    info.PixelType = c.bitsPerPixel == 1 ? TWPT_BW : c.bitsPerPixel == 24 ? TWPT_RGB : TWPT_GRAY;
    const auto strips = MakeStrips(c.bitsPerPixel);
    TOVBitmap page;
    ASSERT_TRUE(page.Allocate(kWidth, kHeight, OVTW_PixelFormatFor(c.bitsPerPixel, true)));
    std::vector<std::uint8_t> scratch;
    for (std::size_t i = 0; i < strips.size(); ++i) {
      const Strip& s = strips[i];
      streamed.OnStrip(OVTW_ReceivedStrip(info, s.header, s.bytes.data(), s.bytes.size(), false, i == 0, scratch));
      OVTW_CopyStrip(TOVStripBuffer{s.header, s.bytes.data(), s.bytes.size(), c.bitsPerPixel, true}, page);
    }
    // No file is begun for a page that cannot stream.
    EXPECT_EQ(streamed.ClaimedWriter(), c.lengthKnown);
    if (c.cropped) page.Crop(0, 0, kWidth - 1, kHeight - 6);
    EXPECT_EQ(streamed.Complete(page, 200, 200), c.streamed);
    if (!c.streamed) continue;
    // Closes the writer, then drops it before its stream, so the file is complete before it is
    // read.
    writer->Close();
    writer.reset();
    stream.reset();
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same page written whole, the way pages that did not stream are.
    TMemoryStream whole;
    const auto direct = CreatePnmWriter(whole, TOVWriterOptions{});
    // Writes the finished page whole into memory; comparing the bytes checks the header as well as
    // the rows.
    WriteBitmapPage(*direct, page, 200, 200);
    direct->Close();
    EXPECT_EQ(written, std::string(whole.Bytes().begin(), whole.Bytes().end()));
  }
}

}  // namespace
