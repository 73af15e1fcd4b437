// ov24RGB → ov8g conversion of a letter page at 300 dpi, against memcpy of its bytes.
// Target: ≤ 3× (a plain per-pixel loop is about 6×: the row kernel must vectorise).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchTiming.h"
#include "bitmap/Bitmap.h"

int main() {
  constexpr int kWidth = 2550, kHeight = 3300;
  TOVBitmap colour;
  colour.SetMinFileSize(INT64_MAX);
  colour.SetLocation(ovMemory);
  if (!colour.Allocate(kWidth, kHeight, ov24RGB)) return 1;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = colour.ScanLine(y);
    for (std::int64_t i = 0; i < colour.RowLen(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + y);
  }
  const std::size_t bytes = static_cast<std::size_t>(colour.RowLen()) * kHeight;
  std::vector<std::uint8_t> copy(bytes, 1);

  const double baseline = BestSeconds(9, [&] {
    std::memcpy(copy.data(), colour.Memory(), bytes);
    KeepAlive(copy.data());
  });
  TOVBitmap grey;
  grey.SetMinFileSize(INT64_MAX);
  grey.SetLocation(ovMemory);
  if (!grey.Allocate(kWidth, kHeight, ov8g)) return 1;
  grey.Fill(0);
  const double conversion = BestSeconds(9, [&] {
    grey.CopyAndConvertFormat(colour);
    KeepAlive(grey.Memory());
  });
  std::printf("ov24RGB -> ov8g %dx%d: %.2f ms; memcpy of %zu bytes: %.2f ms; ratio %.2f (target <= 3.00)\n", kWidth,
              kHeight, conversion * 1e3, bytes, baseline * 1e3, conversion / baseline);
  return 0;
}
