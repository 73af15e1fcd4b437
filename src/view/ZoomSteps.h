// The zoom values an interactive step goes to: the ZoomIn/ZoomOut grid with its snap to the
// fitting zoom, the click-zoom table, and one wheel step. Plain arithmetic, so the widget's
// handlers only decide when a step happens.
#pragma once

#include "view/ViewTypes.h"

// ZoomIn (zoomIn true) or ZoomOut from `zoom`, snapping to `idealZoom` when that lies strictly
// between the current zoom and the grid's next value.
double OVZoomGridStep(double zoom, double idealZoom, bool zoomIn);

// A click at the press position: the left button zooms in, the right one out.
double OVClickZoomIn(double zoom);
double OVClickZoomOut(double zoom);

// The wheel's direction for one message: -1 for a positive delta (rotation away from the
// user), +1 otherwise; negated by InvertDirection.
int OVWheelDirection(int delta, bool invertDirection);
// New zoom after one wheel step in direction c.
double OVWheelZoom(double zoom, int c, const TOVMouseWheelParams& params);
// Scroll amount in screen pixels of one wheel step on an axis with that zoom and view size.
int OVWheelScrollStep(double axisZoom, int viewSize, const TOVMouseWheelParams& params);
