// Rows of an image in the order interchange formats store them: colour as red, green, blue;
// 16-bit samples as host-order words; 1-bit rows packed most significant bit first with
// 1 = white. Every page writer takes its rows in this layout, so the files of one page in
// different formats hold the same pixels.
#pragma once

#include "bitmap/PixelFormat.h"

#include <cstdint>
#include <vector>

class TOVBitmap;
class TOVPageWriter;

// The layouts the writers accept: 1-bit, 8-bit and 16-bit grey, 8-bit and 16-bit colour.
struct TPageLayout {
  int width = 0;
  int height = 0;
  int channels = 0;       // 1 or 3
  int bitsPerSample = 0;  // 1, 8 or 16
  std::size_t RowBytes() const { return (static_cast<std::size_t>(width) * channels * bitsPerSample + 7) / 8; }
};

// The layout of `bitmap`; raises EOVException for a pixel format no writer takes (palette,
// CMYK, Lab, float, alpha).
TPageLayout PageLayoutOf(TOVBitmap& bitmap);

// Row `y` (from the top) in the layout above; `row` is resized to RowBytes().
void ReadPageRow(TOVBitmap& bitmap, const TPageLayout& layout, int y, std::vector<std::uint8_t>& row);

// Writes `bitmap` as one page through `writer` (begin, rows, finish) with the density given.
// Raises as the writer does, and EOVException for a pixel format no writer takes.
void WriteBitmapPage(TOVPageWriter& writer, TOVBitmap& bitmap, double dpiX, double dpiY);
