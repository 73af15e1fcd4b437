// TOlvarnView: zoom, origin, fitting and the smooth scroll and zoom tasks. The arithmetic
// lives in TOVViewGeometry and ZoomSteps; here are the order of events, locks and repaints.
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include "settings/GlobalSettings.h"
#include "view/OlvarnView.h"
#include "view/ViewMath.h"
#include "view/ZoomSteps.h"

using ovview::Round;
using ovview::Trunc;

namespace {

// The primary button: Qt reports the left one after the system has applied a swap.
bool PrimaryButtonDown() { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; }

}  // namespace

// Copies the bitmap size (0 without a bitmap) and the current view and control sizes into the
// geometry; each call below that works from sizes runs this first, since the geometry only sees
// the sizes stored in it.
void TOlvarnView::SyncGeometry() {
  fGeometry.fContentWidth = fOVBitmap ? fOVBitmap->Width() : 0;
  fGeometry.fContentHeight = fOVBitmap ? fOVBitmap->Height() : 0;
  fGeometry.fViewWidth = ViewWidth();
  fGeometry.fViewHeight = ViewHeight();
  fGeometry.fControlWidth = width();
  fGeometry.fControlHeight = height();
}

// Sizes first, then the geometry's layout, rectangles and tables, so these are never worked out
// from stale sizes.
void TOlvarnView::Recompute() {
  SyncGeometry();
  fGeometry.Recompute();
}

void TOlvarnView::FireViewChanging(int change, double value) {
  if (OnViewChanging) OnViewChanging(this, change, value);
}

void TOlvarnView::FireViewChange(int change) {
  if (OnViewChange) OnViewChange(this, change);
}

// --- zoom ---

void TOlvarnView::SetZoomAxes(double z, bool x, bool y) {
  // A running smooth scroll is cancelled first, and listeners hear the requested zoom even when it
  // is then rejected as zero or negative.
  StopSmoothScroll();
  FireViewChanging(2, z);
  if (z <= 0) return;
  // Nothing changes when every selected axis already has z; an unselected axis never blocks, e.g.
  // SetZoomAxes(200, true, false) with X at 200 returns at once whatever Y is.
  if ((!x || z == ZoomX()) && (!y || z == ZoomY())) return;
  // With this option a manual zoom turns auto shrink and stretch off for good; otherwise auto fit
  // is only suspended through the temporary flag.
  if (fDisplayOptions.Contains(ovdoDisableAutoFitWhenZoom)) {
    fAutoShrink = fAutoStretch = false;
  } else {
    fTempDisableAutoFit = true;  // until the next new image
  }
  ArmDelayedZoomFilter();
  // Painting stays locked while the geometry, the updates and the recompute run; the lock is
  // released by NPUnlockPaint and one explicit Paint then draws the result.
  LockPaint();
  SyncGeometry();
  // An unselected axis keeps its current zoom; the geometry keeps the image point at the view
  // centre in place and clamps the origin.
  fGeometry.SetZoomXYNoUpdate(x ? z : ZoomX(), y ? z : ZoomY());
  // Armed again with the new zoom: a zoom away from 100 % is drawn unfiltered first too.
  ArmDelayedZoomFilter();
  fUpdateReason = ovurZoomed;
  Update();
  Update();
  Recompute();
  NPUnlockPaint();
  Paint();
  FireViewChange(1);
}

// The NoUpdate setters change only the geometry: no events, no repaint, no auto-fit flags; zero or
// negative zoom is ignored, and sizes are synced because the geometry recentres and clamps against
// them.
void TOlvarnView::SetZoomNoUpdate(double z) {
  if (z <= 0) return;
  SyncGeometry();
  fGeometry.SetZoomNoUpdate(z);
}

void TOlvarnView::SetZoomXNoUpdate(double z) {
  if (z <= 0) return;
  SyncGeometry();
  fGeometry.SetZoomXNoUpdate(z);
}

