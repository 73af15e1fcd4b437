/*
 * Straightens a page by copying it into a Leptonica image, letting Leptonica find and remove the
 * skew, and copying the result back into the page's own layout. Any result Leptonica cannot give
 * back at the same size and depth leaves the page as it was, so deskewing never changes the page's
 * format.
 */
#include "ocr/PageDeskew.h"

#include <leptonica/allheaders.h>

#include <memory>

namespace {

struct PixDestroyer {
  // pixDestroy takes the pointer's address and clears it, so a local copy is passed.
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDestroyer>;

PixPtr PixOf(const TOVPageImage& page) {
  const TOVPageFormat& f = page.format;
  // The depth is chosen per layout: 1-bit stays 1-bit, three channels go to Leptonica's 32-bit
  // RGB, and anything else is copied at one byte a pixel.
  const int depth = f.bitsPerSample == 1 ? 1 : f.channels == 3 ? 32 : 8;
  PixPtr pix(pixCreate(f.width, f.height, depth));
  if (!pix) return pix;
  const std::size_t rowBytes = f.RowBytes();
  for (int y = 0; y < f.height; ++y) {
    const std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    // Leptonica rows are pixGetWpl whole 32-bit words, so each row is addressed on its own rather
    // than as one block.
    l_uint32* line = pixGetData(pix.get()) + static_cast<std::size_t>(y) * pixGetWpl(pix.get());
    for (int x = 0; x < f.width; ++x) {
      if (depth == 1) {
        // Leptonica's 1 is black, ours white.
        if (((row[x >> 3] >> (7 - (x & 7))) & 1) == 0) SET_DATA_BIT(line, x);
      } else if (depth == 8) {
        SET_DATA_BYTE(line, x, row[x]);
      } else {
        composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], line + x);
      }
    }
  }
  // The density is rounded to whole dots, so 299.6 becomes 300. A page without a density is given
  // none.
  if (f.dpiX > 0) pixSetResolution(pix.get(), static_cast<int>(f.dpiX + 0.5), static_cast<int>(f.dpiY + 0.5));
  return pix;
}

TOVPageImage PageOf(PIX* pix, const TOVPageFormat& format) {
  TOVPageImage page{format, {}};
  const std::size_t rowBytes = format.RowBytes();
  // The buffer is zeroed first because 1-bit rows are built only by setting bits.
  page.pixels.assign(rowBytes * static_cast<std::size_t>(format.height), 0);
  const int depth = pixGetDepth(pix);
  for (int y = 0; y < format.height; ++y) {
    std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    const l_uint32* line = pixGetData(pix) + static_cast<std::size_t>(y) * pixGetWpl(pix);
    for (int x = 0; x < format.width; ++x) {
      if (depth == 1) {
        // Leptonica's 0 is white, which is our 1.
        if (GET_DATA_BIT(line, x) == 0) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      } else if (depth == 8) {
        row[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
      } else {
        l_int32 r, g, b;
        extractRGBValues(line[x], &r, &g, &b);
        row[3 * x] = static_cast<std::uint8_t>(r);
        row[3 * x + 1] = static_cast<std::uint8_t>(g);
        row[3 * x + 2] = static_cast<std::uint8_t>(b);
      }
    }
    // The bits past a 1-bit row's last pixel stay white.
    if (depth == 1 && format.width % 8 != 0) row[rowBytes - 1] |= static_cast<std::uint8_t>(0xff >> (format.width % 8));
  }
  return page;
}

}  // namespace

TOVPageImage DeskewPage(const TOVPageImage& page) {
  if (page.format.bitsPerSample == 16) return page;
  const PixPtr pix = PixOf(page);
  if (!pix) return page;
  l_float32 angle = 0, confidence = 0;
  // 0: Leptonica's default reduction for the search.
  const PixPtr straight(pixFindSkewAndDeskew(pix.get(), 0, &angle, &confidence));
  // The checks keep the result in the page's own format, which PageOf relies on to size and read
  // its rows.
  if (!straight || pixGetWidth(straight.get()) != page.format.width || pixGetHeight(straight.get()) != page.format.height ||
      pixGetDepth(straight.get()) != pixGetDepth(pix.get()))
    return page;
  return PageOf(straight.get(), page.format);
}
