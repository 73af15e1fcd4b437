/*
 * Turns a page by moving every pixel to the place Turned computes, into a buffer whose rows are
 * sized for the turned format. 1-bit pages are handled bit by bit: the result starts all white and
 * only the black pixels are cleared. Every other layout copies whole pixels of channels × bits / 8
 * bytes.
 */
#include "ocr/PageTurn.h"

#include <cstring>
#include <utility>

namespace {

// Where the pixel at (x, y) of a width × height page lands after `turns` clockwise quarter
// turns (0..3).
std::pair<int, int> Turned(int x, int y, int width, int height, int turns) {
  switch (turns) {
    // A quarter turn clockwise: on a 4 × 3 page, (0, 0) goes to (2, 0), the top right of the 3 × 4
    // result.
    case 1: return {height - 1 - y, x};
    case 2: return {width - 1 - x, height - 1 - y};
    case 3: return {y, width - 1 - x};
    default: return {x, y};
  }
}

}  // namespace

TOVPageImage TurnPage(const TOVPageImage& page, int quarterTurns) {
  // Any count is brought into 0..3: -1 gives ((-1 % 4) + 4) % 4 = 3, which is three clockwise
  // turns.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  if (turns == 0) return page;
  const TOVPageFormat& from = page.format;
  TOVPageImage turned{from, {}};
  if (turns % 2 == 1) {
    std::swap(turned.format.width, turned.format.height);
    // The densities follow the axes they measure.
    std::swap(turned.format.dpiX, turned.format.dpiY);
  }
  const std::size_t fromRowBytes = from.RowBytes();
  const std::size_t toRowBytes = turned.format.RowBytes();
  // 1-bit rows are white (1) past their last pixel.
  turned.pixels.assign(toRowBytes * static_cast<std::size_t>(turned.format.height), from.bitsPerSample == 1 ? 0xff : 0);
  if (from.bitsPerSample == 1) {
    for (int y = 0; y < from.height; ++y) {
      const std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * fromRowBytes;
      for (int x = 0; x < from.width; ++x) {
        // A set bit is white, and the fill has already put white in place.
        if ((row[x >> 3] >> (7 - (x & 7))) & 1) continue;
        const auto [tx, ty] = Turned(x, y, from.width, from.height, turns);
        turned.pixels[static_cast<std::size_t>(ty) * toRowBytes + static_cast<std::size_t>(tx >> 3)] &=
            static_cast<std::uint8_t>(~(0x80 >> (tx & 7)));
      }
    }
    return turned;
  }
  // Bytes per pixel: 3 channels of 16 bits give 6.
  const std::size_t pixelBytes = static_cast<std::size_t>(from.channels * from.bitsPerSample / 8);
  for (int y = 0; y < from.height; ++y) {
    const std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * fromRowBytes;
    for (int x = 0; x < from.width; ++x) {
      const auto [tx, ty] = Turned(x, y, from.width, from.height, turns);
      std::memcpy(turned.pixels.data() + static_cast<std::size_t>(ty) * toRowBytes + static_cast<std::size_t>(tx) * pixelBytes,
                  row + static_cast<std::size_t>(x) * pixelBytes, pixelBytes);
    }
  }
  return turned;
}
