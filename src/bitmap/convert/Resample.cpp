/*
 * Resizes a bitmap in place, either by taking the nearest source pixel or by a separable filter
 * that resamples each source row horizontally and then blends those rows vertically. Filter values
 * are first narrowed by Effective, which both OVResampleSupport and OVResampleKernel go through,
 * so a kernel and its radius always agree. Contributions precomputes, for each output column or
 * row, the first source index and normalised weights. Filtered turns rows into floats, applies the
 * horizontal weights once per source row, holds those rows in a sliding window, and writes
 * weighted sums back in the bitmap's own format. OVResample allocates the new image, picks the
 * path and resizes any alpha channel alongside.
 */
#include "bitmap/convert/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>
#include <vector>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/PixelConversion.h"

namespace {

// Normalised sinc, sin(πx)/(πx), with the value at 0 set to its limit of 1.
double Sinc(double x) {
  if (x == 0) return 1;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

// The Mitchell–Netravali cubic family with parameters b and c; it is nonzero only for |x| < 2.
double Cubic(double x, double b, double c) {
  x = std::fabs(x);
  if (x < 1) return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
  if (x < 2)
    return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6;
  return 0;
}

TOVResampleFilter Effective(TOVResampleFilter f) {
  switch (f) {
    case rfNone:
    case rfNearest:
    case rfTriangle:
    case rfHermite:
    case rfBell:
    case rfBSpline:
    case rfLanczos3:
    case rfMitchell:
    case rfBicubic:
      return f;
    default:
      return rfBilinear;  // linear, fast linear, bilinear and the scalers this build lacks
  }
}

// One output sample's source range and weights.
struct Contribution {
  int first = 0;
  std::vector<float> weights;
};

// Example: shrinking 100 to 50 with bilinear gives scale 0.5, stretch 2 and support 2. Output 0 is
// centred at source 0.5 and spans source 0..3 after clamping. Its raw weights 0.75, 0.75, 0.25 and
// 0 are then divided by their total, 1.75.
std::vector<Contribution> Contributions(int srcSize, int dstSize, TOVResampleFilter filter) {
  std::vector<Contribution> out(static_cast<std::size_t>(dstSize));
  const double scale = static_cast<double>(dstSize) / srcSize;
  const double stretch = scale < 1 ? 1 / scale : 1;  // widen the kernel when shrinking
  const double support = OVResampleSupport(filter) * stretch;
  for (int i = 0; i < dstSize; ++i) {
    // Maps output pixel centres onto source coordinates so the edges of both images line up; when
    // enlarging 2 to 4, output 0 lands at -0.25.
    const double center = (i + 0.5) / scale - 0.5;
    int first = static_cast<int>(std::floor(center - support));
    int last = static_cast<int>(std::ceil(center + support));
    // Clamping drops taps outside the image instead of repeating edge pixels; the normalisation
    // below makes the remaining weights sum to 1.
    first = std::max(first, 0);
    last = std::min(last, srcSize - 1);
    Contribution& c = out[static_cast<std::size_t>(i)];
    c.first = first;
    double total = 0;
    for (int s = first; s <= last; ++s) {
      // Dividing the distance by stretch widens the kernel in source pixels when shrinking, so
      // every source pixel contributes to some output.
      const double w = OVResampleKernel(filter, (s - center) / stretch);
      c.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total == 0) {
      // The kernel missed every source sample (a narrow kernel on an edge): take the nearest.
      c.first = std::clamp(static_cast<int>(std::lround(center)), 0, srcSize - 1);
      c.weights.assign(1, 1.0f);
    } else {
      for (float& w : c.weights) w = static_cast<float>(w / total);
    }
  }
  return out;
}

// Samples of a row as floats, and back, for the formats whose values are levels.
int SamplesPerPixel(TOVPixelFormat f) {
  // Zero marks formats whose samples are not levels, such as ov1g and ov8p; OVResample sends those
  // to the nearest-pixel path.
  switch (f) {
    case ov8g:
    case ov16g:
    case ov32f:
      return 1;
    case ov24RGB:
    case ov48RGB:
    case ovCIELab:
      return 3;
    case ov32RGB:
    case ovCMYK:
      return 4;
    default:
      return 0;
  }
}

void RowToFloats(TOVPixelFormat f, const std::uint8_t* row, int width, float* out) {
  const int n = width * SamplesPerPixel(f);
  switch (f) {
    // 16-bit samples are read in host byte order through memcpy, which also avoids unaligned
    // loads.
    case ov16g:
    case ov48RGB:
      for (int i = 0; i < n; ++i) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        out[i] = v;
      }
      break;
    case ov32f:
      std::memcpy(out, row, static_cast<std::size_t>(n) * 4);
      break;
    case ovCIELab:
      // In ovCIELab the first byte of each triple is unsigned L; the other two are the signed a
      // and b.
      for (int i = 0; i < n; ++i) out[i] = (i % 3 == 0) ? row[i] : static_cast<float>(static_cast<std::int8_t>(row[i]));
      break;
    default:
      for (int i = 0; i < n; ++i) out[i] = row[i];
      break;
  }
}

void FloatsToRow(TOVPixelFormat f, const float* in, int width, std::uint8_t* row) {
  const int n = width * SamplesPerPixel(f);
  switch (f) {
    case ov16g:
    case ov48RGB:
      for (int i = 0; i < n; ++i) {
        // Results are rounded and clamped to the format's range, since kernels with negative lobes
        // (Lanczos3, bicubic) can overshoot. ov32f below is copied without clamping.
        const auto v = static_cast<std::uint16_t>(std::clamp(std::lround(in[i]), 0L, 65535L));
        std::memcpy(row + 2 * i, &v, 2);
      }
      break;
    case ov32f:
      std::memcpy(row, in, static_cast<std::size_t>(n) * 4);
      break;
    case ovCIELab:
      for (int i = 0; i < n; ++i) {
        row[i] = (i % 3 == 0)
                     ? static_cast<std::uint8_t>(std::clamp(std::lround(in[i]), 0L, 255L))
                     : static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(std::lround(in[i]), -128L, 127L)));
      }
      break;
    default:
      for (int i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(std::clamp(std::lround(in[i]), 0L, 255L));
      break;
  }
}

