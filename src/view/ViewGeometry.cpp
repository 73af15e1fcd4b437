/*
 * Works out, from content size, zoom, view and control sizes, origin and alignment, where the
 * scaled image lies on screen and which part of the image is shown. Recompute runs layout, then
 * source and destination rectangles, then lookup tables; the converters use the tables inside
 * their window and the zoom formula outside it. GetMaxViewXY and ClampOrigin bound the origin, and
 * SetZoomXYNoUpdate changes zoom while keeping the image point at the view centre.
 */
#include "view/ViewGeometry.h"

#include <algorithm>

#include "view/ViewMath.h"

using ovview::Round;
using ovview::Trunc;

void TOVViewGeometry::Recompute() {
  UpdateLayout();
  // Rectangles and tables are rebuilt until the tables' key stays the same over a pass, at most
  // three passes.
  for (int pass = 0; pass < 3; ++pass) {
    const auto key = fTables.LastKey();
    UpdateRenderRectangles();
    UpdateLookupTables();
    if (fTables.LastKey() == key) break;
  }
}

// align: 0 start, 1 centre, 2 end.
void TOVViewGeometry::LayoutAxis(int scaled, int view, int align, int& ext, int& off) const {
  off = 0;
  ext = std::min(scaled, view);
  // A 300-pixel image in an 800-pixel view: centre gives offset 250, end gives 500; an image as
  // large as the view or larger gets offset 0 and extent 800.
  if (align == 1) off = ext < view ? (view - ext) / 2 : 0;
  else if (align == 2 && ext < view) off = view - scaled;  // ruler areas are 0
}

void TOVViewGeometry::UpdateLayout() {
  // Scaled image size in screen pixels, rounded.
  fZZWW = Round(fContentWidth * fZoomD100X);
  fZZHH = Round(fContentHeight * fZoomD100Y);
  LayoutAxis(fZZWW, fViewWidth, fImageHorizAlignment, fExtX, fOffX);
  LayoutAxis(fZZHH, fViewHeight, fImageVertAlignment, fExtY, fOffY);
}

void TOVViewGeometry::GetMaxViewXY(int& mx, int& my) const {
  const int w = fContentWidth, h = fContentHeight;
  // a and b are the scaled sizes: 1000 pixels at 200 % give 2000, or 2002 with the extra pixel, so
  // an 800-pixel view allows origin 1202.
  int a = Trunc(w * fZoomD100X);
  int b = Trunc(h * fZoomD100Y);
  // An image larger than the view by more than 10 pixels scrolls one image pixel further, so
  // its last pixel can be brought fully into view.
  if (fZoomX != fZoomY) {
    if (fViewWidth + 10 < a) a = Trunc((w + 1) * fZoomD100X);
    if (fViewHeight + 10 < b) b = Trunc((h + 1) * fZoomD100Y);
  } else if (fViewWidth + 10 < a && fViewHeight + 10 < b && fScrollBars != ssNone) {
    a = Trunc((w + 1) * fZoomD100X);
    b = Trunc((h + 1) * fZoomD100Y);
  }
  mx = my = 0;
  if (a < 1 || b < 1) return;
  mx = a - fViewWidth;
  my = b - fViewHeight;
  // A maximum that maps back to image pixel 0 counts as no scrolling.
  if (mx < 0 || XScr2Bmp(mx) == 0) mx = 0;
  if (my < 0 || YScr2Bmp(my) == 0) my = 0;
  // The control's whole size counts: an image that fits once the bars are gone is not
  // scrollable.
  const bool fitsX = a <= fControlWidth, fitsY = b <= fControlHeight;
  // With unequal zooms each axis decides alone; with equal zooms the origin resets only when both
  // axes fit.
  if (fZoomX != fZoomY) {
    if (fitsX) mx = 0;
    if (fitsY) my = 0;
  } else if (fitsX && fitsY) {
    mx = my = 0;
  }
}

bool TOVViewGeometry::ClampOrigin() {
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  const int x = std::clamp(fViewX, 0, std::max(mx, 0));
  const int y = std::clamp(fViewY, 0, std::max(my, 0));
  // Reports whether clamping moved the origin.
  const bool moved = x != fViewX || y != fViewY;
  fViewX = x;
  fViewY = y;
  return moved;
}

