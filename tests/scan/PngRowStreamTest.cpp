// The row-streaming PNG encoder on its own: rows in, a file libpng decodes back to the same
// rows, whatever the segment size, thread count, filters and layout; the header carries the
// height and resolution known only at the end.
#include "PngDecode.h"

#include "formats/PngRowStream.h"
#include "framework/OVException.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using scantest::DecodePng;

struct StreamCase {
  const char* name;
  std::uint32_t width;
  int channels, bitDepth;
  std::uint32_t rows;
  int filters;
  std::size_t segmentBytes;
  int threads;
};

// Each case stresses one part of the stream: fields are name, width in pixels, channels, bit
// depth, row count, libpng filter flags, segment size in bytes and thread count; the test runs
// every case once per deflater.
const StreamCase kCases[] = {
    {"one pixel", 1, 1, 8, 1, 0, 1 << 20, 1},
    {"1-bit rows ending inside a byte, a segment every few rows", 13, 1, 1, 200, 0, 64, 2},
    {"adaptive filters across segment boundaries", 37, 3, 8, 300, PNG_ALL_FILTERS, 4096, 3},
    {"one row per segment, the dictionary spanning several rows", 5000, 1, 8, 40, PNG_ALL_FILTERS, 1, 2},
    {"rows longer than the deflate window", 20000, 3, 8, 3, PNG_FILTER_PAETH, 1, 4},
    {"16-bit grey", 64, 1, 16, 50, PNG_FILTER_UP, 512, 2},
};

// Structured rows with some noise: compressible, and the filters matter.
std::vector<std::vector<std::uint8_t>> MakeRows(std::size_t rowBytes, std::uint32_t count) {
  std::vector<std::vector<std::uint8_t>> rows(count, std::vector<std::uint8_t>(rowBytes));
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < count; ++y)
    for (std::size_t x = 0; x < rowBytes; ++x) {
      // The seed advances once per byte from a fixed start, so every call builds the same rows;
      // bits 16 and 17 of the seed add noise of 0 to 3 to a gradient that wraps at 256, e.g. x=1,
      // y=1 gives 20 plus the noise.
      seed = seed * 1103515245u + 12345u;
      rows[y][x] = static_cast<std::uint8_t>(x * 7 + y * 13 + ((seed >> 16) & 3));
    }
  return rows;
}

class PngRowStreamTest : public ::testing::Test {
 protected:
  test_support::TempFolder fTemp{"png-row-stream"};
  // Initialised from fTemp, so it relies on fTemp being declared, and therefore constructed,
  // first.
  const std::filesystem::path fFolder = fTemp.Path();
};

TEST_F(PngRowStreamTest, DecodesToTheRowsGivenWithTheHeightAndResolutionGivenAtTheEnd) {
  // zlib pieces primed with the window before them, and libdeflate pieces without one.
  for (const auto& [deflater, c] : [] {
         // Builds the cross product, two deflaters times six cases, so twelve streams are written
         // and decoded in turn.
         std::vector<std::pair<TPngDeflater, StreamCase>> all;
         for (const TPngDeflater d : {TPngDeflater::Zlib, TPngDeflater::Libdeflate})
           for (const auto& c : kCases) all.emplace_back(d, c);
         return all;
       }()) {
    SCOPED_TRACE(std::string(c.name) + (deflater == TPngDeflater::Zlib ? ", zlib" : ", libdeflate"));
    TPngStreamFormat format;
    format.deflater = deflater;
    format.width = c.width;
    format.channels = c.channels;
    format.bitDepth = c.bitDepth;
    format.filters = c.filters;
    format.level = 6;
    format.segmentBytes = c.segmentBytes;
    format.threads = c.threads;
    // Every run writes to the same file name, overwriting the previous run's file.
    const std::string file = (fFolder / "stream.png").string();
    std::vector<std::vector<std::uint8_t>> rows;
    {
      // The stream lives only inside this block, so its lifetime ends before the file is read
      // back.
      TPngRowStream stream(file, format);
      rows = MakeRows(stream.RowBytes(), c.rows);
      // With 1-bit pixels and a width not a multiple of 8, the last byte has unused low bits; for
      // width 13, 13 % 8 = 5 and the mask 0xff << 3 keeps 0xF8, clearing three bits so the
      // comparison at the end covers only pixel bits.
      if (c.bitDepth == 1 && c.width % 8 != 0)
        for (auto& row : rows) row.back() &= static_cast<std::uint8_t>(0xff << (8 - c.width % 8));
      for (const auto& row : rows) stream.AddRow(row.data());
      EXPECT_EQ(stream.Rows(), c.rows);
      // The resolution and the row count reach the file only here, after every row, which is what
      // the header checks below rely on.
      stream.Finish(300, 150);
    }
    const auto decoded = DecodePng(file);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.rows);
    EXPECT_EQ(decoded.bitDepth, c.bitDepth);
    EXPECT_EQ(decoded.colorType, c.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY);
    // 300 dots per inch over 0.0254 m per inch is 11811.02, stored as 11811; 150 gives 5905.5,
    // stored as 5906.
    EXPECT_EQ(decoded.pixelsPerMetreX, 11811u);  // 300 dpi
    EXPECT_EQ(decoded.pixelsPerMetreY, 5906u);   // 150 dpi
    EXPECT_TRUE(decoded.rows == rows);
  }
}

// Finishing a stream that was given no rows must throw, and a path whose folder does not exist
// must already fail in the constructor with EOVException.
TEST_F(PngRowStreamTest, AnImageWithoutRowsOrAFileThatCannotBeOpenedIsAnError) {
  TPngStreamFormat format;
  format.width = 8;
  TPngRowStream empty((fFolder / "empty.png").string(), format);
  EXPECT_ANY_THROW(empty.Finish(72, 72));
  EXPECT_THROW(TPngRowStream((fFolder / "missing" / "page.png").string(), format), EOVException);
}

}  // namespace
