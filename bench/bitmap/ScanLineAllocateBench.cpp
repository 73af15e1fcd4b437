// Allocating a letter page at 300 dpi (2550 × 3300, ov24RGB) and writing every row through
// ScanLine, against memset of the same bytes into a freshly allocated block. Target: ≤ 1.3×.
//
// Two regimes, because the C library decides what "freshly allocated" means. A scan's image is
// allocated while the previous one is still shown, so its block comes new from the system and
// the page faults are part of the cost; that is the target's regime. In a tight loop the C
// library instead hands back the block it was just given, already in the cache; there the
// order of the writes dominates: this processor writes rows that walk down through memory
// (top row first into the default bottom-up block) well below its speed for rows that walk
// up, in a plain malloc'd block just as in the container, so both orders are reported.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchTiming.h"
#include "bitmap/Bitmap.h"

namespace {
constexpr int kWidth = 2550, kHeight = 3300, kRuns = 9;
constexpr std::size_t kRowBytes = ((kWidth * 24 + 31) / 32) * 4;
constexpr std::size_t kBytes = kRowBytes * kHeight;

enum class Order { TopRowFirst, MemoryOrder };

double MallocMemset() {
  return BestSeconds(kRuns, [] {
    auto* block = static_cast<std::uint8_t*>(std::malloc(kBytes + 128));
    std::memset(block, 0x5A, kBytes);
    KeepAlive(block);
    std::free(block);
  });
}

// The same row writes into a plain malloc'd bottom-up block: what the write order alone costs.
double MallocRows(Order order) {
  return BestSeconds(kRuns, [order] {
    auto* block = static_cast<std::uint8_t*>(std::malloc(kBytes + 128));
    for (int i = 0; i < kHeight; ++i) {
      const int physical = order == Order::TopRowFirst ? kHeight - 1 - i : i;
      std::memset(block + static_cast<std::size_t>(physical) * kRowBytes, 0x5A, kRowBytes);
    }
    KeepAlive(block);
    std::free(block);
  });
}

double ContainerRows(Order order) {
  return BestSeconds(kRuns, [order] {
    TOVBitmap image;
    image.SetMinFileSize(INT64_MAX);
    image.SetLocation(ovMemory);
    if (!image.Allocate(kWidth, kHeight, ov24RGB)) std::abort();
    for (int i = 0; i < kHeight; ++i) {
      const int row = order == Order::TopRowFirst ? i : kHeight - 1 - i;
      std::memset(image.ScanLine(row), 0x5A, kRowBytes);
    }
    KeepAlive(image.Memory());
  });
}

void Report(const char* regime, bool target) {
  const double baseline = MallocMemset();
  const double topFirst = ContainerRows(Order::TopRowFirst);
  const double memoryOrder = ContainerRows(Order::MemoryOrder);
  const double plainTopFirst = MallocRows(Order::TopRowFirst);
  std::printf("%s blocks: malloc + memset %.2f ms\n", regime, baseline * 1e3);
  std::printf("  allocate %dx%d ov24RGB + ScanLine, top row first: %.2f ms, ratio %.2f%s\n", kWidth, kHeight,
              topFirst * 1e3, topFirst / baseline, target ? " (target <= 1.30)" : "");
  std::printf("  the same, rows in memory order (bottom row first):  %.2f ms, ratio %.2f\n", memoryOrder * 1e3,
              memoryOrder / baseline);
  std::printf("  plain malloc'd block, same rows top row first:      %.2f ms, ratio %.2f; container/plain %.2f\n",
              plainTopFirst * 1e3, plainTopFirst / baseline, topFirst / plainTopFirst);
}
}  // namespace

int main() {
  // First with the C library's own policy: after the first free it raises its mapping
  // threshold above the block size, so every later block is the recycled one.
  Report("recycled", false);
  // Then with every block of a megabyte or more mapped from the system and returned on free.
  // The trim hands back the recycled block the library still holds at the top of its heap.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  malloc_trim(0);
  Report("fresh", true);
  return 0;
}
