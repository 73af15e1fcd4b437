#include "formats/PngRowFilters.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include <png.h>

namespace {

enum : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// One filter into out[1..]; returns the sum of the filtered bytes as signed magnitudes.
std::uint64_t Apply(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* up, std::size_t n,
                    std::size_t bpp, std::uint8_t* out) {
  out[0] = type;
  std::uint8_t* f = out + 1;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = up[i];
    const int c = i >= bpp ? up[i - bpp] : 0;
    int predicted = 0;
    switch (type) {
      case kSub: predicted = a; break;
      case kUp: predicted = b; break;
      case kAverage: predicted = (a + b) >> 1; break;
      case kPaeth: predicted = Paeth(a, b, c); break;
      default: break;
    }
    const auto v = static_cast<std::uint8_t>(row[i] - predicted);
    f[i] = v;
    sum += v < 128 ? v : 256 - v;
  }
  return sum;
}

}  // namespace

int UsablePngFilters(int requested, std::uint32_t width, std::uint32_t height) {
  int filters = requested & PNG_ALL_FILTERS;
  if (height == 1) filters &= ~(PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
  if (width == 1) filters &= ~(PNG_FILTER_SUB | PNG_FILTER_AVG | PNG_FILTER_PAETH);
  return filters == 0 ? PNG_FILTER_NONE : filters;
}

void FilterPngRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t rowBytes,
                  std::size_t bytesPerPixel, int usableFilters, std::uint8_t* out) {
  static const struct {
    int bit;
    std::uint8_t type;
  } kOrder[] = {{PNG_FILTER_NONE, kNone}, {PNG_FILTER_SUB, kSub}, {PNG_FILTER_UP, kUp},
                {PNG_FILTER_AVG, kAverage}, {PNG_FILTER_PAETH, kPaeth}};
  int count = 0;
  std::uint8_t only = kNone;
  for (const auto& f : kOrder)
    if (usableFilters & f.bit) {
      ++count;
      only = f.type;
    }
  if (count <= 1) {
    Apply(only, row, previous, rowBytes, bytesPerPixel, out);
    return;
  }
  // Several allowed: the first filter with the smallest sum wins (ties keep the earlier).
  std::uint8_t best = kNone;
  std::uint64_t bestSum = std::numeric_limits<std::uint64_t>::max();
  for (const auto& f : kOrder) {
    if ((usableFilters & f.bit) == 0) continue;
    const std::uint64_t sum = Apply(f.type, row, previous, rowBytes, bytesPerPixel, out);
    if (sum < bestSum) {
      bestSum = sum;
      best = f.type;
    }
  }
  if (out[0] != best) Apply(best, row, previous, rowBytes, bytesPerPixel, out);
}
