/*
 * Builds the bytes of a bitmap page. DibPrologue writes the optional file header, the 40-byte info
 * header and a grey palette, and refuses any page whose size would not fit the 32-bit fields.
 * PlainRowToDib turns one plain row into one padded bitmap row. The two row sizes on PageFormat
 * tie them together: PlainBytesPerRow sizes the input row, and DibBytesPerRow sizes the output row
 * and the image size the header announces. A caller writes the prologue once, then one converted
 * row per source row, in the order the sign of the header's height says.
 */
#include "pages/DibPage.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace wiaservice {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr double kDotsPerMetrePerDpi = 39.3700787;

// Writes the value in the host's byte order.
void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// Only 1-bit bilevel and 8-bit grey pages carry a palette, with 2 and 256 entries; 24-bit colour
// has none.
std::size_t PaletteEntries(const PageFormat& format) {
  const int bits = format.BitsPerPixel();
  return bits == 1 ? 2 : bits == 8 ? 256 : 0;
}

}  // namespace

// Rounds up to whole bytes: a bilevel row 10 pixels wide needs (10 + 7) / 8 = 2 bytes, and a
// 16-bit grey row 100 wide needs 200.
std::size_t PageFormat::PlainBytesPerRow() const {
  return (static_cast<std::size_t>(width) * channels * depth + 7) / 8;
}

// Pads to a multiple of 4 bytes at 8 bits per sample. A colour row 10 wide has 240 bits, giving
// (240 + 31) / 32 = 8 words, or 32 bytes; a bilevel row 10 wide gives 4 bytes.
std::size_t PageFormat::DibBytesPerRow() const {
  return ((static_cast<std::size_t>(width) * BitsPerPixel() + 31) / 32) * 4;
}

std::optional<std::vector<std::uint8_t>> DibPrologue(const PageFormat& format, RowOrder order, bool withFileHeader) {
  if (format.width <= 0 || format.height <= 0) return std::nullopt;
  const std::size_t stride = format.DibBytesPerRow();
  const std::size_t limit = std::numeric_limits<std::int32_t>::max();
  // Dividing instead of multiplying keeps stride * height from overflowing while it is checked
  // against INT32_MAX.
  if (stride > limit / static_cast<std::size_t>(format.height)) return std::nullopt;
  const std::size_t entries = PaletteEntries(format);
  const std::size_t fileHeader = withFileHeader ? kFileHeaderSize : 0;
  // A grey BMP needs 14 + 40 + 256 * 4 = 1078 bytes; a colour memory bitmap needs 40.
  const std::size_t prologue = fileHeader + kInfoHeaderSize + entries * 4;
  const std::size_t imageBytes = stride * format.height;
  if (imageBytes > limit - prologue) return std::nullopt;

  // Zero-filled, so every field not written stays 0, among them the compression field, which means
  // uncompressed rows.
  std::vector<std::uint8_t> bytes(prologue, 0);
  std::uint8_t* p = bytes.data();
  if (withFileHeader) {
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<std::uint32_t>(prologue + imageBytes));
    Put32(p + 10, static_cast<std::uint32_t>(prologue));
    p += kFileHeaderSize;
  }
  // A negative height marks a top-down bitmap, and the cast to uint32 keeps its two's-complement
  // bits.
  const std::int32_t height = order == RowOrder::TopDown ? -format.height : format.height;
  Put32(p, kInfoHeaderSize);
  Put32(p + 4, static_cast<std::uint32_t>(format.width));
  Put32(p + 8, static_cast<std::uint32_t>(height));
  Put16(p + 12, 1);
  Put16(p + 14, static_cast<std::uint16_t>(format.BitsPerPixel()));
  Put32(p + 20, static_cast<std::uint32_t>(imageBytes));
  // Converts dots per inch to pixels per metre: 300 dpi gives 11811.02, which rounds to 11811.
  Put32(p + 24, static_cast<std::uint32_t>(std::lround(format.xDpi * kDotsPerMetrePerDpi)));
  Put32(p + 28, static_cast<std::uint32_t>(std::lround(format.yDpi * kDotsPerMetrePerDpi)));
  Put32(p + 32, static_cast<std::uint32_t>(entries));
  std::uint8_t* palette = p + kInfoHeaderSize;
  for (std::size_t i = 0; i < entries; ++i) {
    // Bilevel entries are 0 = black and 1 = white, matching the plain rows' 0 = black. Grey entry
    // i has level i. The fourth byte of each entry stays 0.
    const auto level = static_cast<std::uint8_t>(entries == 2 ? i * 255 : i);
    palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = level;
  }
  return bytes;
}

// `dib` must hold DibBytesPerRow bytes and `plain` PlainBytesPerRow bytes. Bilevel rows are copied
// bit for bit, because the plain bit order and the palette above already match the bitmap.
void PlainRowToDib(const PageFormat& format, const std::uint8_t* plain, std::uint8_t* dib) {
  const std::size_t stride = format.DibBytesPerRow();
  std::memset(dib, 0, stride);
  if (format.depth == 1) {
    std::memcpy(dib, plain, format.PlainBytesPerRow());
    return;
  }
  // 16-bit samples are little-endian: the high byte is the second one.
  const std::size_t sampleBytes = format.depth == 16 ? 2 : 1;
  // The offset of the kept byte inside a sample: 0 for 8-bit and 1 for 16-bit, so a 16-bit grey
  // pixel at x = 3 reads plain[7].
  const std::size_t high = sampleBytes - 1;
  if (format.channels == 1) {
    for (int x = 0; x < format.width; ++x) dib[x] = plain[x * sampleBytes + high];
    return;
  }
  // Reverses RGB into the bitmap's BGR. For 16-bit colour at x = 2, `in` starts at plain + 12, and
  // blue, green and red come from in[5], in[3] and in[1].
  for (int x = 0; x < format.width; ++x) {
    const std::uint8_t* in = plain + static_cast<std::size_t>(x) * 3 * sampleBytes;
    dib[x * 3] = in[2 * sampleBytes + high];  // blue first
    dib[x * 3 + 1] = in[sampleBytes + high];
    dib[x * 3 + 2] = in[high];
  }
}

}  // namespace wiaservice
