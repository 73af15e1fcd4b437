/*
 * Maps the current zoom to the next one for each interactive step (the ZoomIn/ZoomOut grid, the
 * click table and one wheel step) as pure arithmetic, rounded through ViewMath.
 */
#include "view/ZoomSteps.h"

#include <algorithm>
#include <array>

#include "view/ViewMath.h"

using ovview::Round;
using ovview::Trunc;

namespace {
constexpr std::array<double, 8> kClickZoomTable = {2, 5, 10, 25, 33, 50, 75, 100};
}

// The grid steps by 5 below 26, by 25 below 300 and by 100 above. Zooming in adds one step: at
// 100, e is 101 and r is 100 + 25 = 125. Zooming out only truncates: e is 99 and r is 75. An ideal
// zoom of 110 lies strictly between 100 and 125, so zooming in returns 110.
double OVZoomGridStep(double zoom, double idealZoom, bool zoomIn) {
  double e = 0;
  int d = 0;
  if (zoomIn) {
    e = zoom + 1;
    d = 25;
  } else {
    if (zoom < 6) return 1;
    e = zoom - 1;
    d = 0;
  }
  double r = 0;
  if (e < 26) r = (Trunc(e) / 5) * 5 + d / 5;
  else if (e < 300) r = (Trunc(e) / 25) * 25 + d;
  else r = (Trunc(e) / 100) * 100 + 4 * d;
  const double g = idealZoom;
  const int tr = Trunc(r), tz = Trunc(zoom);
  if (g > 0 && g != zoom && Trunc(g) != tz && std::min(tr, tz) < g && g < std::max(tr, tz)) return g;
  return r;
}

double OVClickZoomIn(double zoom) {
  if (zoom >= 100) return zoom + 100;
  for (double v : kClickZoomTable)
    if (v > zoom) return v;
  return 100;
}

double OVClickZoomOut(double zoom) {
  if (zoom >= 200) return zoom - 100;
  for (auto it = kClickZoomTable.rbegin(); it != kClickZoomTable.rend(); ++it)
    if (*it < zoom) return *it;
  return 2;
}

int OVWheelDirection(int delta, bool invertDirection) {
  const int c = delta > 0 ? -1 : 1;
  return invertDirection ? -c : c;
}

double OVWheelZoom(double zoom, int c, const TOVMouseWheelParams& params) {
  if (params.Variation == ovmwAbsolute) return zoom + c * params.Value;
  // Value 8 at zoom 100 steps by 8. At zoom 5 the step rounds to 0, so it is held at 1.
  return zoom + c * std::max(Round(zoom * params.Value / 100.0), 1);
}

int OVWheelScrollStep(double axisZoom, int viewSize, const TOVMouseWheelParams& params) {
  if (params.Variation == ovmwAbsolute) return params.Value * std::max(Trunc(axisZoom / 100.0), 1);
  return std::max(Round(viewSize * params.Value / 100.0), 1);
}