void TOlvarnView::SetZoomYNoUpdate(double z) {
  if (z <= 0) return;
  SyncGeometry();
  fGeometry.SetZoomYNoUpdate(z);
}

// Both steps start from the X zoom, with the ideal fitting zoom passed to OVZoomGridStep
// alongside.
void TOlvarnView::ZoomIn() { SetZoom(OVZoomGridStep(ZoomX(), GetIdealZoom(), true)); }
void TOlvarnView::ZoomOut() { SetZoom(OVZoomGridStep(ZoomX(), GetIdealZoom(), false)); }

void TOlvarnView::ZoomAt(int x, int y, double zoomVal, bool center) {
  FireViewChanging(2, x);
  FireViewChanging(2, y);
  LockPaint();
  Recompute();
  // The image point under (x, y) is read before the zoom changes, from freshly recomputed
  // geometry.
  const int bx = fGeometry.XScr2Bmp(x), by = fGeometry.YScr2Bmp(y);
  SetZoom(zoomVal);
  // f is screen pixels per image pixel on X, used for both axes.
  const double f = ZoomX() / 100.0;
  // Kept in place: image point 200, x 50 and f 2 give origin 400 - 50 + 2 = 352.
  if (center) {
    // Centred: image point 200 at 200 % in a 600-pixel view gives origin 400 - 300 = 100.
    SetViewXY(Trunc(bx * f - ViewWidth() / 2), Trunc(by * f - ViewHeight() / 2));
  } else {
    // The point stays under (x, y); one image pixel's width is added, not the offset.
    SetViewXY(Trunc(bx * f - x + f), Trunc(by * f - y + f));
  }
  UnlockPaint();
  Recompute();
}

// --- fitting ---

void TOlvarnView::Margins(bool borderMetricX, bool borderMetricY, int& left, int& right, int& top, int& bottom) {
  // The cropped style takes its edges from the global settings, the two shadow styles fixed edges,
  // and every other style the control's border.
  int edgeX = 0, edgeY = 0;
  switch (fBackgroundStyle) {
    case ovbsCropped:
      edgeX = OVGlobalSettings().EdgeX();
      edgeY = OVGlobalSettings().EdgeY();
      break;
    case ovbsCropShadow:
      edgeX = edgeY = 5;
      break;
    case ovbsSoftShadow:
      edgeX = edgeY = 9;
      break;
    default: {
      // The view is a flat control (no 3-D edge), so its border metric is the plain border.
      const bool border = BorderStyle() != bsNone;
      // With the border metric the edge is the global border size, or 0 without border; without
      // it, half of what the control adds around its client area, e.g. width 420 and client 416
      // give 2.
      edgeX = borderMetricX ? (border ? OVGlobalSettings().BorderX() : 0) : (width() - ClientWidth()) / 2;
      edgeY = borderMetricY ? (border ? OVGlobalSettings().BorderY() : 0) : (height() - ClientHeight()) / 2;
      break;
    }
  }
  left = right = edgeX;  // ruler areas are 0
  top = bottom = edgeY;
}

void TOlvarnView::GetIdealZoom(double& x, double& y) {
  int l = 0, r = 0, t = 0, b = 0;
  Margins(true, true, l, r, t, b);
  SyncGeometry();
  // Available space is the whole control size less the margins on both sides.
  fGeometry.IdealZoom(width() - l - r, height() - t - b, x, y);
}

double TOlvarnView::GetIdealZoom() {
  double x = 0, y = 0;
  GetIdealZoom(x, y);
  // The smaller of the two axis zooms, so the whole image fits both ways.
  return std::min(x, y);
}

void TOlvarnView::Fit(bool stretchSmall) {
  // Images under 2 pixels on either side are left as they are.
  if (fOVBitmap->Width() < 2 || fOVBitmap->Height() < 2) return;
  fHScrollBar->hide();
  fVScrollBar->hide();
  double z = GetIdealZoom();
  // Without stretchSmall a small image is shown at 100 % rather than enlarged.
  if (!stretchSmall && z > 100) z = 100;
  SetZoom(z);
}

