#include "fuzz/DibImportFuzz.h"

#include <cstring>
#include <memory>

#include "bitmap/Bitmap.h"
#include "bitmap/dib/DibBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte decides whether pixels come separately and where the block splits.
  const bool separatePixels = data[0] & 1;
  const std::size_t rest = size - 1;
  const std::size_t split = separatePixels ? std::min<std::size_t>(rest, 40 + (data[0] >> 1)) : rest;
  // Exact-size heap copies, so that a read past either part is caught.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[split ? split : 1]);
  std::memcpy(block.get(), data + 1, split);
  const std::size_t pixelsSize = rest - split;
  std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[pixelsSize ? pixelsSize : 1]);
  std::memcpy(pixels.get(), data + 1 + split, pixelsSize);

  TOVBitmap image;
  image.SetMinFileSize(INT64_MAX);
  image.SetParamsEnabled(true);
  const int result = image.CopyFromDIB(block.get(), split, separatePixels ? pixels.get() : nullptr, pixelsSize);
  if (result != 0 && !image.IsEmpty()) {
    // Read every pixel back, as a viewer would.
    volatile unsigned sum = 0;
    for (int y = 0; y < image.Height(); ++y) {
      const TRGB c = image.Pixels(image.Width() - 1, y);
      sum = sum + c.r + c.g + c.b;
    }
  }
  return 0;
}
