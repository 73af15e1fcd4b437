// The capabilities a virtual device offers, built from its configuration, and the rules
// that tie them together (bit depths follow the pixel type).
#pragma once

#include "CapabilityTable.h"
#include "DeviceConfig.h"

#include <vector>

namespace virtualscanner {

inline constexpr double kMaxResolutionDpi = 600;
inline constexpr double kMinResolutionDpi = 50;
inline constexpr double kDefaultResolutionDpi = 100;

CapabilityTable BuildCapabilities(const VirtualDeviceConfig& device);

// Bits per pixel the device offers for a pixel type; the first is the default.
std::vector<TW_UINT32> BitDepthsFor(TW_UINT16 pixelType);

// Size in inches of a standard size (TWSS_ code); {0, 0} for TWSS_NONE and unknown codes.
struct PaperSize {
  double width, height;
};
PaperSize StandardPaperSize(TW_UINT16 size);

}  // namespace virtualscanner
