/*
 * Computes the test chart pixel by pixel from page coordinates. GridOf turns a page's resolution
 * and frame origin into whole-pixel measures, ColourAt picks the colour of one page pixel from
 * those measures, and RenderChartRow packs the colours of one frame row at the requested depth.
 * Colours depend only on page coordinates, so a frame offset simply shifts which page pixels are
 * read.
 */
#include "TestChart.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace virtualscanner {
namespace {

constexpr std::uint16_t kFull = 0xFFFF;
constexpr Rgb16 kWhite{kFull, kFull, kFull};
constexpr Rgb16 kBlack{0, 0, 0};
constexpr Rgb16 kBars[8] = {
    kWhite, {kFull, kFull, 0}, {0, kFull, kFull}, {0, kFull, 0}, {kFull, 0, kFull}, {kFull, 0, 0}, {0, 0, kFull},
    kBlack,
};

// Low byte first: 0x1234 is written as 0x34, 0x12.
void Put16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

// The chart's measures in whole pixels for one page, worked out once per row rather than
// once per pixel.
struct ChartGrid {
  long originX, originY;  // the frame's origin on the page
  long inchX, inchY;
  long cellW, cellH;  // one text mark
};

ChartGrid GridOf(const ChartPage& page) {
  // The frame's origin rounded to whole pixels, so neighbouring frames at one resolution
  // line up exactly.
  ChartGrid grid;
  grid.originX = std::lround(page.leftInches * page.xDpi);
  grid.originY = std::lround(page.topInches * page.yDpi);
  // Kept at least 1 so that the divisions by an inch in ColourAt never divide by zero, even below
  // 0.5 dpi.
  grid.inchX = std::max(1L, std::lround(page.xDpi));
  grid.inchY = std::max(1L, std::lround(page.yDpi));
  // At 100 dpi a mark cell is 8 by 16 pixels.
  grid.cellW = std::max(1L, grid.inchX / 12);
  grid.cellH = std::max(1L, grid.inchY / 6);
  return grid;
}

// The colour at page pixel (px, py).
Rgb16 ColourAt(const ChartGrid& grid, long px, long py) {
  const long inchX = grid.inchX, inchY = grid.inchY;
  // The bars repeat every eight inches.
  if (py < inchY) return kBars[(px / inchX) % 8];
  if (py < 2 * inchY) {
    // The ramp reaches white at eight inches and stays white beyond that. At 100 dpi, pixel 400
    // gives 400 * 65535 / 800 = 32767, mid grey.
    const long level = std::min<long>(kFull, px * kFull / (8 * inchX));
    const auto grey = static_cast<std::uint16_t>(level);
    return {grey, grey, grey};
  }
  if (py < 3 * inchY) {
    // Left of 4 inches, alternate columns are dark; to the right, alternate rows are.
    const bool dark = px < 4 * inchX ? px % 2 == 0 : py % 2 == 0;
    return dark ? kBlack : kWhite;
  }
  // Text-like marks: "characters" 1/12" wide in lines 1/6" high, with word gaps and a left
  // margin of a quarter inch.
  if (px < inchX / 4) return kWhite;
  const long cellW = grid.cellW, cellH = grid.cellH;
  const long column = px / cellW, line = py / cellH;
  const long ix = px % cellW, iy = py % cellH;
  // The glyph fills the left three quarters and top two thirds of its cell. A fixed pattern blanks
  // some cells as word gaps. On every third diagonal, strokes are the left third plus the top
  // sixth of the cell; other cells get a checkerboard.
  const bool inGlyph = ix * 4 < cellW * 3 && iy * 3 < cellH * 2;
  const bool wordGap = (column * 7 + line * 13) % 5 == 0;
  const bool stroke = ((column + line) % 3 == 0) ? (ix * 3 < cellW || iy * 6 < cellH) : ((ix + iy) % 2 == 0);
  return inGlyph && !wordGap && stroke ? kBlack : kWhite;
}

}  // namespace

Rgb16 ChartColour(const ChartPage& page, int x, int y) {
  const ChartGrid grid = GridOf(page);
  return ColourAt(grid, x + grid.originX, y + grid.originY);
}

std::uint16_t Luminance(Rgb16 c) {
  // The weights add up to 1000, so white stays 65535 and black stays 0.
  return static_cast<std::uint16_t>((299u * c.red + 587u * c.green + 114u * c.blue) / 1000u);
}

std::size_t ChartBytesPerRow(const ChartPage& page) {
  // Bits are rounded up to whole bytes: 10 pixels at depth 1 need (10 + 7) / 8 = 2 bytes.
  return (static_cast<std::size_t>(page.width) * page.bitDepth + 7) / 8;
}

void RenderChartRow(const ChartPage& page, int y, std::span<std::uint8_t> row) {
  assert(row.size() >= ChartBytesPerRow(page));
  // Clearing is needed because the bilevel case only ORs bits in. It also zeroes any bytes past
  // the packed data.
  std::fill(row.begin(), row.end(), 0);
  const ChartGrid grid = GridOf(page);
  const long py = y + grid.originY;
  for (int x = 0; x < page.width; ++x) {
    const Rgb16 c = ColourAt(grid, x + grid.originX, py);
    switch (page.bitDepth) {
      case 1: {
        // Only the top 8 bits of the luminance are compared with the threshold. The bit is set for
        // white when vanilla is false and for black when it is true.
        const bool white = (Luminance(c) >> 8) >= page.threshold;
        if (white != page.vanilla) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        break;
      }
      case 8: {
        const auto grey = static_cast<std::uint8_t>(Luminance(c) >> 8);
        // Vanilla inverts the grey, so black becomes 255.
        row[x] = page.vanilla ? static_cast<std::uint8_t>(255 - grey) : grey;
        break;
      }
      case 16: {
        const auto grey = Luminance(c);
        Put16(&row[2 * x], page.vanilla ? static_cast<std::uint16_t>(kFull - grey) : grey);
        break;
      }
      case 24:
        // Each channel keeps only its top 8 bits.
        row[3 * x] = static_cast<std::uint8_t>(c.red >> 8);
        row[3 * x + 1] = static_cast<std::uint8_t>(c.green >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(c.blue >> 8);
        break;
      case 48:
        Put16(&row[6 * x], c.red);
        Put16(&row[6 * x + 2], c.green);
        Put16(&row[6 * x + 4], c.blue);
        break;
      default:
        assert(false && "the source only offers depths 1, 8, 16, 24 and 48");
    }
  }
}

}  // namespace virtualscanner
