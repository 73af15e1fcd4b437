/*
 * Turns a SourcePage into a packed DIB in two calls: PackedDibSize checks that the image fits
 * 32-bit DIB fields and gives the buffer size, then WritePackedDib fills a buffer of that size.
 * The layout is a 40-byte info header, a grey colour table for 1-bit and 8-bit images, then the
 * rows bottom-up, each padded to a multiple of four bytes. Rows come from the page's readRow one
 * at a time, and 16-bit samples are cut to their high byte.
 */
#include "PackedDib.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace virtualscanner {
namespace {

// Size of the info header, and the offset where the colour table begins.
constexpr std::size_t kHeaderSize = 40;
// Inches per metre; the header stores density in pixels per metre, so 300 dpi becomes lround(300 *
// 39.37...) = 11811.
constexpr double kDotsPerMetrePerDpi = 39.3700787;

// A 1-bit page stays 1-bit, a 3-channel page becomes 24-bit colour, and every other page (8-bit or
// 16-bit grey) becomes 8-bit.
int DibBitCount(const SourcePage& page) { return page.depth == 1 ? 1 : page.channels == 3 ? 24 : 8; }

// Only 1-bit and 8-bit images get a colour table; 24-bit rows hold their colours directly.
std::size_t PaletteEntries(const SourcePage& page) {
  const int bits = DibBitCount(page);
  return bits == 1 ? 2 : bits == 8 ? 256 : 0;
}

// Row bits rounded up to whole 32-bit words: a 10-pixel row is 4 bytes at 1 bit ((10 + 31) / 32 *
// 4) and 32 bytes at 24 bits ((240 + 31) / 32 * 4).
std::size_t DibStride(const SourcePage& page) {
  return ((static_cast<std::size_t>(page.width) * DibBitCount(page) + 31) / 32) * 4;
}

void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

std::optional<std::size_t> PackedDibSize(const SourcePage& page) {
  if (page.width <= 0 || page.height <= 0) return std::nullopt;
  const std::size_t stride = DibStride(page);
  const std::size_t limit = std::numeric_limits<std::int32_t>::max();
  // Checks stride * height against INT32_MAX by division, so the product itself cannot overflow
  // before the test.
  if (stride > limit / static_cast<std::size_t>(page.height)) return std::nullopt;
  // Header, 4 bytes per colour-table entry, then the pixel rows.
  const std::size_t total = kHeaderSize + PaletteEntries(page) * 4 + stride * page.height;
  if (total > limit) return std::nullopt;
  return total;
}

void WritePackedDib(const SourcePage& page, std::uint8_t* out) {
  const int bits = DibBitCount(page);
  const std::size_t stride = DibStride(page), entries = PaletteEntries(page);
  // Zeroing the header leaves compression (offset 16) as uncompressed and the important-colour
  // count (offset 36) as zero.
  std::memset(out, 0, kHeaderSize);
  Put32(out, kHeaderSize);
  Put32(out + 4, static_cast<std::uint32_t>(page.width));
  Put32(out + 8, static_cast<std::uint32_t>(page.height));  // positive: bottom-up
  Put16(out + 12, 1);
  Put16(out + 14, static_cast<std::uint16_t>(bits));
  Put32(out + 20, static_cast<std::uint32_t>(stride * page.height));
  Put32(out + 24, static_cast<std::uint32_t>(std::lround(page.xDpi * kDotsPerMetrePerDpi)));
  Put32(out + 28, static_cast<std::uint32_t>(std::lround(page.yDpi * kDotsPerMetrePerDpi)));
  Put32(out + 32, static_cast<std::uint32_t>(entries));
  std::uint8_t* palette = out + kHeaderSize;
  for (std::size_t i = 0; i < entries; ++i) {
    // Two entries run 0 and 255; 256 entries run 0 to 255. A vanilla page reverses either ramp, so
    // value zero shows as white.
    auto level = static_cast<std::uint8_t>(entries == 2 ? i * 255 : i);
    if (page.minIsWhite) level = static_cast<std::uint8_t>(255 - level);
    // Each entry is blue, green, red, reserved; equal levels make it grey.
    palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = level;
    palette[i * 4 + 3] = 0;
  }
  std::uint8_t* pixels = palette + entries * 4;
  const std::size_t sampleBytes = page.depth == 16 ? 2 : 1;
  // 16-bit samples are little-endian: the high byte is the second one.
  const std::size_t high = sampleBytes - 1;
  // One input row in the page's own layout, reused for every row.
  std::vector<std::uint8_t> in(page.BytesPerRow());
  for (int y = 0; y < page.height; ++y) {
    // Top row y = 0 goes to the last DIB row, because a positive height means bottom-up.
    std::uint8_t* outRow = pixels + static_cast<std::size_t>(page.height - 1 - y) * stride;
    // Clears the padding past the pixels, which the copies below never touch.
    std::memset(outRow, 0, stride);
    page.readRow(y, in);
    if (bits == 1) {
      // 1-bit input rows are already packed MSB-first and are no longer than the stride, so they
      // copy directly.
      std::memcpy(outRow, in.data(), in.size());
    } else if (bits == 8) {
      for (int x = 0; x < page.width; ++x) outRow[x] = in[x * sampleBytes + high];
    } else {
      for (int x = 0; x < page.width; ++x) {
        const std::uint8_t* p = in.data() + static_cast<std::size_t>(x) * 3 * sampleBytes;
        outRow[x * 3] = p[2 * sampleBytes + high];  // blue first
        outRow[x * 3 + 1] = p[sampleBytes + high];
        // The first sample (red) goes last, completing blue, green, red order.
        outRow[x * 3 + 2] = p[high];
      }
    }
  }
}

}  // namespace virtualscanner
