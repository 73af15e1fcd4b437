/*
 * Checks that every pixel of a 24-bit page has equal channels. When they do, the first channel of
 * each pixel is copied into a new 8-bit page, which replaces the original.
 */
#include "scan/GrayPage.h"

#include "bitmap/Bitmap.h"

#include <cstdint>

namespace {

bool AllGray(TOVBitmap& page) {
  for (int y = 0; y < page.Height(); ++y) {
    const std::uint8_t* pixel = page.ScanLine(y);
    for (int x = 0; x < page.Width(); ++x, pixel += 3)
      if (pixel[0] != pixel[1] || pixel[1] != pixel[2]) return false;
  }
  return true;
}

}  // namespace

bool NarrowToGray(TOVBitmap& page) {
  if (page.PixelFormat() != ov24RGB || page.Width() <= 0 || page.Height() <= 0 || !AllGray(page)) return false;
  TOVBitmap gray;
  gray.SetMinFileSize(page.MinFileSize());  // a page kept on disk is narrowed on disk
  // If the grey page cannot be allocated, the colour page is left untouched and false is returned.
  if (!gray.Allocate(page.Width(), page.Height(), ov8g)) return false;
  for (int y = 0; y < page.Height(); ++y) {
    const std::uint8_t* from = page.ScanLine(y);
    std::uint8_t* to = gray.ScanLine(y);
    for (int x = 0; x < page.Width(); ++x) to[x] = from[3 * x];
  }
  page.Assign(&gray);
  return true;
}
