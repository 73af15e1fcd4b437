/*
 * Draws a source bitmap into a 24-bit destination. OVRenderToTOVBitmap checks the request, then
 * takes DirectPath when there is no filter or the scale is 1:1, else FilterPath. DirectPath maps
 * each destination column and row to a source index, then copies rows whole, converts them with
 * OVRenderRow, or blends them through the alpha channel. FilterPath copies the source area into
 * 24-bit memory, scales it to the full destination size by box averaging or OVResample, then runs
 * DirectPath 1:1 on the result. The destination's Changed() is called only when something was
 * drawn.
 */
#include "view/ImageRenderer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/Resample.h"
#include "view/RenderKernels.h"
#include "view/ViewMath.h"

using ovview::Trunc;

namespace {

// Destination columns or rows [first, last) mapped to source coordinates.
std::vector<int> AxisMap(int first, int last, int dstOrigin, int dstSize, int srcOrigin, int srcSize, int srcLimit,
                         const int* table, int tableSize) {
  // One entry per destination index in [first, last); an empty map when last <= first.
  std::vector<int> map(static_cast<std::size_t>(std::max(last - first, 0)));
  const double ratio = dstSize > 0 ? static_cast<double>(srcSize) / dstSize : 0;
  for (int d = first; d < last; ++d) {
    const int i = d - dstOrigin;
    // Offsets covered by the view's table use it, others the proportion. Example: dstSize 200,
    // srcSize 100, srcOrigin 10, i=7 gives Trunc(3.5+10) = 13.
    const int s = (table != nullptr && i >= 0 && i < tableSize) ? table[i] : Trunc(i * ratio + srcOrigin);
    // Clamping repeats edge pixels for destination parts past the image; the caller guarantees
    // srcLimit > 0.
    map[static_cast<std::size_t>(d - first)] = std::clamp(s, 0, srcLimit - 1);
  }
  return map;
}

// True for a run such as 5,6,7 and for zero or one entries.
bool Consecutive(const std::vector<int>& map) {
  for (std::size_t i = 1; i < map.size(); ++i)
    if (map[i] != map[i - 1] + 1) return false;
  return true;
}

TOVRenderResult DirectPath(TOVBitmap& src, TOVBitmap& dst, const TOVRenderRequest& r) {
  // The destination rectangle is cut to the destination, then to updateRect, so only visible
  // pixels are mapped.
  int x0 = std::max(r.xDst, 0), x1 = std::min(r.xDst + r.dxDst, dst.Width());
  int y0 = std::max(r.yDst, 0), y1 = std::min(r.yDst + r.dyDst, dst.Height());
  if (r.updateRect != nullptr) {
    x0 = std::max(x0, r.updateRect->left);
    x1 = std::min(x1, r.updateRect->right);
    y0 = std::max(y0, r.updateRect->top);
    y1 = std::min(y1, r.updateRect->bottom);
  }
  // Nothing visible gives drawn=false.
  if (x1 <= x0 || y1 <= y0) return {};
  const std::vector<int> columns =
      AxisMap(x0, x1, r.xDst, r.dxDst, r.xSrc, r.dxSrc, src.Width(), r.xTable, r.xTableSize);
  const std::vector<int> rows = AxisMap(y0, y1, r.yDst, r.dyDst, r.ySrc, r.dySrc, src.Height(), r.yTable, r.yTableSize);
  const int count = x1 - x0;

  // Alpha is used only when the request enables it and the source has a channel.
  TOVBitmap* alpha = (r.enableAlpha && src.HasAlphaChannel()) ? src.AlphaChannelOpt() : nullptr;
  const TOVDisplayAdjustments adjustments = TOVDisplayAdjustments::FromBitmap(src);
  const TOVRowSource source{src.PixelFormat(), src.PaletteBuffer(), src.PaletteLength(),
                            adjustments.Any() ? &adjustments : nullptr};

  // Exactly 1:1 24-bit pixels without anything to apply: whole rows are copied.
  if (src.PixelFormat() == ov24RGB && alpha == nullptr && !adjustments.Any() && Consecutive(columns)) {
    // count > 0 here, so columns[0] exists and the run spans columns[0]..columns[0]+count-1.
    const auto bytes = static_cast<std::size_t>(count) * 3;
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* s = src.ScanLine(rows[static_cast<std::size_t>(y - y0)]);
      if (s == nullptr) return {};
      std::memcpy(dst.ScanLine(y) + static_cast<std::ptrdiff_t>(x0) * 3,
                  s + static_cast<std::ptrdiff_t>(columns[0]) * 3, bytes);
    }
    return {true, false};
  }

