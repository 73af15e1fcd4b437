// Zoom steps of the buttons, the click and the wheel, and the rule between mouse modes.
#include <gtest/gtest.h>

#include "view/MouseInteract.h"
#include "view/ZoomSteps.h"

// Each case is a zoom, a direction and the expected next zoom. The grid runs 1, 5, 10 and so on
// below 25, in 25s up to 300, then in 100s. Off-grid values go to the next grid value in the
// chosen direction (37 out gives 25), and 1 out stays at 1.
TEST(ZoomGrid, WalksFiveTwentyFiveAndHundredSteps) {
  struct Case {
    double zoom;
    bool in;
    double expected;
  };
  const Case cases[] = {
      {100, true, 125}, {125, true, 150}, {1, true, 5},     {5, true, 10},    {20, true, 25},    {25, true, 50},
      {275, true, 300}, {300, true, 400}, {450, true, 500}, {100, false, 75}, {50, false, 25},   {25, false, 20},
      {10, false, 5},   {6, false, 5},    {5, false, 1},    {1, false, 1},    {400, false, 300}, {37, false, 25},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OVZoomGridStep(c.zoom, 0, c.in), c.expected) << c.zoom << (c.in ? " in" : " out");
}

TEST(ZoomGrid, SnapsToTheFittingZoomStrictlyBetween) {
  // The fitting zoom is taken only when it lies strictly between the current zoom and the next
  // grid step: 112.5 lies between 100 and 125.
  EXPECT_EQ(OVZoomGridStep(100, 112.5, true), 112.5);
  EXPECT_EQ(OVZoomGridStep(100, 80, false), 80);
  // Not strictly between, or within the same whole per cent as the current zoom: the grid wins.
  EXPECT_EQ(OVZoomGridStep(100, 125, true), 125);
  // 100.4 rounds to the same whole per cent as 100, so the grid step 125 is used.
  EXPECT_EQ(OVZoomGridStep(100, 100.4, true), 125);
  EXPECT_EQ(OVZoomGridStep(100, 130, true), 125);
}

TEST(ClickZoom, FollowsTheTableBelowOneHundredAndStepsByHundredAbove) {
  struct Case {
    double zoom, in, out;
  };
  // Each case is a zoom with its click-in and click-out results. Below 100 both follow a table (30
  // in gives 33, 75 out gives 50). Above 100, zooming in adds 100 (250 to 350), while zooming out
  // from 250 gives 150 and from 150 or 200 gives 100.
  for (const Case c : {Case{100, 200, 75}, Case{30, 33, 25}, Case{1, 2, 2}, Case{250, 350, 150}, Case{150, 250, 100},
                       Case{200, 300, 100}, Case{75, 100, 50}, Case{2, 5, 2}}) {
    EXPECT_EQ(OVClickZoomIn(c.zoom), c.in) << c.zoom;
    EXPECT_EQ(OVClickZoomOut(c.zoom), c.out) << c.zoom;
  }
}

TEST(WheelZoom, DefaultStepIsEightPerCentAndAtLeastOne) {
  const TOVMouseWheelParams defaults;
  // The default step is 8 % either way (100 to 92 or 108). At 5 the step is raised to 1 point,
  // giving 4 or 6.
  EXPECT_EQ(OVWheelZoom(100, OVWheelDirection(120, false), defaults), 92);
  EXPECT_EQ(OVWheelZoom(100, OVWheelDirection(-120, false), defaults), 108);
  EXPECT_EQ(OVWheelZoom(5, OVWheelDirection(120, false), defaults), 4);
  EXPECT_EQ(OVWheelZoom(5, OVWheelDirection(-120, false), defaults), 6);
  // Only the sign counts, and InvertDirection swaps it.
  EXPECT_EQ(OVWheelDirection(1, false), -1);
  EXPECT_EQ(OVWheelDirection(0, false), 1);
  EXPECT_EQ(OVWheelDirection(480, true), 1);
  TOVMouseWheelParams absolute;
  absolute.Variation = ovmwAbsolute;
  absolute.Value = 10;
  // Absolute variation moves by Value points: 100 with direction -1 and Value 10 gives 90.
  EXPECT_EQ(OVWheelZoom(100, -1, absolute), 90);
}

TEST(WheelScroll, StepByVariation) {
  TOVMouseWheelParams p;
  // Relative steps are 8 % of the view size (500 gives 40), never below 1 (5 gives 1).
  EXPECT_EQ(OVWheelScrollStep(100, 500, p), 40);
  EXPECT_EQ(OVWheelScrollStep(100, 5, p), 1);
  p.Variation = ovmwAbsolute;
  // Absolute steps start at 8 at zoom 100. At 350 the step is 24, three times 8; at 50 it stays 8.
  EXPECT_EQ(OVWheelScrollStep(100, 500, p), 8);
  EXPECT_EQ(OVWheelScrollStep(350, 500, p), 24);
  EXPECT_EQ(OVWheelScrollStep(50, 500, p), 8);
}

TEST(MouseInteract, ExclusiveModesKeepTheNewOne) {
  struct Case {
    TOVMouseInteract previous, requested, expected;
  };
  // When requested modes exclude each other, the one not already active wins: previous miScroll
  // plus miSelect requested keeps miSelect, and previous miSelect keeps miScroll. When both were
  // active, miScroll is kept. Zoom, moving scroll and select-zoom can all coexist.
  const Case cases[] = {
      {{}, {miZoom, miSelectLasso}, {miSelectLasso}},
      {{}, {miZoom, miScroll}, {miZoom, miScroll}},
      {{miScroll}, {miScroll, miSelect}, {miSelect}},
      {{miSelect}, {miScroll, miSelect}, {miScroll}},
      {{miScroll, miSelect}, {miScroll, miSelect}, {miScroll}},
      {{}, {miZoom, miMovingScroll, miSelectZoom}, {miZoom, miMovingScroll, miSelectZoom}},
      {{}, {miZoom, miMeasureAngle}, {miMeasureAngle}},
      {{}, {miZoom, miCropTool}, {miCropTool}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OVResolveMouseInteract(c.previous, c.requested, {}).general.Bits(), c.expected.Bits())
        << c.requested.Bits();
}

TEST(MouseInteract, LayerModesFollowTheKeptMode) {
  const TOVMouseInteractLayers layers{mlMoveLayers, mlCreateTextLayers};
  // Layer modes are filtered to fit the kept general mode. Select keeps mlMoveLayers only, zoom
  // with scroll keeps none, and an empty request leaves the layers as given.
  EXPECT_EQ(OVResolveMouseInteract({}, {miSelect}, layers).layers, (TOVMouseInteractLayers{mlMoveLayers}));
  EXPECT_TRUE(OVResolveMouseInteract({}, {miZoom, miScroll}, layers).layers.Empty());
  EXPECT_EQ(OVResolveMouseInteract({}, {}, layers).layers, layers);
}
