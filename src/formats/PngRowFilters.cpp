#include "formats/PngRowFilters.h"

#include <algorithm>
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

// One filter into out[1..], each in its own loop so the compiler can keep them tight.
void Apply(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp,
           std::uint8_t* out) {
  out[0] = type;
  std::uint8_t* f = out + 1;
  const std::size_t lead = std::min(bpp, n);
  switch (type) {
    case kNone:
      std::memcpy(f, row, n);
      break;
    case kSub:
      std::memcpy(f, row, lead);
      for (std::size_t i = lead; i < n; ++i) f[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      break;
    case kUp:
      for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<std::uint8_t>(row[i] - up[i]);
      break;
    case kAverage:
      for (std::size_t i = 0; i < lead; ++i) f[i] = static_cast<std::uint8_t>(row[i] - (up[i] >> 1));
      for (std::size_t i = lead; i < n; ++i) f[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + up[i]) >> 1));
      break;
    default:
      for (std::size_t i = 0; i < lead; ++i) f[i] = static_cast<std::uint8_t>(row[i] - up[i]);
      for (std::size_t i = lead; i < n; ++i)
        f[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - bpp], up[i], up[i - bpp]));
      break;
  }
}

// The filtered bytes read as signed magnitudes, stopping once past `limit` (it cannot win).
std::uint64_t Sum(const std::uint8_t* filtered, std::size_t n, std::uint64_t limit) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t v = filtered[i];
    sum += v < 128 ? v : 256 - v;
    if ((i & 255) == 255 && sum > limit) break;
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
  } kOrder[] = {{PNG_FILTER_NONE, kNone},
                {PNG_FILTER_SUB, kSub},
                {PNG_FILTER_UP, kUp},
                {PNG_FILTER_AVG, kAverage},
                {PNG_FILTER_PAETH, kPaeth}};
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
    Apply(f.type, row, previous, rowBytes, bytesPerPixel, out);
    const std::uint64_t sum = Sum(out + 1, rowBytes, bestSum);
    if (sum < bestSum) {
      bestSum = sum;
      best = f.type;
    }
  }
  if (out[0] != best) Apply(best, row, previous, rowBytes, bytesPerPixel, out);
}
