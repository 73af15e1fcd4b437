// Rebuilding a 1600 x 1200 back buffer from a letter page at 300 dpi (2550 x 3300, ov24RGB)
// by the view's direct path at zoom 25, 50, 100, 200 and 400, against a plain C loop through
// the same lookup tables (target: at most 1.5x); and a filtered redraw at rest (bicubic,
// zoom 37) against a plain separable resampler of the same area.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchTiming.h"
#include "bitmap/Bitmap.h"
#include "bitmap/convert/Resample.h"
#include "view/ImageRenderer.h"
#include "view/ViewGeometry.h"

namespace {

constexpr int kImageW = 2550, kImageH = 3300, kViewW = 1600, kViewH = 1200;

// Each image is forced into memory with a top-left origin, so the view path and the plain loops
// address the same rows. If allocation fails, the process exits because there is nothing to
// measure.
void MemoryImage(TOVBitmap& b, int w, int h) {
  b.SetMinFileSize(INT64_MAX);
  b.SetLocation(ovMemory);
  b.SetOrigin(ovboTOPLEFT);
  if (!b.Allocate(w, h, ov24RGB)) std::exit(1);
}

TOVViewGeometry GeometryAt(double zoom) {
  TOVViewGeometry g;
  g.fContentWidth = kImageW;
  g.fContentHeight = kImageH;
  g.fViewWidth = kViewW;
  g.fViewHeight = kViewH;
  g.fControlWidth = kViewW + 17;
  g.fControlHeight = kViewH + 17;
  // Recompute derives the offsets, source window and lookup tables from the zoom. It runs again
  // after the scroll position changes, because fViewX and fViewY move the source window the
  // request reads.
  g.SetZoomNoUpdate(zoom);
  g.Recompute();
  // Somewhere in the middle of the page, as after some scrolling.
  int mx = 0, my = 0;
  g.GetMaxViewXY(mx, my);
  g.fViewX = mx / 3;
  g.fViewY = my / 3;
  g.Recompute();
  return g;
}

// The table fields point into g's tables rather than copying them, so g must outlive the request.
// In main, g stays in scope for every render that uses the request.
TOVRenderRequest RequestOf(const TOVViewGeometry& g, TOVResampleFilter filter) {
  TOVRenderRequest r;
  r.xDst = g.fOffX;
  r.yDst = g.fOffY;
  r.dxDst = g.frx;
  r.dyDst = g.fry;
  r.xSrc = g.fo1x;
  r.ySrc = g.fo1y;
  r.dxSrc = g.fo2x;
  r.dySrc = g.fo2y;
  r.xTable = g.fTables.X.Scr2BmpWindow();
  r.xTableSize = g.fTables.X.Scr2BmpSize();
  r.yTable = g.fTables.Y.Scr2BmpWindow();
  r.yTableSize = g.fTables.Y.Scr2BmpSize();
  r.filter = filter;
  return r;
}

// The baseline: what a C programmer writes with the same tables and raw rows.
void PlainTableLoop(const std::uint8_t* src, std::int64_t srcStride, std::uint8_t* dst, std::int64_t dstStride,
                    const TOVViewGeometry& g) {
  // The destination rectangle is clipped to the back buffer so no write passes its 1600 x 1200
  // bytes. For example, with fOffX 100 and frx 1550, w becomes min(1550, 1500) = 1500.
  const int w = std::min(g.frx, kViewW - g.fOffX), h = std::min(g.fry, kViewH - g.fOffY);
  const int* xt = g.fTables.X.Scr2BmpWindow();
  const int* yt = g.fTables.Y.Scr2BmpWindow();
  for (int y = 0; y < h; ++y) {
    // yt maps each screen row to a source row, and xt maps each screen column to a source pixel.
    // Pixels are 3 bytes and are copied unchanged, because both images are ov24RGB.
    const std::uint8_t* s = src + yt[y] * srcStride;
    std::uint8_t* d = dst + (g.fOffY + y) * dstStride + g.fOffX * 3;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = s + xt[x] * 3;
      d[x * 3] = p[0];
      d[x * 3 + 1] = p[1];
      d[x * 3 + 2] = p[2];
    }
  }
}

