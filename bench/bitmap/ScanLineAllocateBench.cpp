// Allocating a letter page at 300 dpi (2550 × 3300, ov24RGB) and writing every row through
// ScanLine, against memset of the same bytes into a freshly allocated block. Target: ≤ 1.3×.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "BenchTiming.h"
#include "bitmap/Bitmap.h"

int main() {
  constexpr int kWidth = 2550, kHeight = 3300;
  const std::size_t rowBytes = ((kWidth * 24 + 31) / 32) * 4;
  const std::size_t bytes = rowBytes * kHeight;

  const double baseline = BestSeconds(7, [&] {
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytes + 128));
    std::memset(block, 0x5A, bytes);
    KeepAlive(block);
    std::free(block);
  });
  // Rows written top to bottom, as a scanner delivers them. With the default origin the block
  // is bottom-up, so that order walks down through memory; the top-left origin walks up.
  auto fill = [&](TOVBitmapOrigin origin, bool bottomRowFirst = false) {
    return BestSeconds(7, [&] {
      TOVBitmap image;
      image.SetMinFileSize(INT64_MAX);
      image.SetLocation(ovMemory);
      image.SetOrigin(origin);
      if (!image.Allocate(kWidth, kHeight, ov24RGB)) std::abort();
      for (int i = 0; i < kHeight; ++i) std::memset(image.ScanLine(bottomRowFirst ? kHeight - 1 - i : i), 0x5A, rowBytes);
      KeepAlive(image.Memory());
    });
  };
  const double bottomUp = fill(ovboBOTTOMLEFT);
  const double topDown = fill(ovboTOPLEFT);
  const double bottomFirst = fill(ovboBOTTOMLEFT, true);
  std::printf("allocate %dx%d ov24RGB + ScanLine writes, default origin: %.2f ms; malloc + memset: %.2f ms; ratio %.2f (target <= 1.30)\n",
              kWidth, kHeight, bottomUp * 1e3, baseline * 1e3, bottomUp / baseline);
  std::printf("the same with ovboTOPLEFT: %.2f ms; ratio %.2f\n", topDown * 1e3, topDown / baseline);
  std::printf("default origin, bottom row written first: %.2f ms; ratio %.2f\n", bottomFirst * 1e3, bottomFirst / baseline);
  return 0;
}
