#include "DibImage.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace virtualscanner {
namespace {

constexpr std::size_t kHeaderSize = 40;

int DibBitCount(const ChartPage& page) {
  switch (page.bitDepth) {
    case 1:
      return 1;
    case 8:
    case 16:
      return 8;
    default:
      return 24;
  }
}

std::size_t PaletteEntries(const ChartPage& page) {
  const int bits = DibBitCount(page);
  return bits == 1 ? 2 : bits == 8 ? 256 : 0;
}

std::size_t DibStride(const ChartPage& page) {
  return ((static_cast<std::size_t>(page.width) * DibBitCount(page) + 31) / 32) * 4;
}

void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

std::optional<std::size_t> DibSize(const ChartPage& page) {
  if (page.width <= 0 || page.height <= 0) return std::nullopt;
  const std::size_t stride = DibStride(page);
  const std::size_t limit = std::numeric_limits<std::int32_t>::max();
  if (stride > limit / static_cast<std::size_t>(page.height)) return std::nullopt;
  const std::size_t total = kHeaderSize + PaletteEntries(page) * 4 + stride * page.height;
  if (total > limit) return std::nullopt;
  return total;
}

void WriteDib(const ChartPage& page, std::uint8_t* out) {
  const int bits = DibBitCount(page);
  const std::size_t stride = DibStride(page), entries = PaletteEntries(page);
  std::memset(out, 0, kHeaderSize);
  Put32(out, kHeaderSize);
  Put32(out + 4, static_cast<std::uint32_t>(page.width));
  Put32(out + 8, static_cast<std::uint32_t>(page.height));  // positive: bottom-up
  Put16(out + 12, 1);
  Put16(out + 14, static_cast<std::uint16_t>(bits));
  Put32(out + 20, static_cast<std::uint32_t>(stride * page.height));
  Put32(out + 24, static_cast<std::uint32_t>(std::lround(page.xDpi * 39.3700787)));
  Put32(out + 28, static_cast<std::uint32_t>(std::lround(page.yDpi * 39.3700787)));
  Put32(out + 32, static_cast<std::uint32_t>(entries));

  // The rows keep the device's bit meaning; the colour table says what a value looks like,
  // so a vanilla page gets a table that runs from white to black.
  std::uint8_t* palette = out + kHeaderSize;
  for (std::size_t i = 0; i < entries; ++i) {
    std::uint8_t level = entries == 2 ? static_cast<std::uint8_t>(i * 255) : static_cast<std::uint8_t>(i);
    if (page.vanilla) level = static_cast<std::uint8_t>(255 - level);
    palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = level;
    palette[4 * i + 3] = 0;
  }

  std::uint8_t* pixels = palette + entries * 4;
  std::vector<std::uint8_t> row(ChartBytesPerRow(page));
  for (int y = 0; y < page.height; ++y) {
    RenderChartRow(page, y, row);
    std::uint8_t* dst = pixels + static_cast<std::size_t>(page.height - 1 - y) * stride;
    switch (page.bitDepth) {
      case 1:
      case 8:
        std::memcpy(dst, row.data(), row.size());
        break;
      case 16:  // little-endian samples: the high byte is the second
        for (int x = 0; x < page.width; ++x) dst[x] = row[2 * x + 1];
        break;
      case 24:
        for (int x = 0; x < page.width; ++x) {
          dst[3 * x] = row[3 * x + 2];
          dst[3 * x + 1] = row[3 * x + 1];
          dst[3 * x + 2] = row[3 * x];
        }
        break;
      case 48:
        for (int x = 0; x < page.width; ++x) {
          dst[3 * x] = row[6 * x + 5];
          dst[3 * x + 1] = row[6 * x + 3];
          dst[3 * x + 2] = row[6 * x + 1];
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace virtualscanner
