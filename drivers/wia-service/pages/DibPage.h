// A page as the service sends it in a bitmap format: the bitmap header (with a file header for
// BMP, without one for the memory bitmap), the palette of bilevel and grey pages, then rows
// padded to four bytes. Memory bitmaps are stored top-down (negative height), so rows can go out
// as the device delivers them; BMP files keep the usual bottom-up order.
//
// Rows come in one plain layout: samples interleaved red, green, blue; 16-bit samples
// little-endian; bilevel rows with 0 = black and the most significant bit leftmost. A bitmap
// carries 8 bits per sample, so 16-bit samples keep their high byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace wiaservice {

struct PageFormat {
  int width = 0, height = 0;  // pixels
  int channels = 3;           // 1: bilevel or grey, 3: colour
  int depth = 8;              // bits per sample of the plain rows: 1, 8 or 16
  int xDpi = 100, yDpi = 100;

  int BitsPerPixel() const { return depth == 1 ? 1 : channels * 8; }
  std::size_t PlainBytesPerRow() const;
  std::size_t DibBytesPerRow() const;
};

enum class RowOrder { TopDown, BottomUp };

// The bytes before the first row, or nothing when the page does not fit 32-bit bitmap fields.
std::optional<std::vector<std::uint8_t>> DibPrologue(const PageFormat& format, RowOrder order, bool withFileHeader);

// Converts one plain row into a bitmap row of DibBytesPerRow bytes (padding zeroed).
void PlainRowToDib(const PageFormat& format, const std::uint8_t* plain, std::uint8_t* dib);

}  // namespace wiaservice
