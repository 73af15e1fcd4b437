/*
 * Converts a page row by row into tightly packed 8-bit grey, dropping any padding a source row has
 * past its last pixel.
 */
#include "ocr/GreyPixels.h"

#include <cstring>

std::vector<std::uint8_t> GreyPixels(const TOVPageImage& page) {
  const TOVPageFormat& f = page.format;
  const std::size_t rowBytes = f.RowBytes();
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  for (int y = 0; y < f.height; ++y) {
    const std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    std::uint8_t* out = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width);
    for (int x = 0; x < f.width; ++x) {
      if (f.bitsPerSample == 1) {
        // Bits run from the most significant one down: x = 10 reads bit 5 of byte 1, and a set bit
        // becomes 255.
        out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        continue;
      }
      unsigned sum = 0;
      for (int c = 0; c < f.channels; ++c) {
        if (f.bitsPerSample == 16) {
          std::uint16_t word;
          // memcpy avoids an unaligned read. The word is taken in host byte order and its high
          // byte kept, so 0x1234 contributes 0x12.
          std::memcpy(&word, row + (static_cast<std::size_t>(x) * f.channels + c) * 2, 2);
          sum += word >> 8;
        } else {
          sum += row[static_cast<std::size_t>(x) * f.channels + c];
        }
      }
      // The integer mean truncates: samples 10, 20 and 31 give 61 / 3 = 20.
      out[x] = static_cast<std::uint8_t>(sum / static_cast<unsigned>(f.channels));
    }
  }
  return grey;
}
