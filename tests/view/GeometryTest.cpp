// The view's geometry without a widget: origin limits, layout, render rectangles, the lookup
// tables and the conversions through them.
#include <gtest/gtest.h>

#include "view/ViewGeometry.h"

namespace {

// Tests fill a TOVViewGeometry with content, view and control sizes, call Recompute, and then read
// offsets, extents, origin limits and screen-to-bitmap conversions without any widget. Geometry
// applies any zoom other than 100 with SetZoomNoUpdate and then a second Recompute. Every test
// that changes alignment, origin or zoom likewise recomputes before reading. MaxOrigin only
// forwards to GetMaxViewXY.
TOVViewGeometry Geometry(int imageW, int imageH, int viewW, int viewH, int controlW, int controlH, double zoom = 100) {
  TOVViewGeometry g;
  g.fContentWidth = imageW;
  g.fContentHeight = imageH;
  g.fViewWidth = viewW;
  g.fViewHeight = viewH;
  g.fControlWidth = controlW;
  g.fControlHeight = controlH;
  g.Recompute();
  if (zoom != 100) {
    g.SetZoomNoUpdate(zoom);
    g.Recompute();
  }
  return g;
}

void MaxOrigin(const TOVViewGeometry& g, int& mx, int& my) { g.GetMaxViewXY(mx, my); }

}  // namespace

TEST(ViewGeometry, ImageLargerThanViewScrollsOnePixelFurther) {
  // 500 x 400 view area with scroll bars of 17 pixels inside a 517 x 417 control.
  const TOVViewGeometry g = Geometry(1000, 800, 500, 400, 517, 417);
  int mx = 0, my = 0;
  MaxOrigin(g, mx, my);
  // With scroll bars, the limit is content minus view plus one: 1000-500+1 = 501 and 800-400+1 =
  // 401.
  EXPECT_EQ(mx, 501);
  EXPECT_EQ(my, 401);
}

TEST(ViewGeometry, WithoutScrollBarsThereIsNoExtraPixel) {
  TOVViewGeometry g = Geometry(1000, 800, 500, 400, 500, 400);
  // fScrollBars is changed after Recompute, yet GetMaxViewXY drops the extra pixel, so it reads
  // the field itself.
  g.fScrollBars = ssNone;
  int mx = 0, my = 0;
  MaxOrigin(g, mx, my);
  EXPECT_EQ(mx, 500);
  EXPECT_EQ(my, 400);
}

