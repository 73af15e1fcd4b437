/*
 * Reads the little-endian headers of Windows bitmaps out of byte spans, one stage per function,
 * each returning a status instead of throwing. The information header is copied into a zeroed
 * 124-byte buffer and read by fixed offsets, so short or unusual header sizes read their missing
 * fields as zero. Callers go file header, information header, geometry check, masks, colour table,
 * then size their pixel data with the row-length and run-length bounds; the mask and shift helpers
 * turn masked pixels into 8-bit channels.
 */
#include "bitmap/dib/DibHeader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

// Fields are filled even when the type is wrong; bytes 6 to 9 are skipped.
TOVDibStatus OVReadBmpFileHeader(std::span<const std::uint8_t> bytes, TOVBmpFileHeader& header) {
  if (bytes.size() < kBmpFileHeaderSize) return TOVDibStatus::shortData;
  header.type = OVReadU16(bytes.data());
  header.fileSize = OVReadU32(bytes.data() + 2);
  header.pixelOffset = OVReadU32(bytes.data() + 10);
  return header.type == kBmpFileType ? TOVDibStatus::ok : TOVDibStatus::notABitmap;
}

TOVDibStatus OVReadDibHeaderSize(std::span<const std::uint8_t> bytes, std::uint32_t& headerSize) {
  if (bytes.size() < 4) return TOVDibStatus::shortData;
  headerSize = OVReadU32(bytes.data());
  return TOVDibStatus::ok;
}

namespace {

// The OS/2 1.x core header: 16-bit width and height, no compression, no resolution.
void ReadCoreHeader(const std::uint8_t* h, TOVDibInfo& info) {
  // Width and height are unsigned 16-bit here, so a core header can never claim top-down rows.
  info.width = OVReadU16(h + 4);
  info.height = OVReadU16(h + 6);
  info.bitCount = OVReadU16(h + 10);
  info.compression = BI_RGB;
  info.hasResolution = false;
}

// Width and height are read signed, so a negative height survives for TopDown().
void ReadInfoFields(const std::uint8_t* h, TOVDibInfo& info) {
  info.width = OVReadI32(h + 4);
  info.height = OVReadI32(h + 8);
  info.bitCount = OVReadU16(h + 14);
  info.compression = OVReadU32(h + 16);
  info.imageSize = OVReadU32(h + 20);
  info.xPelsPerMeter = OVReadI32(h + 24);
  info.yPelsPerMeter = OVReadI32(h + 28);
  info.colorsUsed = OVReadU32(h + 32);
}

// Masks the header carries itself: red, green, blue from 52 bytes on, alpha from 56. The
// OS/2 2.x header (64 bytes) has other fields there.
int MasksInHeader(std::uint32_t headerSize) {
  // A 40-byte header gives 0 (its masks follow it), 52 gives 3, 56, 108 and 124 give 4.
  if (headerSize == 64) return 0;
  if (headerSize >= 56) return 4;
  return headerSize >= 52 ? 3 : 0;
}

}  // namespace

TOVDibStatus OVReadDibInfoHeader(std::span<const std::uint8_t> header, TOVDibInfo& info) {
  if (header.size() < 4) return TOVDibStatus::shortData;
  // Resetting first keeps masks or counts from an earlier read out of this one.
  info = TOVDibInfo{};
  info.headerSize = OVReadU32(header.data());
  if (info.headerSize == kDibCoreHeaderSize) {
    if (header.size() < kDibCoreHeaderSize) return TOVDibStatus::shortData;
    ReadCoreHeader(header.data(), info);
    return TOVDibStatus::ok;
  }
  // Sizes from 16 to 39 are accepted and read with zero fields past their end.
  if (info.headerSize < 16) return TOVDibStatus::badHeaderSize;
  // Headers we do not know in full are read as far as the 40-byte layout goes, zero beyond.
  std::uint8_t h[124] = {};
  // At most the span, the declared size and the buffer are copied: a 108-byte header given in 60
  // bytes leaves bytes 60 to 123 zero.
  std::copy_n(header.data(), std::min<std::size_t>({header.size(), info.headerSize, sizeof h}), h);
  ReadInfoFields(h, info);
  if (info.compression == BI_BITFIELDS) {
    const int inHeader = MasksInHeader(info.headerSize);
    for (int i = 0; i < inHeader; ++i) info.masks[i] = OVReadU32(h + 40 + 4 * i);
  }
  return TOVDibStatus::ok;
}

TOVDibStatus OVCheckDibGeometry(const TOVDibInfo& info) {
  // The width is multiplied by at least 24 bits: a width of 89478486 gives 2147483664 bits, at or
  // above 2^31, and is refused even at 1 bit per pixel.
  if (info.width < 0 || info.height == std::numeric_limits<std::int32_t>::min() || info.bitCount > 64 ||
      info.width * std::max(info.bitCount, 24) >= (std::int64_t{1} << 31)) {
    return TOVDibStatus::impossibleSize;
  }
  return TOVDibStatus::ok;
}