void Nearest(TOVBitmap& src, TOVBitmap& dst) {
  const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
  const int bits = PixelFormatBitCount(src.PixelFormat());
  const int bytesPerPixel = bits / 8;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(src.RowLen()));
  // Every output row takes the same source columns: work them out once, not per pixel.
  std::vector<int> column(static_cast<std::size_t>(dw));
  // The 64-bit product avoids overflow; e.g. sw=3 and dw=5 map output columns 0..4 to source
  // columns 0, 0, 1, 1, 2.
  for (int x = 0; x < dw; ++x)
    column[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * sw / dw);
  int cachedRow = -1;
  for (int y = 0; y < dh; ++y) {
    const int sy = static_cast<int>(static_cast<std::int64_t>(y) * sh / dh);
    // Enlarging vertically repeats source rows, so a row is copied only when sy changes.
    if (sy != cachedRow) {
      const std::uint8_t* s = src.ScanLine(sy);
      if (s) std::memcpy(line.data(), s, line.size());
      cachedRow = sy;
    }
    std::uint8_t* d = dst.ScanLine(y);
    if (!d) continue;
    // Bits are addressed one by one because an output column and its source column rarely share a
    // bit position within a byte.
    if (bits == 1) {
      for (int x = 0; x < dw; ++x) OVSetRowBit(d, x, OVRowBit(line.data(), column[static_cast<std::size_t>(x)]));
      continue;
    }
    for (int x = 0; x < dw; ++x) {
      std::memcpy(d + static_cast<std::int64_t>(x) * bytesPerPixel,
                  line.data() + static_cast<std::int64_t>(column[static_cast<std::size_t>(x)]) * bytesPerPixel,
                  static_cast<std::size_t>(bytesPerPixel));
    }
  }
}