// A plain separable bicubic (Catmull-Rom) resampler of the source area to the destination
// size: horizontal pass into floats, then vertical.
double CubicWeight(double x) {
  // The kernel is 1 at 0 and 0 at 1 and 2. Its negative lobe between 1 and 2 sharpens edges. At
  // 0.5 it gives 1.5*0.125 - 2.5*0.25 + 1 = 0.5625.
  x = std::fabs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

struct Taps {
  std::vector<int> first, count;
  // The weights are packed back to back: destination pixel i's weights start after the counts of
  // all earlier pixels, so readers walk them with a running index.
  std::vector<float> weights;  // count per destination pixel, stored in order
};

Taps MakeTaps(int srcSize, int dstSize) {
  Taps t;
  const double scale = static_cast<double>(dstSize) / srcSize;
  // When shrinking, the kernel is stretched by 1/scale so every source pixel contributes. At zoom
  // 37 the scale is 0.37, the stretch about 2.7, and the support about 5.4 source pixels on each
  // side.
  const double stretch = std::max(1.0, 1.0 / scale), support = 2 * stretch;
  for (int i = 0; i < dstSize; ++i) {
    // This maps the centre of destination pixel i into source coordinates. When halving, i = 0
    // lands at 0.5 * 2 - 0.5 = 0.5, between source pixels 0 and 1.
    const double centre = (i + 0.5) / scale - 0.5;
    const int a = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int b = std::min(srcSize - 1, static_cast<int>(std::ceil(centre + support)));
    double total = 0;
    const std::size_t start = t.weights.size();
    for (int s = a; s <= b; ++s) {
      const double w = CubicWeight((s - centre) / stretch);
      t.weights.push_back(static_cast<float>(w));
      total += w;
    }
    // Taps cut off at the image edges are dropped, and normalising brings the sum back to 1, so a
    // flat colour stays flat up to the border.
    for (std::size_t k = start; k < t.weights.size(); ++k) t.weights[k] = static_cast<float>(t.weights[k] / total);
    t.first.push_back(a);
    t.count.push_back(b - a + 1);
  }
  return t;
}

void PlainSeparable(const std::uint8_t* src, std::int64_t srcStride, int sx, int sy, int sw, int sh, std::uint8_t* dst,
                    std::int64_t dstStride, int dx, int dy, int dw, int dh) {
  const Taps tx = MakeTaps(sw, dw), ty = MakeTaps(sh, dh);
  // The horizontal pass keeps every source row at full precision: sh rows of dw float pixels.
  std::vector<float> mid(static_cast<std::size_t>(dw) * sh * 3);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* s = src + (sy + y) * srcStride + sx * 3;
    std::size_t k = 0;
    for (int x = 0; x < dw; ++x) {
      float acc[3] = {0, 0, 0};
      // k is not reset between columns, because each column's weights follow the previous ones in
      // tx.weights.
      for (int j = 0; j < tx.count[static_cast<std::size_t>(x)]; ++j, ++k) {
        const std::uint8_t* p = s + (tx.first[static_cast<std::size_t>(x)] + j) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += tx.weights[k] * p[c];
      }
      for (int c = 0; c < 3; ++c) mid[(static_cast<std::size_t>(y) * dw + x) * 3 + c] = acc[c];
    }
  }
  std::size_t k = 0;
  for (int y = 0; y < dh; ++y) {
    std::uint8_t* d = dst + (dy + y) * dstStride + dx * 3;
    const std::size_t kStart = k;
    for (int x = 0; x < dw; ++x) {
      // All columns of one output row share the same vertical taps, so k restarts at that row's
      // first weight for each column. After the row, it sits at the next row's weights.
      k = kStart;
      float acc[3] = {0, 0, 0};
      for (int j = 0; j < ty.count[static_cast<std::size_t>(y)]; ++j, ++k) {
        const float* m = &mid[(static_cast<std::size_t>(ty.first[static_cast<std::size_t>(y)] + j) * dw + x) * 3];
        for (int c = 0; c < 3; ++c) acc[c] += ty.weights[k] * m[c];
      }
      // The negative lobes can push sums outside 0 to 255, so each channel is rounded and then
      // clamped.
      for (int c = 0; c < 3; ++c) d[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
    }
  }
}

}  // namespace

int main() {
  TOVBitmap page, back;
  MemoryImage(page, kImageW, kImageH);
  MemoryImage(back, kViewW, kViewH);
  for (int y = 0; y < kImageH; ++y) {
    std::uint8_t* row = page.ScanLine(y);
    // The fill gives rows and columns differing bytes (the truncated value of i*7 + y*3), so no
    // stretch of the page is uniform.
    for (std::int64_t i = 0; i < page.RowLen(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + y * 3);
  }
  // The baselines write into their own buffer with the back buffer's row length, leaving back to
  // the view path.
  std::vector<std::uint8_t> plain(static_cast<std::size_t>(back.RowLen()) * kViewH);

  std::printf("direct path, %dx%d ov24RGB into a %dx%d back buffer (target <= 1.50):\n", kImageW, kImageH, kViewW,
              kViewH);
  for (double zoom : {25.0, 50.0, 100.0, 200.0, 400.0}) {
    const TOVViewGeometry g = GeometryAt(zoom);
    const TOVRenderRequest request = RequestOf(g, rfNone);
    const double ours = BestSeconds(9, [&] {
      OVRenderToTOVBitmap(page, back, request);
      KeepAlive(back.Memory());
    });
    const double baseline = BestSeconds(9, [&] {
      PlainTableLoop(page.Memory(), page.RowLen(), plain.data(), back.RowLen(), g);
      KeepAlive(plain.data());
    });
    std::printf("  zoom %3.0f: view %.2f ms, plain table loop %.2f ms, ratio %.2f\n", zoom, ours * 1e3, baseline * 1e3,
                ours / baseline);
  }

  const TOVViewGeometry g = GeometryAt(37);
  const TOVRenderRequest filtered = RequestOf(g, rfBicubic);
  const double ours = BestSeconds(3, [&] {
    OVRenderToTOVBitmap(page, back, filtered);
    KeepAlive(back.Memory());
  });
  const double baseline = BestSeconds(3, [&] {
    // The source rectangle and the clipped destination size match what RequestOf hands the view,
    // so both sides resample the same area.
    PlainSeparable(page.Memory(), page.RowLen(), g.fo1x, g.fo1y, g.fo2x, g.fo2y, plain.data(), back.RowLen(), g.fOffX,
                   g.fOffY, std::min(g.frx, kViewW - g.fOffX), std::min(g.fry, kViewH - g.fOffY));
    KeepAlive(plain.data());
  });
  std::printf(
      "filtered redraw at rest (bicubic, zoom 37, source %dx%d -> %dx%d): view %.1f ms, plain separable "
      "resampler %.1f ms, ratio %.2f\n",
      g.fo2x, g.fo2y, g.frx, g.fry, ours * 1e3, baseline * 1e3, ours / baseline);
  return 0;
}
