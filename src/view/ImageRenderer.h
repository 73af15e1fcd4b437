// Draws an image container into a 24-bit destination container (the view's back buffer):
// scaled by nearest pixel through column and row tables (the direct path) or resampled with a
// filter kernel and then copied 1:1 (the filter path), with the alpha blend and the display
// adjustments. The view calls it for its one image layer.
#pragma once

#include "settings/ResampleFilter.h"

class TOVBitmap;

struct TOVClipRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool Empty() const { return right <= left || bottom <= top; }
};

struct TOVRenderRequest {
  int xDst = 0, yDst = 0, dxDst = 0, dyDst = 0;  // destination rectangle (may reach outside)
  int xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;  // source rectangle
  // The view's screen-to-image tables (absolute image coordinates) for destination offsets
  // 0.. size-1 from the destination origin; nullptr: built here from the two rectangles.
  const int* xTable = nullptr;
  int xTableSize = 0;
  const int* yTable = nullptr;
  int yTableSize = 0;
  const TOVClipRect* updateRect = nullptr;  // limits the work; nullptr: the whole destination
  bool enableAlpha = true;
  int transparency = 255;
  double opacity = 1.0;
  TOVResampleFilter filter = rfNone;
};

// What happened, for callers that keep statistics (the view's delayed filter, tests).
struct TOVRenderResult {
  bool drawn = false;
  bool filtered = false;
};

// The destination must be ov24RGB. Nothing is drawn when a size is 0, the destination origin
// lies past the destination, or the source's alpha channel has another size than the source.
TOVRenderResult OVRenderToTOVBitmap(TOVBitmap& source, TOVBitmap& destination, const TOVRenderRequest& request);

// The kernel a filter name stands for here: the four platform-codec names map to nearest,
// linear, cubic and box (returned as rfNone: the caller box-averages).
TOVResampleFilter OVEffectiveViewFilter(TOVResampleFilter filter);