  // The intermediate row is needed only for blending; otherwise OVRenderRow writes straight into
  // the destination.
  std::vector<TRGB> converted(alpha != nullptr ? static_cast<std::size_t>(count) : 0);
  int previousRow = -1;
  std::uint8_t* previousDst = nullptr;
  bool drawn = false;
  for (int y = y0; y < y1; ++y) {
    const int sr = rows[static_cast<std::size_t>(y - y0)];
    auto* d = reinterpret_cast<TRGB*>(dst.ScanLine(y)) + x0;
    // A repeated source row gives the same pixels unless the blend mixes in what lies below.
    if (alpha == nullptr && sr == previousRow && previousDst != nullptr) {
      std::memcpy(d, previousDst, static_cast<std::size_t>(count) * 3);
      continue;
    }
    const std::uint8_t* s = src.ScanLine(sr);
    // A missing scan line ends the draw, and the result still reports whether earlier rows were
    // drawn.
    if (s == nullptr) return {drawn, false};
    if (alpha == nullptr) {
      if (!OVRenderRow(source, s, columns.data(), count, d)) return {drawn, false};
      previousRow = sr;
      previousDst = reinterpret_cast<std::uint8_t*>(d);
    } else {
      if (!OVRenderRow(source, s, columns.data(), count, converted.data())) return {drawn, false};
      const std::uint8_t* a = alpha->ScanLine(sr);
      if (a == nullptr) return {drawn, false};
      OVBlendRow(converted.data(), a, columns.data(), count, r.transparency, r.opacity, d);
    }
    drawn = true;
  }
  return {drawn, false};
}

// Source area as 24-bit pixels (display adjustments applied), its alpha alongside.
std::unique_ptr<TOVBitmap> SourceArea(TOVBitmap& src, int sx, int sy, int sw, int sh, bool withAlpha) {
  // Each failure returns nullptr, and the partly built bitmap is freed with the unique_ptr. The
  // identity column map (sx, sx+1, ...) lets OVRenderRow only convert pixels, not scale them.
  auto area = std::make_unique<TOVBitmap>();
  area->SetLocation(ovMemory);
  if (!area->Allocate(sw, sh, ov24RGB)) return nullptr;
  const TOVDisplayAdjustments adjustments = TOVDisplayAdjustments::FromBitmap(src);
  const TOVRowSource source{src.PixelFormat(), src.PaletteBuffer(), src.PaletteLength(),
                            adjustments.Any() ? &adjustments : nullptr};
  std::vector<int> columns(static_cast<std::size_t>(sw));
  std::iota(columns.begin(), columns.end(), sx);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* s = src.ScanLine(sy + y);
    if (s == nullptr || !OVRenderRow(source, s, columns.data(), sw, reinterpret_cast<TRGB*>(area->ScanLine(y))))
      return nullptr;
  }
  if (withAlpha) {
    auto alpha = std::make_unique<TOVBitmap>();
    alpha->SetLocation(ovMemory);
    if (!alpha->Allocate(sw, sh, ov8g)) return nullptr;
    // The caller checked that the alpha channel has the source's size. Its rows are copied as one
    // byte per pixel from offset sx.
    TOVBitmap* from = src.AlphaChannelOpt();
    for (int y = 0; y < sh; ++y) {
      const std::uint8_t* a = from->ScanLine(sy + y);
      if (a == nullptr) return nullptr;
      std::memcpy(alpha->ScanLine(y), a + sx, static_cast<std::size_t>(sw));
    }
    area->ReplaceAlphaChannel(std::move(alpha));
  }
  return area;
}

