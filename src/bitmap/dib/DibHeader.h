// The headers of Windows bitmaps, read in named stages: file header, information header,
// colour masks, colour table; then the pixel layout the rows follow. The DIB import and the
// BMP reader both read through these, so every check on these outside bytes is written once.
// Each stage takes bytes its caller has already got (from a block or a stream) and returns
// its failure; nothing here reads past the span it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bitmap/Pixels.h"

inline constexpr std::uint16_t kBmpFileType = 19778;  // "BM" as a little-endian word
inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::uint32_t kDibCoreHeaderSize = 12;  // the OS/2 1.x header
inline constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;

enum class TOVDibStatus {
  ok,
  notABitmap,      // the file header's type is not "BM"
  shortData,       // fewer bytes than the stage needs
  badHeaderSize,   // an information header size no bitmap has
  impossibleSize,  // a width, height or bit count no bitmap can have
  tooManyColours,  // a colour table of more than 256 entries
};

inline std::uint16_t OVReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t OVReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t OVReadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(OVReadU32(p)); }
// Bytes [offset, offset + length) lie inside a region of `size` bytes (no overflow on the way).
inline bool OVFits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// --- stage 1: the 14-byte file header ---
struct TOVBmpFileHeader {
  std::uint16_t type = kBmpFileType;
  std::uint32_t fileSize = 0;
  std::uint32_t pixelOffset = 0;  // from the start of the file header; 0 when not given
};
TOVDibStatus OVReadBmpFileHeader(std::span<const std::uint8_t> bytes, TOVBmpFileHeader& header);

// --- stage 2: the information header (12, 40, 52, 56, 64, 108 or 124 bytes, or another size
// of which the first 40 bytes are read as the 40-byte layout) ---
struct TOVDibInfo {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // as stored: negative means the rows are stored top-down
  int bitCount = 0;
  std::uint32_t compression = BI_RGB;
  std::uint32_t imageSize = 0;
  std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasResolution = true;              // the OS/2 1.x header has no resolution fields

  bool TopDown() const { return height < 0; }
  std::int64_t Rows() const { return height < 0 ? -height : height; }
  bool RunLength() const {
    return (bitCount == 8 && compression == BI_RLE8) || (bitCount == 4 && compression == BI_RLE4);
  }
};
// The 4-byte size that opens every information header.
TOVDibStatus OVReadDibHeaderSize(std::span<const std::uint8_t> bytes, std::uint32_t& headerSize);
// `header` holds the header's bytes from its size field on; fewer than headerSize bytes are
// read as if the rest were zero (a header longer than the layouts we know). Masks that the
// header itself carries (52 bytes and more with BI_BITFIELDS) are taken from it.
TOVDibStatus OVReadDibInfoHeader(std::span<const std::uint8_t> header, TOVDibInfo& info);
// Sizes no bitmap can have: a negative width, INT32_MIN rows, rows of 2^31 bits or more, more
// than 64 bits per pixel. Every caller checks this before sizing anything by the header.
TOVDibStatus OVCheckDibGeometry(const TOVDibInfo& info);

// --- stage 3: colour masks after the header ---
// How many 32-bit masks follow the header: none unless BI_BITFIELDS and the header does not
// carry its own; three, or four for 32 bits when `alphaMaskFollows` (a file may have one, a
// packed DIB does not).
int OVDibMasksAfterHeader(const TOVDibInfo& info, bool alphaMaskFollows);
TOVDibStatus OVReadDibMasks(std::span<const std::uint8_t> bytes, int count, TOVDibInfo& info);
// Without BI_BITFIELDS: 5-5-5 for 16 bits, 8-8-8-8 (alpha in the high byte) for 32.
void OVApplyDefaultDibMasks(TOVDibInfo& info);

// --- stage 4: the colour table ---
// Entries a BMP header asks for: biClrUsed, above 256 counted as 0, 0 meaning 2^bitCount for 8
// bits or fewer; no table for more than 8 bits.
std::uint32_t OVDibColorTableCount(const TOVDibInfo& info);
// 3-byte entries (blue, green, red) after the OS/2 1.x header, 4-byte ones after the others.
std::size_t OVDibColorEntrySize(const TOVDibInfo& info);
TOVDibStatus OVReadDibColorTable(std::span<const std::uint8_t> bytes, std::uint32_t count, std::size_t entrySize,
                                 std::vector<TRGB>& table);

// --- stage 5: the pixel layout ---
// Bytes per stored row: ((width × bitCount + 31) div 32) × 4.
inline std::int64_t OVDibRowLen(std::int64_t width, int bitCount) { return ((width * bitCount + 31) >> 5) * 4; }
// The most pixels `dataBytes` of run-length data can describe, for the size check before an
// image is allocated for them. The densest codes: a 2-byte run covers at most 255 pixels, a
// 2-byte end of line the rest of a row (at most `width`), a 4-byte delta moves at most 255
// columns and 255 rows on (counted as 255 x 255 pixels); one row more for a last partial row.
// An encoder that ends each row with an end of line always stays within it.
std::uint64_t OVRunLengthPixelBound(std::int64_t width, std::int64_t dataBytes);
// Dots per inch from pixels per metre, nearest with halves to even; 0 for none.
int OVDpiFromPelsPerMeter(std::int32_t pelsPerMeter);
// The width of a mask's lowest run of one bits, its number of set bits, its lowest set bit.
int OVMaskWidth(std::uint32_t mask);
int OVMaskBitCount(std::uint32_t mask);
int OVMaskShift(std::uint32_t mask);
// A right shift by a count that may be negative (then a left shift), kept to 8 bits.
std::uint8_t OVShiftTo8(std::uint32_t value, int rightShift);
