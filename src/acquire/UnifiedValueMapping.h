// How the unified scan parameters map onto TWAIN capability values and WIA property values,
// as pure functions of the numbers involved, so every rule can be checked on its own. The
// front-end reads and writes the device values; these only translate.
#pragma once

#include "acquire/AcquireValueTypes.h"

#include <cstdint>
#include <vector>

namespace acquiremap {

// ---- TWAIN: pixel types are 0 black and white, 1 grey, 2 RGB

// Whether a source states its bit depth per pixel (24 and 48 for colour) rather than per
// channel; decided by the last entry of its bit-depth list (an empty list counts per channel).
bool TwainBitDepthPerPixel(const std::vector<int>& bitDepths);
TOVAcquirePixelType TwainPixelTypeOf(int pixelType, int bitDepth, bool perPixel);
// What writing a unified pixel type puts into the TWAIN values; `writes` is false for
// ovapOther, bitDepth is -1 when the bit depth is left alone (monochrome).
struct TwainPixelSetting {
  bool writes = false;
  int pixelType = 0;
  int bitDepth = -1;
};
// The pixel type is written first; the bit depth depends on the per-pixel rule evaluated
// afterwards, so that is the caller's to pass.
TwainPixelSetting TwainPixelSettingFor(TOVAcquirePixelType type, bool perPixel);

TOVAcquireRotation TwainRotationOf(double degrees);
int TwainRotationDegrees(TOVAcquireRotation rotation);
TOVAcquireOrientation TwainOrientationOf(int value);
int TwainOrientationValue(TOVAcquireOrientation orientation);

// ---- WIA

TOVAcquirePixelType WiaPixelTypeOf(int bitsPerChannel, int channelsPerPixel);
struct WiaPixelSetting {
  bool writes = false;
  int bitsPerChannel = 0;
  int channelsPerPixel = 0;
  int intent = 0;  // WIA_IPS_CUR_INTENT: 1 colour, 2 greyscale
};
WiaPixelSetting WiaPixelSettingFor(TOVAcquirePixelType type);

TOVAcquireRotation WiaRotationOf(int value);
int WiaRotationValue(TOVAcquireRotation rotation);
TOVAcquireOrientation WiaOrientationOf(int value);
int WiaOrientationValue(TOVAcquireOrientation orientation);

// WIA properties hold 32-bit integers: reals are truncated, and values outside saturate
// instead of wrapping into a meaningless number.
std::int32_t TruncToInt32(double value);

// A value has a bit when every bit of the mask is set.
constexpr bool HasBits(std::int64_t value, std::int64_t bits) { return (value & bits) == bits; }
// The document-handling selection after switching one bit on or off. The feeder bit (1)
// and the flatbed bit (2) exclude each other: switching the feeder on clears the flatbed
// and switching it off sets the flatbed.
std::int32_t WithDocumentHandlingBit(std::int32_t value, std::int32_t bit, bool on);

// The WIA frame in inches. Left and top are positions from the bed's corner; right and bottom
// are margins to its far edges, in pixels of the resolution divided by it. A reading for a
// resolution of 0 is 0.
double WiaFrameStartInches(std::int64_t positionPixels, double resolution);
std::int32_t WiaFrameStartPixels(double inches, double resolution);
double WiaFrameMarginInches(std::int64_t bedPixels, std::int64_t positionPixels, std::int64_t extentPixels,
                            double resolution);
// The extent that leaves the given margin between the frame and the far edge.
std::int32_t WiaFrameExtentPixels(std::int64_t bedPixels, std::int64_t positionPixels, double marginInches,
                                  double resolution);

}  // namespace acquiremap