void TOlvarnView::Stretch() {
  if (fOVBitmap->Width() < 2 || fOVBitmap->Height() < 2) return;
  fHScrollBar->hide();
  fVScrollBar->hide();
  double x = 0, y = 0;
  // Each axis gets its own ideal zoom, so the aspect ratio can change.
  GetIdealZoom(x, y);
  LockPaint();
  SetZoomX(x);
  SetZoomY(y);
  UnlockPaint();
  fHScrollBar->hide();
  fVScrollBar->hide();
}

void TOlvarnView::FitToWidth() {
  const int w = fOVBitmap->Width();
  if (w < 1) return;
  int l = 0, r = 0, t = 0, b = 0;
  Margins(false, true, l, r, t, b);
  LockPaint();
  // The first zoom comes from the control width less margins, the second from ViewWidth() as it
  // stands after the first; both are percentages, e.g. 800 pixels for a 1600-pixel image give 50.
  SetZoom((width() - l - r) / (w / 100.0));
  SetZoom(ViewWidth() / (w / 100.0));
  UnlockPaint();
}

void TOlvarnView::FitToHeight() {
  const int h = fOVBitmap->Height();
  if (h < 1) return;
  int l = 0, r = 0, t = 0, b = 0;
  Margins(true, false, l, r, t, b);
  LockPaint();
  // The same two steps as FitToWidth, on the vertical axis.
  SetZoom((height() - t - b) / (h / 100.0));
  SetZoom(ViewHeight() / (h / 100.0));
  UnlockPaint();
}

void TOlvarnView::SetAutoFit(bool value) {
  fAutoShrink = fAutoStretch = value;
  // Setting auto fit directly also ends the suspension a manual zoom leaves; the shrink and
  // stretch setters alone do not.
  fTempDisableAutoFit = false;
  Update();
}

void TOlvarnView::SetAutoShrink(bool value) {
  fAutoShrink = value;
  Update();
}

void TOlvarnView::SetAutoStretch(bool value) {
  fAutoStretch = value;
  Update();
}

void TOlvarnView::DoAutoFit() {
  const int w = fOVBitmap->Width(), h = fOVBitmap->Height();
  int l = 0, r = 0, t = 0, b = 0;
  Margins(false, false, l, r, t, b);
  const int availW = ClientWidth() - l - r, availH = ClientHeight() - t - b;
  double z = 100;
  if (availW > 0 && availH > 0 && w >= 2 && h >= 2) {
    // The axis with the larger image-to-space ratio decides: 1000×500 in 800×600 gives 1.25
    // against 0.83, so width limits, and 1000 > 800 makes the image larger, so it gets the ideal
    // zoom with auto shrink and 100 without.
    const bool widthLimits = static_cast<double>(w) / availW > static_cast<double>(h) / availH;
    const bool larger = widthLimits ? availW < w : availH < h;
    if (larger) z = fAutoShrink ? GetIdealZoom() : 100;
    else z = fAutoStretch ? GetIdealZoom() : 100;
  }
  // The zoom never falls below 1 %, and stays 100 when space or image is too small to fit.
  if (z < 1) z = 1;
  FireViewChanging(2, ZoomX());
  // Set without the side effects of SetZoom, so the fit does not touch the auto-fit flags itself.
  SetZoomNoUpdate(z);
  Recompute();
  FireViewChange(1);
  // An automatic fit is drawn with the zoom filter at once.
  fStable = fStable2 = 0;
}

// --- origin ---

void TOlvarnView::GetMaxViewXY(int& mx, int& my) {
  SyncGeometry();
  fGeometry.GetMaxViewXY(mx, my);
}

