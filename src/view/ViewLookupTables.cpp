#include "view/ViewLookupTables.h"

#include <algorithm>

#include "view/ViewMath.h"

using ovview::Trunc;

void TOVAxisLookupTable::Clear() {
  fGScr2Bmp.clear();
  fGBmp2Scr.clear();
  fScr2BmpStart = fBmp2ScrStart = 0;
  fScr2BmpSize = fBmp2ScrSize = 0;
  fBuiltScr2BmpSize = fBuiltBmp2ScrSize = 0;
}

void TOVAxisLookupTable::Build(double zoom, int destinationSize, int contentSize, int scaledContentSize) {
  Clear();
  if (destinationSize <= 0 || contentSize <= 0 || zoom <= 0) return;
  const double zoomD100 = zoom / 100.0;
  const double hundredDZoom = 100.0 / zoom;
  fScr2BmpSize = destinationSize;
  fBmp2ScrSize = Trunc(destinationSize * hundredDZoom);
  const int j = scaledContentSize + destinationSize;
  const int k = Trunc((j + 1) * hundredDZoom);
  fGScr2Bmp.assign(static_cast<std::size_t>(j) + 2, 0);
  fGBmp2Scr.assign(static_cast<std::size_t>(k) + 2, 0);
  const int lastPixel = std::max(contentSize - 1, 0);
  // Downward loops: an image pixel spread over several screen pixels keeps its first one, a
  // screen pixel covering several image pixels keeps the first of those.
  if (zoom > 100) {
    for (int s = j; s >= 0; --s) {
      const int i = Trunc(s * hundredDZoom);
      fGBmp2Scr[static_cast<std::size_t>(i)] = s;
      fGScr2Bmp[static_cast<std::size_t>(s)] = std::min(i, lastPixel);
    }
  } else {
    for (int i = k; i >= 0; --i) {
      const int s = Trunc(i * zoomD100);
      fGBmp2Scr[static_cast<std::size_t>(i)] = s;
      fGScr2Bmp[static_cast<std::size_t>(s)] = std::min(i, lastPixel);
    }
  }
  // Windows start at the top-left until the origin places them.
  fBmp2ScrSize = std::min<int>(fBmp2ScrSize, static_cast<int>(fGBmp2Scr.size()));
  fBuiltScr2BmpSize = fScr2BmpSize;
  fBuiltBmp2ScrSize = fBmp2ScrSize;
}

int TOVAxisLookupTable::Snap(int v, int scaledContentSize) const {
  if (v < 0) v = 0;
  if (v < scaledContentSize && fScr2BmpSize > 0 && v < static_cast<int>(fGScr2Bmp.size())) {
    const int i = fGScr2Bmp[static_cast<std::size_t>(v)];
    if (i >= 0 && i < static_cast<int>(fGBmp2Scr.size())) return fGBmp2Scr[static_cast<std::size_t>(i)];
  }
  return v;
}

void TOVAxisLookupTable::SetWindow(int snappedOrigin, int firstSourcePixel) {
  if (fBuiltScr2BmpSize <= 0) return;
  const auto gs = static_cast<int>(fGScr2Bmp.size());
  const auto gb = static_cast<int>(fGBmp2Scr.size());
  // The snapped origin never passes the scaled content, and the table holds one destination
  // width beyond it; the clamps only guard a caller that places a window past both.
  const int start = std::clamp(snappedOrigin, 0, std::max(gs - fBuiltScr2BmpSize, 0));
  fScr2BmpStart = static_cast<std::size_t>(start);
  fScr2BmpSize = std::min(fBuiltScr2BmpSize, gs - start);
  const int bstart = std::clamp(std::max(0, fGScr2Bmp[fScr2BmpStart] - firstSourcePixel), 0, gb);
  fBmp2ScrStart = static_cast<std::size_t>(bstart);
  fBmp2ScrSize = std::min(fBuiltBmp2ScrSize, gb - bstart);
}

bool TOVViewLookupTables::Update(const Key& key, int scaledWidth, int scaledHeight) {
  if (key == fKey) return false;
  fKey = key;
  ++fBuilds;
  X.Clear();
  Y.Clear();
  if (key.frx <= 0 || key.fry <= 0 || key.contentWidth <= 0 || key.contentHeight <= 0) return true;
  X.Build(key.zoomX, key.frx, key.contentWidth, scaledWidth);
  Y.Build(key.zoomY, key.fry, key.contentHeight, scaledHeight);
  return true;
}
