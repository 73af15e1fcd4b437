// An A4 page at 1200 dpi (10200 × 14040, ov24RGB, about 430 MB) in the file store, filled
// row by row through ScanLine: the process's peak resident memory must stay under 64 MiB.
// The baseline is the peak before the image exists, measured in the same run.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "bitmap/FileBuffer.h"

namespace {
double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}
}  // namespace

int main() {
  constexpr int kWidth = 10200, kHeight = 14040;
  const double before = PeakResidentMiB();
  {
    TOVBitmap image;
    image.SetLocation(ovFile);
    image.SetMinFileSize(0);
    if (!image.Allocate(kWidth, kHeight, ov24RGB) || image.Location() != ovFile) {
      std::printf("could not allocate the file store\n");
      return 1;
    }
    for (int y = 0; y < kHeight; ++y)
      std::memset(image.ScanLine(y), y & 0xFF, static_cast<std::size_t>(image.RowLen()));
    // Read one row back so the last write-back is exercised too.
    if (image.ScanLine(kHeight / 2)[0] != ((kHeight / 2) & 0xFF)) {
      std::printf("row content lost\n");
      return 1;
    }
  }
  const double peak = PeakResidentMiB();
  std::printf(
      "ovFile %dx%d ov24RGB (%.0f MB) filled by ScanLine: peak resident %.1f MiB (%.1f MiB before; budget 64 MiB; "
      "ratio %.2f)\n",
      kWidth, kHeight, 10200.0 * 3 * 14040 / 1e6, peak, before, peak / 64.0);
  return peak < 64.0 ? 0 : 2;
}