TEST(ViewGeometry, SmallImageIsCentredAndCannotScroll) {
  const TOVViewGeometry g = Geometry(400, 300, 500, 400, 500, 400);
  // Centred offsets are half the spare room: (500-400)/2 = 50 and (400-300)/2 = 50. The extents
  // equal the image size.
  EXPECT_EQ(g.fOffX, 50);
  EXPECT_EQ(g.fOffY, 50);
  EXPECT_EQ(g.fExtX, 400);
  EXPECT_EQ(g.fExtY, 300);
  int mx = -1, my = -1;
  MaxOrigin(g, mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
}

TEST(ViewGeometry, ImageThatFitsOnceTheBarsAreGoneIsNotScrollable) {
  // 510 x 410 exceeds the 500 x 400 view area by less than the bars take.
  const TOVViewGeometry g = Geometry(510, 410, 500, 400, 517, 417);
  int mx = -1, my = -1;
  MaxOrigin(g, mx, my);
  // 510 x 410 fits inside the 517 x 417 control, so the limit is 0 on both axes.
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
}

TEST(ViewGeometry, AlignmentsPlaceASmallImage) {
  struct Case {
    TOVHAlign h;
    TOVVAlign v;
    int offX, offY;
  };
  // Left and top give 0, centre gives half of the 100 spare pixels, and right and bottom give all
  // 100.
  for (const Case c :
       {Case{ovhLeft, ovvTop, 0, 0}, Case{ovhCenter, ovvCenter, 50, 50}, Case{ovhRight, ovvBottom, 100, 100}}) {
    TOVViewGeometry g = Geometry(400, 300, 500, 400, 500, 400);
    g.fImageHorizAlignment = c.h;
    g.fImageVertAlignment = c.v;
    g.Recompute();
    EXPECT_EQ(g.fOffX, c.offX) << int(c.h);
    EXPECT_EQ(g.fOffY, c.offY) << int(c.v);
  }
}

TEST(ViewGeometry, ZoomKeepsTheMiddleOfTheView) {
  TOVViewGeometry g = Geometry(1000, 800, 500, 400, 517, 417);
  g.fViewX = 100;
  g.fViewY = 60;
  g.Recompute();
  // (250,200) is the middle of the 500x400 view. After zooming to 200 it must map within one pixel
  // of the same bitmap point. The zoom factors are zoom/100 and 100/zoom.
  const int bx = g.XScr2Bmp(250), by = g.YScr2Bmp(200);
  g.SetZoomNoUpdate(200);
  g.Recompute();
  EXPECT_NEAR(g.XScr2Bmp(250), bx, 1);
  EXPECT_NEAR(g.YScr2Bmp(200), by, 1);
  EXPECT_EQ(g.fZoomD100X, 2.0);
  EXPECT_EQ(g.f100DZoomY, 0.5);
}

TEST(ViewGeometry, AtTwoHundredBothScreenColumnsOfAPixelMapToIt) {
  TOVViewGeometry g = Geometry(1000, 800, 500, 400, 517, 417, 200);
  g.fViewX = 37;  // not on a pixel boundary: the tables snap it
  g.fViewY = 0;
  g.Recompute();
  // fo1x is read after Recompute. For each pixel, its first screen column and the next both map
  // back to it, and the column before maps to the previous pixel, so each pixel owns exactly two
  // columns.
  for (int pixel : {g.fo1x + 1, g.fo1x + 10, g.fo1x + 100}) {
    const int first = g.XBmp2Scr(pixel);
    EXPECT_EQ(g.XScr2Bmp(first), pixel);
    EXPECT_EQ(g.XScr2Bmp(first + 1), pixel);
    EXPECT_EQ(g.XScr2Bmp(first - 1), pixel - 1);
  }
}

TEST(ViewGeometry, AtFiftyTwoImageColumnsShareAScreenColumn) {
  TOVViewGeometry g = Geometry(2000, 1600, 500, 400, 517, 417, 50);
  // At 50, pixel and pixel+1 share one screen column, and that column maps back to the first of
  // the pair. The chosen pixels are all even.
  for (int pixel : {10, 100, 500}) {
    const int s = g.XBmp2Scr(pixel);
    EXPECT_EQ(g.XBmp2Scr(pixel + 1), s) << pixel;
    EXPECT_EQ(g.XScr2Bmp(s), pixel) << pixel;
    EXPECT_EQ(g.YBmp2Scr(pixel + 1), g.YBmp2Scr(pixel)) << pixel;
  }
}

TEST(ViewGeometry, TablesAreRebuiltOnlyWhenTheirKeyChanges) {
  TOVViewGeometry g = Geometry(1000, 800, 500, 400, 517, 417, 200);
  // Builds() counts table builds. Moving the origin must leave the count alone, and with origin
  // 300,120 at zoom 200 the offset column and row map to bitmap 150 and 60.
  const int builds = g.fTables.Builds();
  g.fViewX = 300;
  g.fViewY = 120;
  g.Recompute();
  EXPECT_EQ(g.fTables.Builds(), builds) << "a new origin only moves the windows";
  EXPECT_EQ(g.XScr2Bmp(g.fOffX), 150);
  EXPECT_EQ(g.YScr2Bmp(g.fOffY), 60);
  // A new zoom changes the table key and forces a rebuild.
  g.SetZoomNoUpdate(300);
  g.Recompute();
  EXPECT_GT(g.fTables.Builds(), builds);
}

TEST(ViewGeometry, RenderRectanglesTakeThePartlyVisibleLastPixel) {
  // At 150 % a 500-pixel view shows 333 1/3 image pixels: 334 are drawn, 501 screen pixels.
  const TOVViewGeometry g = Geometry(1000, 800, 500, 400, 517, 417, 150);
  EXPECT_EQ(g.fExtX, 500);
  EXPECT_EQ(g.fo2x, 334);
  EXPECT_EQ(g.frx, 501);
  // At or below 100 % the destination is the visible extent.
  const TOVViewGeometry h = Geometry(1000, 800, 500, 400, 517, 417, 50);
  // At 50, 1000 columns fill exactly 500 screen pixels, so the whole width is drawn.
  EXPECT_EQ(h.frx, h.fExtX);
  EXPECT_EQ(h.fo2x, 1000);
}

TEST(ViewGeometry, EmptyContentLeavesTheTablesEmptyAndConvertsByFormula) {
  const TOVViewGeometry g = Geometry(0, 0, 500, 400, 500, 400, 200);
  // With zero content the tables stay empty and the offset is half of the 500 view. XScr2Bmp
  // divides the distance from the offset by the zoom: ±10 at 200 gives ±5, and negative results
  // are kept.
  EXPECT_EQ(g.fTables.X.Scr2BmpSize(), 0);
  EXPECT_EQ(g.fOffX, 250);
  EXPECT_EQ(g.XScr2Bmp(g.fOffX + 10), 5);
  EXPECT_EQ(g.XScr2Bmp(g.fOffX - 10), -5);
  int mx = -1, my = -1;
  MaxOrigin(g, mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
}

TEST(ViewGeometry, OriginIsClampedIntoItsLimits) {
  TOVViewGeometry g = Geometry(1000, 800, 500, 400, 517, 417);
  // ClampOrigin returns true when it moves either coordinate: 5000 drops to the 501 limit and -20
  // rises to 0. A second call finds nothing to change and returns false.
  g.fViewX = 5000;
  g.fViewY = -20;
  EXPECT_TRUE(g.ClampOrigin());
  EXPECT_EQ(g.fViewX, 501);
  EXPECT_EQ(g.fViewY, 0);
  EXPECT_FALSE(g.ClampOrigin());
}

TEST(ViewGeometry, VisibleBitmapRectFollowsTheOrigin) {
  TOVViewGeometry g = Geometry(1000, 800, 500, 400, 517, 417);
  g.fViewX = 100;
  g.fViewY = 50;
  g.Recompute();
  // At 100, the visible rectangle is the origin plus the 500x400 view size.
  const TOVImageRect r = g.VisibleBitmapRect();
  EXPECT_EQ(r, (TOVImageRect{100, 50, 500, 400}));
}
