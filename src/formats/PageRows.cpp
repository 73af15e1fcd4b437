/*
 * Turns a bitmap into the rows a page writer takes. The pixel format gives the channel count and
 * bits per sample, and each scan line is copied out, with colour reordered to red, green, blue.
 */
#include "formats/PageRows.h"

#include "bitmap/Bitmap.h"
#include "framework/OVException.h"

#include <cstring>

TPageLayout PageLayoutOf(TOVBitmap& bitmap) {
  TPageLayout layout;
  layout.width = bitmap.Width();
  layout.height = bitmap.Height();
  switch (bitmap.PixelFormat()) {
    case ov1g:
      layout.channels = 1;
      layout.bitsPerSample = 1;
      break;
    case ov8g:
      layout.channels = 1;
      layout.bitsPerSample = 8;
      break;
    case ov16g:
      layout.channels = 1;
      layout.bitsPerSample = 16;
      break;
    case ov24RGB:
      layout.channels = 3;
      layout.bitsPerSample = 8;
      break;
    case ov48RGB:
      layout.channels = 3;
      layout.bitsPerSample = 16;
      break;
    default:
      // Any pixel format outside these five throws.
      throw EOVException("The image's pixel format cannot be written in this format");
  }
  return layout;
}

void ReadPageRow(TOVBitmap& bitmap, const TPageLayout& layout, int y, std::vector<std::uint8_t>& row) {
  // The row is resized to the layout's row bytes, so the caller can reuse one buffer for every
  // row.
  row.resize(layout.RowBytes());
  const std::uint8_t* source = bitmap.ScanLine(y);
  if (bitmap.PixelFormat() == ov24RGB) {
    // Stored blue, green, red.
    for (int x = 0; x < layout.width; ++x) {
      row[3 * x] = source[3 * x + 2];
      row[3 * x + 1] = source[3 * x + 1];
      row[3 * x + 2] = source[3 * x];
    }
    return;
  }
  std::memcpy(row.data(), source, row.size());
  // Example: width 10 leaves 10 % 8 = 2 pixels in the last byte, and 0xFF >> 2 = 0x3F sets its six
  // low bits.
  if (layout.bitsPerSample == 1 && layout.width % 8 != 0) {
    // Padding bits beyond the last pixel are not part of the image: keep them white.
    row.back() |= static_cast<std::uint8_t>(0xFF >> (layout.width % 8));
  }
}