void TOlvarnView::SetViewXY(int x, int y) {
  // Listeners hear both requested coordinates before any check, even when the origin then stays
  // put.
  FireViewChanging(0, x);
  FireViewChanging(1, y);
  if (x == ViewX() && y == ViewY()) return;
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  // Clamped to 0..max; a negative maximum pins the origin to 0.
  x = std::clamp(x, 0, std::max(mx, 0));
  y = std::clamp(y, 0, std::max(my, 0));
  // Checked again after clamping: a request past the edge while already at the edge changes
  // nothing.
  if (x == ViewX() && y == ViewY()) return;
  fGeometry.fViewX = x;
  fGeometry.fViewY = y;
  ArmDelayedZoomFilter();
  fUpdateBackBuffer = fFullUpdateRequest = true;
  Recompute();
  Paint();
  FireViewChange(0);
  // The scroll bars are moved with their signals blocked, so setValue emits nothing to connected
  // slots; positions are scaled down by fRXScroll and fRYScroll.
  const QSignalBlocker hb(fHScrollBar), vb(fVScrollBar);
  if (ScrollBars() == ssHorizontal || ScrollBars() == ssBoth) fHScrollBar->setValue(Trunc(ViewX() / fRXScroll));
  if (ScrollBars() == ssVertical || ScrollBars() == ssBoth) fVScrollBar->setValue(Trunc(ViewY() / fRYScroll));
}

// The origin that puts the middle of the scaled image in the middle; SetViewXY clamps it, so an
// image smaller than the view ends at 0.
void TOlvarnView::CenterImage() {
  SyncGeometry();
  SetViewXY(Trunc((fGeometry.fContentWidth * fGeometry.fZoomD100X - ViewWidth()) / 2),
            Trunc((fGeometry.fContentHeight * fGeometry.fZoomD100Y - ClientHeight()) / 2));
}

void TOlvarnView::SetCenter(bool value) {
  // true centres both axes, false aligns left and top.
  fGeometry.fImageHorizAlignment = value ? ovhCenter : ovhLeft;
  fGeometry.fImageVertAlignment = value ? ovvCenter : ovvTop;
  fUpdateReason = ovurScrolled;
  Update();
}

void TOlvarnView::SetImageHorizAlignment(TOVHAlign value) {
  fGeometry.fImageHorizAlignment = value;
  fUpdateReason = ovurScrolled;
  Update();
}

void TOlvarnView::SetImageVertAlignment(TOVVAlign value) {
  fGeometry.fImageVertAlignment = value;
  fUpdateReason = ovurScrolled;
  Update();
}

TOVImageRect TOlvarnView::VisibleBitmapRect() {
  Recompute();
  return fGeometry.VisibleBitmapRect();
}

void TOlvarnView::SetVisibleBitmapRect(TOVImageRect r) {
  const int w = fOVBitmap->Width(), h = fOVBitmap->Height();
  LockPaint();
  // The rectangle is clamped into the image first; an empty image gives zeros.
  r.x = std::clamp(r.x, 0, std::max(w - 1, 0));
  r.y = std::clamp(r.y, 0, std::max(h - 1, 0));
  r.width = std::clamp(r.width, 0, w - r.x);
  r.height = std::clamp(r.height, 0, h - r.y);
  if (r.height > 0) {
    // The zoom follows the height alone: client height 600 and rectangle height 150 give f 4, zoom
    // 400 %, and x 10 becomes origin 40; the origin is set after the zoom because it is in screen
    // pixels of the new zoom.
    const double f = static_cast<double>(ClientHeight()) / r.height;
    SetZoom(f * 100);
    SetViewX(Round(r.x * f));
    SetViewY(Round(r.y * f));
  }
  // The lock is released on every path, or the view would never paint again.
  UnlockPaint();
}