enum class BoxMode { Average, Darkest, Lightest };

// Each destination pixel gets the average (or the darkest or lightest value) of the source
// pixels it covers; an enlarged axis covers one source pixel, so it is nearest there.
void BoxScaleChannels(TOVBitmap& from, TOVBitmap& to, int channels, BoxMode mode) {
  const int sw = from.Width(), sh = from.Height(), dw = to.Width(), dh = to.Height();
  // Destination index d covers source [a, b), always at least one pixel. Shrinking 10 to 4 gives
  // 0-2, 2-5, 5-7, 7-10; enlarging 2 to 5 gives a, b = 0-1, 0-1, 0-1, 1-2, 1-2.
  auto span = [](int d, int s, int dsize, int& a, int& b) {
    a = static_cast<int>(static_cast<std::int64_t>(d) * s / dsize);
    b = std::max(a + 1, static_cast<int>(static_cast<std::int64_t>(d + 1) * s / dsize));
  };
  std::vector<int> acc(static_cast<std::size_t>(dw) * channels);
  std::vector<int> xa(static_cast<std::size_t>(dw)), xb(static_cast<std::size_t>(dw));
  for (int x = 0; x < dw; ++x) span(x, sw, dw, xa[static_cast<std::size_t>(x)], xb[static_cast<std::size_t>(x)]);
  for (int y = 0; y < dh; ++y) {
    int ya = 0, yb = 0;
    span(y, sh, dh, ya, yb);
    // Darkest starts at 255 so std::min can only lower it; Average sums and Lightest takes
    // std::max from 0.
    std::fill(acc.begin(), acc.end(), mode == BoxMode::Darkest ? 255 : 0);
    for (int sy = ya; sy < yb; ++sy) {
      const std::uint8_t* s = from.ScanLine(sy);
      for (int x = 0; x < dw; ++x) {
        for (int sx = xa[static_cast<std::size_t>(x)]; sx < xb[static_cast<std::size_t>(x)]; ++sx) {
          for (int c = 0; c < channels; ++c) {
            int& v = acc[static_cast<std::size_t>(x) * channels + c];
            const int p = s[sx * channels + c];
            v = mode == BoxMode::Average ? v + p : mode == BoxMode::Darkest ? std::min(v, p) : std::max(v, p);
          }
        }
      }
    }
    std::uint8_t* d = to.ScanLine(y);
    for (int x = 0; x < dw; ++x) {
      const int n = (xb[static_cast<std::size_t>(x)] - xa[static_cast<std::size_t>(x)]) * (yb - ya);
      for (int c = 0; c < channels; ++c) {
        const int v = acc[static_cast<std::size_t>(x) * channels + c];
        // A rounded average, e.g. sum 5 over n=2 gives 3; Darkest and Lightest store the extreme
        // as is.
        d[x * channels + c] = static_cast<std::uint8_t>(mode == BoxMode::Average ? (v + n / 2) / n : v);
      }
    }
  }
}

// On success the scaled pixels replace area's through SwitchTo. If an allocation fails, area is
// left as it was. Alpha is always averaged, whatever the colour mode.
bool BoxScale(TOVBitmap& area, int dw, int dh, BoxMode mode) {
  TOVBitmap scaled;
  scaled.SetLocation(ovMemory);
  if (!scaled.Allocate(dw, dh, ov24RGB)) return false;
  BoxScaleChannels(area, scaled, 3, mode);
  if (TOVBitmap* alpha = area.AlphaChannelOpt(); alpha != nullptr) {
    auto scaledAlpha = std::make_unique<TOVBitmap>();
    scaledAlpha->SetLocation(ovMemory);
    if (!scaledAlpha->Allocate(dw, dh, ov8g)) return false;
    BoxScaleChannels(*alpha, *scaledAlpha, 1, BoxMode::Average);
    scaled.ReplaceAlphaChannel(std::move(scaledAlpha));
  }
  scaled.SwitchTo(area);
  return true;
}