void TOVViewGeometry::UpdateRenderRectangles() {
  const int w = fContentWidth, h = fContentHeight;
  fo1x = fo2x = fo1y = fo2y = 0;
  if (fZZWW != 0) {
    // Source start is the snapped origin mapped back to image pixels: origin 400 for 1000 pixels
    // scaled to 2000 gives 200, and an extent of 800 gives length 400; one pixel is dropped if the
    // two overrun the image.
    fo1x = Round(static_cast<double>(SnapX(fViewX)) * w / fZZWW);
    fo2x = Round(static_cast<double>(w) / fZZWW * fExtX);
    if (w < fo1x + fo2x) --fo2x;
  }
  if (fZZHH != 0) {
    fo1y = Round(static_cast<double>(SnapY(fViewY)) * h / fZZHH);
    fo2y = Round(static_cast<double>(h) / fZZHH * fExtY);
    if (h < fo1y + fo2y) --fo2y;
  }
  // Above 100 % the last, partly visible image pixel is drawn too and clipped by the control.
  if (fZoomX > 100) {
    frx = Trunc(fo2x * fZoomD100X);
    // At 300 % with a 799-pixel extent, 266 pixels give 798, short of 799, so a 267th is taken and
    // the destination becomes 801.
    if (frx < fExtX && w >= fo1x + fo2x + 1) {
      ++fo2x;
      frx = Trunc(fo2x * fZoomD100X);
    }
  } else {
    frx = fExtX;
  }
  if (fZoomY > 100) {
    fry = Trunc(fo2y * fZoomD100Y);
    if (fry < fExtY && h >= fo1y + fo2y + 1) {
      ++fo2y;
      fry = Trunc(fo2y * fZoomD100Y);
    }
  } else {
    fry = fExtY;
  }
}

void TOVViewGeometry::UpdateLookupTables() {
  TOVViewLookupTables::Key key{fZoomX, fZoomY, frx, fry, fContentWidth, fContentHeight};
  fTables.Update(key, fZZWW, fZZHH);
  // The window is set only on a table that exists.
  if (fTables.X.Scr2BmpSize() > 0) fTables.X.SetWindow(SnapX(fViewX), fo1x);
  if (fTables.Y.Scr2BmpSize() > 0) fTables.Y.SetWindow(SnapY(fViewY), fo1y);
}

int TOVViewGeometry::XScr2Bmp(int x) const {
  const int d = x - fOffX;
  if (d >= 0 && d < fTables.X.Scr2BmpSize()) return fTables.X.Scr2Bmp(d);
  // Outside the table the inverse zoom is applied from the source start.
  return Trunc(d * f100DZoomX + fo1x);
}

int TOVViewGeometry::YScr2Bmp(int y) const {
  const int d = y - fOffY;
  if (d >= 0 && d < fTables.Y.Scr2BmpSize()) return fTables.Y.Scr2Bmp(d);
  return Trunc(d * f100DZoomY + fo1y);
}

int TOVViewGeometry::XBmp2Scr(int x) const {
  const int d = x - fo1x;
  if (d >= 0 && d < fTables.X.Bmp2ScrSize()) return fOffX + fTables.X.Bmp2Scr(d);
  // The same fallback in reverse, from the snapped origin.
  return Round((x + Round(-SnapX(fViewX) * f100DZoomX)) * fZoomD100X + fOffX);
}

int TOVViewGeometry::YBmp2Scr(int y) const {
  const int d = y - fo1y;
  if (d >= 0 && d < fTables.Y.Bmp2ScrSize()) return fOffY + fTables.Y.Bmp2Scr(d);
  return Round((y + Round(-SnapY(fViewY) * f100DZoomY)) * fZoomD100Y + fOffY);
}

void TOVViewGeometry::SetZoomXYNoUpdate(double zx, double zy) {
  const int halfX = fViewWidth >> 1, halfY = fViewHeight >> 1;
  if (zx != fZoomX) {
    // Image point under the view centre before the zoom: origin 100 in an 800-pixel view at 100 %
    // is point 500, and at 200 % the origin becomes 1000 - 400 = 600, clamped afterwards.
    const int bx = Round((fViewX + halfX - fOffX) * f100DZoomX);
    fViewX = Trunc(bx * zx / 100.0 - halfX);
    fZoomX = zx;
    fZoomD100X = zx / 100.0;
    f100DZoomX = 100.0 / zx;
  }
  if (zy != fZoomY) {
    const int by = Round((fViewY + halfY - fOffY) * f100DZoomY);
    fViewY = Trunc(by * zy / 100.0 - halfY);
    fZoomY = zy;
    fZoomD100Y = zy / 100.0;
    f100DZoomY = 100.0 / zy;
  }
  ClampOrigin();
}

TOVImageRect TOVViewGeometry::VisibleBitmapRect() const {
  const int x1 = XScr2Bmp(fOffX), y1 = YScr2Bmp(fOffY);
  const int x2 = XScr2Bmp(fViewWidth - fOffX) - 1, y2 = YScr2Bmp(fViewHeight - fOffY) - 1;
  return TOVImageRect{x1, y1, x2 - x1 + 1, y2 - y1 + 1};
}

void TOVViewGeometry::IdealZoom(int availableWidth, int availableHeight, double& x, double& y) const {
  x = y = 0;
  // Empty content leaves both zooms at 0.
  if (fContentWidth <= 0 || fContentHeight <= 0) return;
  // The percentage that fills the space: 800 pixels for 1600 give 50.
  x = availableWidth / (fContentWidth / 100.0);
  y = availableHeight / (fContentHeight / 100.0);
}