void TOlvarnView::GetRenderRectangles(int& xDst, int& yDst, int& dxDst, int& dyDst, int& xSrc, int& ySrc, int& dxSrc,
                                      int& dySrc) {
  // Destination offset and size, then source start and size in image pixels, all from a fresh
  // recompute.
  Recompute();
  const TOVViewGeometry& g = fGeometry;
  xDst = g.fOffX;
  yDst = g.fOffY;
  dxDst = g.frx;
  dyDst = g.fry;
  xSrc = g.fo1x;
  ySrc = g.fo1y;
  dxSrc = g.fo2x;
  dySrc = g.fo2y;
}

// These ignore the bool and use the geometry as last recomputed, without syncing sizes.
int TOlvarnView::XScr2Bmp(int x, bool) { return fGeometry.XScr2Bmp(x); }
int TOlvarnView::YScr2Bmp(int y, bool) { return fGeometry.YScr2Bmp(y); }
int TOlvarnView::XBmp2Scr(int x, bool) { return fGeometry.XBmp2Scr(x); }
int TOlvarnView::YBmp2Scr(int y, bool) { return fGeometry.YBmp2Scr(y); }

// --- smooth tasks ---

void TOlvarnView::SetViewXYSmooth(int x, int y) {
  // A smoothing value of 0 jumps at once.
  if (fSmoothScrollValue == 0) {
    SetViewXY(x, y);
    return;
  }
  // A later call only moves the target; a running timer carries on towards it.
  fSmoothTargetX = x;
  fSmoothTargetY = y;
  if (!fSmoothScrollTimer.isActive()) fSmoothScrollTimer.start();
}

void TOlvarnView::StopSmoothScroll() {
  // The finish event is sent only when a smooth scroll was running.
  if (!fSmoothScrollTimer.isActive()) return;
  fSmoothScrollTimer.stop();
  if (OnFinishSmoothTask) OnFinishSmoothTask(this, ovstScroll);
}

void TOlvarnView::SmoothScrollTick() {
  // Holding the primary button, or a smoothing value of 0, ends the scroll.
  if (PrimaryButtonDown() || fSmoothScrollValue == 0) {
    StopSmoothScroll();
    return;
  }
  const int vx = ViewX(), vy = ViewY();
  // Each tick covers 1/fSmoothScrollValue of the remaining distance: from 0 towards 100 with value
  // 4 the origin goes 25, 44 and so on.
  const int nx = Round(vx - static_cast<double>(vx - fSmoothTargetX) / fSmoothScrollValue);
  const int ny = Round(vy - static_cast<double>(vy - fSmoothTargetY) / fSmoothScrollValue);
  if (nx != vx || ny != vy) SetViewXY(nx, ny);
  if (ViewX() == vx && ViewY() == vy) {
    // The steps shrink below half a pixel a few pixels before the target; the last ones
    // are taken at once instead of leaving the origin short of where it was sent.
    SetViewXY(fSmoothTargetX, fSmoothTargetY);
    StopSmoothScroll();
  }
}

void TOlvarnView::SetZoomSmooth(double z) {
  if (fSmoothZoomValue == 0) {
    SetZoom(z);
    return;
  }
  // As with scrolling, a new target redirects a zoom already running.
  fSmoothTargetZoom = z;
  if (!fSmoothZoomTimer.isActive()) fSmoothZoomTimer.start();
}

void TOlvarnView::SmoothZoomTick() {
  auto finish = [this] {
    fSmoothZoomTimer.stop();
    if (OnFinishSmoothTask) OnFinishSmoothTask(this, ovstZoom);
  };
  if (PrimaryButtonDown() || fSmoothZoomValue == 0) {
    finish();
    return;
  }
  // Each step is 1/fSmoothZoomValue of the remaining difference: 100 towards 200 with value 5 goes
  // 120, 136 and so on; within 1 % of the target, where |a| ≤ 1/value, it snaps there and
  // finishes.
  const double a = (ZoomX() - fSmoothTargetZoom) / fSmoothZoomValue;
  if (std::abs(a) <= 1.0 / fSmoothZoomValue) {
    SetZoom(fSmoothTargetZoom);
    finish();
    return;
  }
  SetZoom(ZoomX() - a);
}
