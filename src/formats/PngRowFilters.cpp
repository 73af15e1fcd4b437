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

// The filtered byte read as a signed value, its magnitude: what libpng's heuristic adds up.
inline std::uint32_t Magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// Writes f[i] = filter(i) for i in [from, n) and returns the sum of the magnitudes, stopping
// once the sum is past `limit` (the filter cannot win then; the rest of f is left as it was).
// The check every few hundred bytes keeps the inner loop plain enough to vectorise.
template <typename Filter>
std::uint64_t FilterAndSum(std::uint8_t* f, std::size_t from, std::size_t n, std::uint64_t sum, std::uint64_t limit,
                           Filter filter) {
  for (std::size_t i = from; i < n;) {
    const std::size_t end = std::min(n, i + 512);
    std::uint32_t part = 0;
    for (; i < end; ++i) {
      const auto v = static_cast<std::uint8_t>(filter(i));
      f[i] = v;
      part += Magnitude(v);
    }
    sum += part;
    if (sum > limit) return sum;
  }
  return sum;
}

// One filter into out[1..]; returns its sum (or something past `limit` when cut short; None
// with limit 0 is copied without a sum).
std::uint64_t Apply(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp,
                    std::uint8_t* out, std::uint64_t limit) {
  out[0] = type;
  std::uint8_t* f = out + 1;
  const std::size_t lead = std::min(bpp, n);
  switch (type) {
    case kNone:
      if (limit == 0) {  // alone: nothing to compare its sum with
        std::memcpy(f, row, n);
        return 0;
      }
      return FilterAndSum(f, 0, n, 0, limit, [&](std::size_t i) { return row[i]; });
    case kSub: {
      const std::uint64_t sum = FilterAndSum(f, 0, lead, 0, limit, [&](std::size_t i) { return row[i]; });
      return FilterAndSum(f, lead, n, sum, limit, [&](std::size_t i) { return row[i] - row[i - bpp]; });
    }
    case kUp:
      return FilterAndSum(f, 0, n, 0, limit, [&](std::size_t i) { return row[i] - up[i]; });
    case kAverage: {
      const std::uint64_t sum =
          FilterAndSum(f, 0, lead, 0, limit, [&](std::size_t i) { return row[i] - (up[i] >> 1); });
      return FilterAndSum(f, lead, n, sum, limit,
                          [&](std::size_t i) { return row[i] - ((row[i - bpp] + up[i]) >> 1); });
    }
    default: {
      const std::uint64_t sum = FilterAndSum(f, 0, lead, 0, limit, [&](std::size_t i) { return row[i] - up[i]; });
      return FilterAndSum(f, lead, n, sum, limit,
                          [&](std::size_t i) { return row[i] - Paeth(row[i - bpp], up[i], up[i - bpp]); });
    }
  }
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
  constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
  if (count <= 1) {
    // Alone a filter has nothing to beat: None skips its sum (limit 0), the others run whole.
    Apply(only, row, previous, rowBytes, bytesPerPixel, out, only == kNone ? 0 : kNoLimit);
    return;
  }
  // Several allowed: the first filter with the smallest sum wins (ties keep the earlier). A
  // filter whose sum passes the best so far stops early: it cannot win.
  std::uint8_t best = kNone;
  std::uint64_t bestSum = kNoLimit;
  bool outHoldsBest = false;
  for (const auto& f : kOrder) {
    if ((usableFilters & f.bit) == 0) continue;
    const std::uint64_t sum = Apply(f.type, row, previous, rowBytes, bytesPerPixel, out, bestSum);
    outHoldsBest = sum < bestSum;
    if (outHoldsBest) {
      bestSum = sum;
      best = f.type;
    }
  }
  if (!outHoldsBest) Apply(best, row, previous, rowBytes, bytesPerPixel, out, kNoLimit);
}
