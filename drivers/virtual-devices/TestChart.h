// The page every virtual device scans: a test chart defined on the physical page in inches,
// so the same frame at the same resolution always yields the same pixels. From the top:
// one inch of colour bars (white, yellow, cyan, green, magenta, red, blue, black, one inch
// each), one inch of grey ramp (black to white over eight inches), one inch of fine lines
// (single-pixel vertical lines left of 4", single-pixel horizontal lines right of it), and
// text-like marks below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace virtualscanner {

struct Rgb16 {
  std::uint16_t red, green, blue;
  friend bool operator==(const Rgb16&, const Rgb16&) = default;
};

struct ChartPage {
  double xDpi = 100, yDpi = 100;
  double leftInches = 0, topInches = 0;  // where the frame starts on the page
  int width = 0, height = 0;             // pixels
  std::uint16_t pixelType = 2;           // TWPT_BW, TWPT_GRAY, TWPT_RGB
  std::uint16_t bitDepth = 24;           // 1; 8, 16; 24, 48
  bool vanilla = false;                  // zero is white (bilevel and grey only)
  std::uint8_t threshold = 128;          // bilevel: grey levels below it are black
};

// The colour at pixel (x, y) of the frame, before pixel type and depth are applied.
Rgb16 ChartColour(const ChartPage& page, int x, int y);

// 16-bit luminance of a colour (ITU-R BT.601 weights).
std::uint16_t Luminance(Rgb16 colour);

// Bytes of one packed row as TWAIN sends it: no padding, bits most significant first,
// RGB in red-green-blue order, 16-bit samples little-endian.
std::size_t ChartBytesPerRow(const ChartPage& page);

// Writes row y into `row`, which must hold ChartBytesPerRow bytes.
void RenderChartRow(const ChartPage& page, int y, std::span<std::uint8_t> row);

}  // namespace virtualscanner