TOVRenderResult FilterPath(TOVBitmap& src, TOVBitmap& dst, const TOVRenderRequest& r) {
  // Only the source area that lies inside the image is resampled; the destination part that
  // shows it keeps its proportion.
  const int sx = std::clamp(r.xSrc, 0, src.Width()), sy = std::clamp(r.ySrc, 0, src.Height());
  // The source rectangle is cut to the source; a rectangle wholly outside it draws nothing.
  const int sw = std::min(r.xSrc + r.dxSrc, src.Width()) - sx, sh = std::min(r.ySrc + r.dySrc, src.Height()) - sy;
  if (sw <= 0 || sh <= 0) return {};
  const bool withAlpha = r.enableAlpha && src.HasAlphaChannel();
  std::unique_ptr<TOVBitmap> area = SourceArea(src, sx, sy, sw, sh, withAlpha);
  if (area == nullptr) return {};
  const int dw = r.dxDst, dh = r.dyDst;
  // Shrinking on either axis counts.
  const bool shrinking = sw > dw || sh > dh;
  const TOVResampleFilter kernel = OVEffectiveViewFilter(r.filter);
  bool scaled = false;
  // A darkest or lightest box keeps one-pixel strokes of that ink from being averaged away.
  if (r.filter == rfProjectBW || r.filter == rfProjectWB) {
    // The projections keep thin strokes of one ink: any black (or white) in the area wins.
    scaled = BoxScale(*area, dw, dh, r.filter == rfProjectBW ? BoxMode::Darkest : BoxMode::Lightest);
  } else if (kernel == rfNone || (src.PixelFormat() == ov1g && !withAlpha && shrinking)) {
    // Box averaging: the codec's area scaler, and grey levels from the density of set bits.
    scaled = BoxScale(*area, dw, dh, BoxMode::Average);
  } else {
    scaled = OVResample(*area, dw, dh, kernel);
  }
  if (!scaled) return {};
  // The area now has exactly dw x dh pixels from origin 0. A 1:1 request without tables makes
  // DirectPath copy it, still cut by the destination bounds and updateRect.
  TOVRenderRequest one = r;
  one.xSrc = one.ySrc = 0;
  one.dxSrc = dw;
  one.dySrc = dh;
  one.xTable = one.yTable = nullptr;
  one.filter = rfNone;
  TOVRenderResult result = DirectPath(*area, dst, one);
  // filtered follows drawn, so a request that drew nothing is not counted as filtered.
  result.filtered = result.drawn;
  return result;
}

}  // namespace

// rfWICFant maps to rfNone, which FilterPath treats as box averaging; any other filter is returned
// unchanged.
TOVResampleFilter OVEffectiveViewFilter(TOVResampleFilter filter) {
  switch (filter) {
    case rfWICNearestNeighbor:
      return rfNearest;
    case rfWICLinear:
      return rfBilinear;
    case rfWICCubic:
      return rfBicubic;
    case rfWICFant:
      return rfNone;
    default:
      return filter;
  }
}

TOVRenderResult OVRenderToTOVBitmap(TOVBitmap& source, TOVBitmap& destination, const TOVRenderRequest& request) {
  // A zero or negative size on either rectangle draws nothing. A negative destination origin is
  // allowed, and DirectPath cuts it.
  if (request.dxDst <= 0 || request.dyDst <= 0 || request.dxSrc <= 0 || request.dySrc <= 0) return {};
  if (request.xDst >= destination.Width() || request.yDst >= destination.Height()) return {};
  if (destination.PixelFormat() != ov24RGB || source.Width() <= 0 || source.Height() <= 0) return {};
  if (TOVBitmap* alpha = source.AlphaChannelOpt();
      alpha != nullptr && (alpha->Width() != source.Width() || alpha->Height() != source.Height()))
    return {};
  TOVRenderResult result;
  // Equal source and destination sizes need no resampling even when a filter is set.
  if (request.filter == rfNone || (request.dxSrc == request.dxDst && request.dySrc == request.dyDst))
    result = DirectPath(source, destination, request);
  else result = FilterPath(source, destination, request);
  if (result.drawn) destination.Changed();
  return result;
}