int OVDibMasksAfterHeader(const TOVDibInfo& info, bool alphaMaskFollows) {
  if (info.compression != BI_BITFIELDS || MasksInHeader(info.headerSize) > 0) return 0;
  if (info.headerSize == kDibCoreHeaderSize) return 0;
  // For example, a 40-byte BI_BITFIELDS header at 16 bits gives 3 masks, 12 bytes.
  return info.bitCount == 32 && alphaMaskFollows ? 4 : 3;
}

TOVDibStatus OVReadDibMasks(std::span<const std::uint8_t> bytes, int count, TOVDibInfo& info) {
  // A count outside 0 to 4 is reported as short data; masks past the count keep their values.
  if (count < 0 || count > 4 || bytes.size() < static_cast<std::size_t>(count) * 4) return TOVDibStatus::shortData;
  for (int i = 0; i < count; ++i) info.masks[i] = OVReadU32(bytes.data() + 4 * i);
  return TOVDibStatus::ok;
}

void OVApplyDefaultDibMasks(TOVDibInfo& info) {
  // Masks read from the header or after it are kept as they are.
  if (info.compression == BI_BITFIELDS) return;
  if (info.bitCount == 16) {
    info.masks[0] = 0x7C00;
    info.masks[1] = 0x03E0;
    info.masks[2] = 0x001F;
  } else if (info.bitCount == 32) {
    info.masks[0] = 0x00FF0000;
    info.masks[1] = 0x0000FF00;
    info.masks[2] = 0x000000FF;
    info.masks[3] = 0xFF000000;
  }
}

std::uint32_t OVDibColorTableCount(const TOVDibInfo& info) {
  if (info.bitCount > 8) return 0;
  if (info.headerSize == kDibCoreHeaderSize) return std::uint32_t{1} << info.bitCount;
  // A colorsUsed of 300 at 8 bits gives 256 entries, 16 gives 16.
  const std::uint32_t count = info.colorsUsed > 256 ? 0 : info.colorsUsed;
  return count == 0 ? std::uint32_t{1} << info.bitCount : count;
}

std::size_t OVDibColorEntrySize(const TOVDibInfo& info) { return info.headerSize == kDibCoreHeaderSize ? 3 : 4; }

TOVDibStatus OVReadDibColorTable(std::span<const std::uint8_t> bytes, std::uint32_t count, std::size_t entrySize,
                                 std::vector<TRGB>& table) {
  if (count > 256) return TOVDibStatus::tooManyColours;
  // The product is taken in 64 bits, so a large count times the entry size cannot wrap.
  if (!OVFits(0, std::uint64_t{count} * entrySize, bytes.size())) return TOVDibStatus::shortData;
  table.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = bytes.data() + i * entrySize;
    table[i] = TRGB{e[0], e[1], e[2]};
  }
  return TOVDibStatus::ok;
}

std::uint64_t OVRunLengthPixelBound(std::int64_t width, std::int64_t dataBytes) {
  // With no data a positive width still allows one row of pixels.
  if (width <= 0 || dataBytes <= 0) return width > 0 ? static_cast<std::uint64_t>(width) : 0;
  // Pixels per 4 bytes of data: a delta's 255 x 255, or two ends of line of a row each.
  const std::uint64_t perFourBytes = std::max<std::uint64_t>(255 * 255, 2 * static_cast<std::uint64_t>(width));
  const auto bytes = static_cast<std::uint64_t>(dataBytes);
  if (bytes > UINT64_MAX / perFourBytes) return UINT64_MAX;
  // For width 100 and 8 bytes: max(65025, 200) = 65025, (8 × 65025 + 3) / 4 = 130050, plus 100
  // gives 130150.
  return (bytes * perFourBytes + 3) / 4 + static_cast<std::uint64_t>(width);
}

// For example 2835 pixels per metre gives 72.009, so 72; 3780 gives 96.
int OVDpiFromPelsPerMeter(std::int32_t pelsPerMeter) {
  // Nearest, halves to even (the default floating-point rounding mode).
  return static_cast<int>(std::nearbyint(pelsPerMeter / 100.0 * 2.54));
}

// Only the lowest run counts: 0x0F0F has width 4 but bit count 8; 0x03E0 has shift 5 and width 5.
int OVMaskWidth(std::uint32_t mask) { return mask == 0 ? 0 : std::countr_one(mask >> std::countr_zero(mask)); }
int OVMaskBitCount(std::uint32_t mask) { return std::popcount(mask); }
int OVMaskShift(std::uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

std::uint8_t OVShiftTo8(std::uint32_t value, int rightShift) {
  // Shifts of 32 or more either way give 0, since shifting a 32-bit value that far is undefined.
  // For a 5-bit red mask 0x7C00 a shift of 7 gives 0xF8; for blue 0x001F a shift of -3 gives 0xF8
  // too.
  if (rightShift >= 32 || rightShift <= -32) return 0;
  return static_cast<std::uint8_t>(rightShift >= 0 ? value >> rightShift : value << -rightShift);
}