void Filtered(TOVBitmap& src, TOVBitmap& dst, TOVResampleFilter filter) {
  const TOVPixelFormat f = src.PixelFormat();
  const int spp = SamplesPerPixel(f);
  const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
  const auto across = Contributions(sw, dw, filter);
  const auto down = Contributions(sh, dh, filter);
  std::vector<float> in(static_cast<std::size_t>(sw) * static_cast<std::size_t>(spp));
  // Horizontally resampled source rows, kept while output rows still need them.
  std::deque<std::pair<int, std::vector<float>>> window;
  // Returns horizontally resampled row sy, computing and appending it on first use; the shared
  // `in` buffer is overwritten by each computation. Returned references stay valid across later
  // calls because deque::emplace_back does not move existing elements.
  auto horizontal = [&](int sy) -> const std::vector<float>& {
    for (auto& entry : window) {
      if (entry.first == sy) return entry.second;
    }
    const std::uint8_t* s = src.ScanLine(sy);
    if (s) RowToFloats(f, s, sw, in.data());
    std::vector<float> out(static_cast<std::size_t>(dw) * static_cast<std::size_t>(spp), 0.0f);
    for (int x = 0; x < dw; ++x) {
      const Contribution& c = across[static_cast<std::size_t>(x)];
      for (int k = 0; k < spp; ++k) {
        float sum = 0;
        for (std::size_t j = 0; j < c.weights.size(); ++j) {
          sum +=
              c.weights[j] *
              in[(static_cast<std::size_t>(c.first) + j) * static_cast<std::size_t>(spp) + static_cast<std::size_t>(k)];
        }
        out[static_cast<std::size_t>(x * spp + k)] = sum;
      }
    }
    window.emplace_back(sy, std::move(out));
    return window.back().second;
  };
  std::vector<float> acc(static_cast<std::size_t>(dw) * static_cast<std::size_t>(spp));
  for (int y = 0; y < dh; ++y) {
    const Contribution& c = down[static_cast<std::size_t>(y)];
    while (!window.empty() && window.front().first < c.first) window.pop_front();
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::size_t j = 0; j < c.weights.size(); ++j) {
      const std::vector<float>& row = horizontal(c.first + static_cast<int>(j));
      const float w = c.weights[j];
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += w * row[i];
    }
    if (std::uint8_t* d = dst.ScanLine(y)) FloatsToRow(f, acc.data(), dw, d);
  }
}

}  // namespace

double OVResampleSupport(TOVResampleFilter filter) {
  // Radius in source pixels at scale 1; Contributions multiplies it by the shrink factor.
  switch (Effective(filter)) {
    case rfBell:
      return 1.5;
    case rfBSpline:
    case rfMitchell:
    case rfBicubic:
      return 2;
    case rfLanczos3:
      return 3;
    case rfNone:
    case rfNearest:
      return 0.5;
    default:
      return 1;
  }
}

double OVResampleKernel(TOVResampleFilter filter, double x) {
  x = std::fabs(x);
  switch (Effective(filter)) {
    case rfNone:
    case rfNearest:
      // Box kernel of width 1.
      return x <= 0.5 ? 1 : 0;
    case rfHermite:
      // Hermite: 2|x|³ − 3|x|² + 1, with zero slope at 0 and 1.
      return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
    case rfBell:
      // Quadratic B-spline pieces that join at 0.5 and 1.5.
      if (x < 0.5) return 0.75 - x * x;
      if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
      return 0;
    case rfBSpline:
      // B=1, C=0 is the cubic B-spline; B=C=1/3 below is Mitchell, and B=0, C=0.5 is Catmull–Rom.
      return Cubic(x, 1, 0);
    case rfLanczos3:
      return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    case rfMitchell:
      return Cubic(x, 1.0 / 3, 1.0 / 3);
    case rfBicubic:
      return Cubic(x, 0, 0.5);
    default:
      return x < 1 ? 1 - x : 0;  // triangle, linear, bilinear
  }
}

bool OVResample(TOVBitmap& bitmap, int newWidth, int newHeight, TOVResampleFilter filter) {
  // A nonpositive size or an empty bitmap fails; an unchanged size succeeds with nothing done.
  if (newWidth <= 0 || newHeight <= 0 || bitmap.IsEmpty()) return false;
  if (newWidth == bitmap.Width() && newHeight == bitmap.Height()) return true;
  TOVBitmap result;
  // The result copies the original's storage settings and origin, so the image swapped in keeps
  // them.
  result.SetMinFileSize(bitmap.MinFileSize());
  result.SetLocation(bitmap.ScratchLocation());
  result.SetOrigin(bitmap.Origin());
  if (!result.Allocate(newWidth, newHeight, bitmap.PixelFormat())) return false;
  bitmap.CopyPaletteTo(&result);
  const TOVResampleFilter effective = Effective(filter);
  if (effective == rfNone || effective == rfNearest || SamplesPerPixel(bitmap.PixelFormat()) == 0) {
    Nearest(bitmap, result);
  } else {
    Filtered(bitmap, result, effective);
  }
  // The alpha channel is detached before the main image is replaced. It is resized on its own to
  // the same size with the same filter, then synced and reattached so that it matches the new
  // dimensions.
  std::unique_ptr<TOVBitmap> alpha = bitmap.DetachAlphaChannel(false);
  if (alpha) OVResample(*alpha, newWidth, newHeight, filter);
  bitmap.AssignImage(&result);
  if (alpha) {
    alpha->SyncFull();
    bitmap.ReplaceAlphaChannel(std::move(alpha));
  }
  return true;
}

bool TOVBitmap::Resample(int newWidth, int newHeight, TOVResampleFilter filter) {
  return OVResample(*this, newWidth, newHeight, filter);
}
