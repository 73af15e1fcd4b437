// Where the scaled image lies in the view and how screen and image coordinates map onto each
// other: zoom, origin and its limits, layout in the view area, the render rectangles and the
// lookup tables. A value the widget owns and feeds with its sizes; it paints nothing and
// knows no window, so every rule here is tested without a display.
//
// Invariants after Recompute(): 0 <= fViewX <= max origin x (likewise y); the destination
// rectangle is (fOffX, fOffY, frx, fry) and the source rectangle (fo1x, fo1y, fo2x, fo2y);
// the tables are those of the current zoom, destination and content size, windowed for the
// current origin. The view has one layer and no rulers, so the content is the image at (0, 0)
// and every ruler area is 0.
#pragma once

#include "view/ViewLookupTables.h"
#include "view/ViewTypes.h"

struct TOVImageRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend constexpr bool operator==(const TOVImageRect&, const TOVImageRect&) = default;
};

class TOVViewGeometry {
 public:
  // --- inputs the widget sets ---
  int fContentWidth = 0, fContentHeight = 0;      // fLayersRect's size (its origin is 0, 0)
  int fViewWidth = 50, fViewHeight = 50;          // the view area (client area without rulers)
  int fControlWidth = 105, fControlHeight = 105;  // the whole control, scroll bars included
  TScrollStyle fScrollBars = ssBoth;
  TOVHAlign fImageHorizAlignment = ovhCenter;
  TOVVAlign fImageVertAlignment = ovvCenter;

  // --- zoom and origin ---
  double fZoomX = 100, fZoomY = 100;
  double fZoomD100X = 1, fZoomD100Y = 1;
  double f100DZoomX = 1, f100DZoomY = 1;
  int fViewX = 0, fViewY = 0;

  // --- results of layout and render rectangles ---
  int fZZWW = 0, fZZHH = 0;
  int fOffX = 0, fOffY = 0;
  int fExtX = 0, fExtY = 0;
  int fo1x = 0, fo1y = 0, fo2x = 0, fo2y = 0;
  int frx = 0, fry = 0;
  TOVViewLookupTables fTables;

  // Layout, render rectangles and tables, in that order (the tables settle in at most a
  // few passes because the origin snap reads them).
  void Recompute();
  void UpdateLayout();
  void UpdateRenderRectangles();
  void UpdateLookupTables();

  void GetMaxViewXY(int& mx, int& my) const;
  static void GetMinViewXY(int& mx, int& my) { mx = my = 0; }
  // Clamps the origin into [min, max]; true when it moved.
  bool ClampOrigin();

  // Stores a zoom keeping the image point under the middle of the view area there, then
  // clamps the origin. Zooms <= 0 are the caller's to reject.
  void SetZoomNoUpdate(double z) { SetZoomXYNoUpdate(z, z); }
  void SetZoomXNoUpdate(double z) { SetZoomXYNoUpdate(z, fZoomY); }
  void SetZoomYNoUpdate(double z) { SetZoomXYNoUpdate(fZoomX, z); }
  void SetZoomXYNoUpdate(double zx, double zy);

  int SnapX(int v) const { return fTables.X.Snap(v, fZZWW); }
  int SnapY(int v) const { return fTables.Y.Snap(v, fZZHH); }

  int XScr2Bmp(int x) const;
  int YScr2Bmp(int y) const;
  int XBmp2Scr(int x) const;
  int YBmp2Scr(int y) const;

  // The image rectangle currently visible (right and bottom inclusive, as the coordinates
  // of the last visible pixels).
  TOVImageRect VisibleBitmapRect() const;
  // The zoom at which the content fills the given available size (x and y per axis; both 0
  // for empty content).
  void IdealZoom(int availableWidth, int availableHeight, double& x, double& y) const;

 private:
  void LayoutAxis(int scaled, int view, int align, int& ext, int& off) const;
};
