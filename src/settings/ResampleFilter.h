// Resampling filters, in the library's ordinal order (ordinals are stored and compared).
// The last four name the platform codecs' scalers, which this build does not have.
#pragma once

#include <cstdint>

enum TOVResampleFilter : std::uint8_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
  rfWICNearestNeighbor,
  rfWICLinear,
  rfWICCubic,
  rfWICFant,
};
