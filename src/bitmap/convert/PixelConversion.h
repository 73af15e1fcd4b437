// Row kernels and rules shared by the container's conversions, its pixel accessors and the
// DIB and framework-bitmap exchange. Kernels take rows, never images.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bitmap/PixelFormat.h"
#include "bitmap/Pixels.h"

class TOVBitmap;

// Per-cent weights of red, green and blue in an 8-bit grey (the library settings).
struct TOVGrayCoefficients {
  int red = 21, green = 71, blue = 8;
  static TOVGrayCoefficients FromSettings();
  constexpr int Gray(TRGB c) const { return (c.r * red + c.g * green + c.b * blue) / 100; }
};

// Pixel x of an ov1g row (most significant bit first, 1 = white), and setting it.
inline bool OVRowBit(const std::uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void OVSetRowBit(std::uint8_t* row, int x, bool value) {
  const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
  row[x >> 3] = value ? static_cast<std::uint8_t>(row[x >> 3] | mask) : static_cast<std::uint8_t>(row[x >> 3] & ~mask);
}

// A row of `width` 24-bit pixels with the first and third byte of each swapped: the container's
// blue-green-red as red-green-blue, and back. The rows must not overlap.
void OVSwapRedBlue24(const std::uint8_t* src, std::uint8_t* dst, int width);
// ov24RGB row to ov8g row by the coefficients; vectorises. The rows must not overlap.
void OVConvertRowRGB24ToGray8(const std::uint8_t* src, std::uint8_t* dst, int width, TOVGrayCoefficients coefficients);
// Any format's row as TRGB, by the rules of reading Pixels; `palette` serves ov8p (entries
// past its end read as black).
void OVReadRowRGB(TOVPixelFormat format, const std::uint8_t* row, int width, const std::vector<TRGB>& palette,
                  TRGB* out);
// One pixel of a row written from TRGB by the rules of writing Pixels (ov8p is not written).
void OVWritePixelRGB(TOVPixelFormat format, std::uint8_t* row, int x, TRGB value, TOVGrayCoefficients coefficients);

// The 8 × 8 ordered-dither matrix, row by row.
inline constexpr std::array<std::uint8_t, 64> kOrderedDitherMatrix = {
    0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4,  36, 14, 46,
    6,  38, 60, 28, 52, 20, 62, 30, 54, 22, 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27,
    49, 17, 57, 25, 15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

// Converts `source` into the ov1g image `dest` (same size) by `method`.
void OVConvertToBilevel(TOVBitmap& source, TOVBitmap& dest, TOVDitherMethod method);

// The replacement candidates CheckFormat tries for a format, in order.
std::vector<TOVPixelFormat> OVFormatPreferences(TOVPixelFormat current);
