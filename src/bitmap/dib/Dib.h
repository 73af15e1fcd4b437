// Packed device-independent bitmaps: the little-endian header, and the export of a
// container rectangle into a global memory block (the import is TOVBitmap::CopyFromDIB).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bitmap/dib/DibHeader.h"

class TOVBitmap;

struct TOVBitmapInfoHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(TOVBitmapInfoHeader) == 40);

constexpr std::uint32_t OVFourCC(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
         (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}

// Builds a packed DIB of the rectangle x1 <= x < x2, y1 <= y < y2 (x2 or y2 of 0: the image's
// width or height) in movable global memory that the caller owns; nullptr on failure or for
// a rectangle outside the image.
void* _CopyBitmaptoDIBEx(TOVBitmap& bitmap, int x1, int y1, int x2, int y2, int dpiX, int dpiY);

// Where the export's progress lines go (the input/output component's print log); none by default.
void OVSetPrintLog(std::function<void(const std::string&)> log);
