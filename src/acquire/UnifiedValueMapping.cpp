/*
 * Translates in both directions between the front-end's unified pixel types, rotations,
 * orientations and frames and the raw TWAIN and WIA numbers, one pure function per direction.
 * Readers map unmatched input to ovapOther, ovarNone or ovaoPortrait. Writers return either a
 * default setting whose writes is false or the value 0. Frame conversions work through inches and
 * clamp results to 32 bits with TruncToInt32.
 */
#include "acquire/UnifiedValueMapping.h"

#include <cmath>
#include <limits>

namespace acquiremap {

// NaN gives 0. Other values are truncated toward zero and then clamped, so -2.7 gives -2 and 3e9
// gives the int32 maximum. The checks run on the truncated double, so the cast only ever sees
// values in range.
std::int32_t TruncToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

// Only the last entry counts: {8, 24} is per pixel, {24, 8} is per channel.
bool TwainBitDepthPerPixel(const std::vector<int>& bitDepths) {
  return !bitDepths.empty() && (bitDepths.back() == 24 || bitDepths.back() == 48);
}

// Colour is full at 24/48 bits per pixel or 8/16 bits per channel. For example, type 2 at depth 8
// with perPixel true is ovapOther. Monochrome ignores the depth.
TOVAcquirePixelType TwainPixelTypeOf(int pixelType, int bitDepth, bool perPixel) {
  switch (pixelType) {
    case 0:
      return ovapMonochrome;
    case 1:
      if (bitDepth == 8) return ovap8BitGrayScale;
      if (bitDepth == 16) return ovap16BitGrayScale;
      return ovapOther;
    case 2:
      if (bitDepth == (perPixel ? 24 : 8)) return ovapFullColor;
      if (bitDepth == (perPixel ? 48 : 16)) return ovapFullColor16;
      return ovapOther;
    default:
      return ovapOther;
  }
}

TwainPixelSetting TwainPixelSettingFor(TOVAcquirePixelType type, bool perPixel) {
  switch (type) {
    case ovapMonochrome:
      return {true, 0, -1};
    case ovap8BitGrayScale:
      return {true, 1, 8};
    case ovap16BitGrayScale:
      return {true, 1, 16};
    case ovapFullColor:
      return {true, 2, perPixel ? 24 : 8};
    case ovapFullColor16:
      return {true, 2, perPixel ? 48 : 16};
    default:
      return {};
  }
}

// Fractions are dropped before matching, so 89.9 truncates to 89 and gives ovarNone.
TOVAcquireRotation TwainRotationOf(double degrees) {
  const double whole = std::trunc(degrees);
  if (whole == 90 || whole == -270) return ovar90CW;
  if (whole == 270 || whole == -90) return ovar270CW;
  if (whole == 180 || whole == -180) return ovar180CW;
  return ovarNone;
}

// Always answers a positive clockwise angle, so a read of -90 writes back as 270.
int TwainRotationDegrees(TOVAcquireRotation rotation) {
  switch (rotation) {
    case ovar90CW:
      return 90;
    case ovar180CW:
      return 180;
    case ovar270CW:
      return 270;
    default:
      return 0;
  }
}

TOVAcquireOrientation TwainOrientationOf(int value) {
  switch (value) {
    case 1:
      return ovaoRotate90;
    case 2:
      return ovaoRotate180;
    case 3:
      return ovaoLandscape;
    default:
      return ovaoPortrait;
  }
}

int TwainOrientationValue(TOVAcquireOrientation orientation) {
  switch (orientation) {
    case ovaoLandscape:
      return 3;
    case ovaoRotate90:
      return 1;
    case ovaoRotate180:
      return 2;
    default:
      return 0;
  }
}

// Only one or three channels are recognised. 1-bit with three channels, or any other channel
// count, gives ovapOther.
TOVAcquirePixelType WiaPixelTypeOf(int bitsPerChannel, int channelsPerPixel) {
  if (channelsPerPixel == 1) {
    if (bitsPerChannel == 1) return ovapMonochrome;
    if (bitsPerChannel == 8) return ovap8BitGrayScale;
    if (bitsPerChannel == 16) return ovap16BitGrayScale;
  } else if (channelsPerPixel == 3) {
    if (bitsPerChannel == 8) return ovapFullColor;
    if (bitsPerChannel == 16) return ovapFullColor16;
  }
  return ovapOther;
}

WiaPixelSetting WiaPixelSettingFor(TOVAcquirePixelType type) {
  switch (type) {
    case ovapMonochrome:
      return {true, 1, 1, 2};
    case ovap8BitGrayScale:
      return {true, 8, 1, 2};
    case ovap16BitGrayScale:
      return {true, 16, 1, 2};
    case ovapFullColor:
      return {true, 8, 3, 1};
    case ovapFullColor16:
      return {true, 16, 3, 1};
    default:
      return {};
  }
}

// WIA values run opposite to the clockwise enum: 1 is ovar270CW and 3 is ovar90CW.
// WiaRotationValue is the exact inverse.
TOVAcquireRotation WiaRotationOf(int value) {
  switch (value) {
    case 1:
      return ovar270CW;
    case 2:
      return ovar180CW;
    case 3:
      return ovar90CW;
    default:
      return ovarNone;
  }
}

int WiaRotationValue(TOVAcquireRotation rotation) {
  switch (rotation) {
    case ovar90CW:
      return 3;
    case ovar180CW:
      return 2;
    case ovar270CW:
      return 1;
    default:
      return 0;
  }
}

TOVAcquireOrientation WiaOrientationOf(int value) {
  switch (value) {
    case 1:
      return ovaoLandscape;
    case 2:
      return ovaoRotate180;
    case 3:
      return ovaoRotate90;
    default:
      return ovaoPortrait;
  }
}

int WiaOrientationValue(TOVAcquireOrientation orientation) {
  switch (orientation) {
    case ovaoLandscape:
      return 1;
    case ovaoRotate90:
      return 3;
    case ovaoRotate180:
      return 2;
    default:
      return 0;
  }
}

// Example: flatbed value 2 with bit 1 switched on becomes 3, then loses 2, giving 1. Switching bit
// 1 off again gives 0, then gains 2, giving 2. Other bits change alone.
std::int32_t WithDocumentHandlingBit(std::int32_t value, std::int32_t bit, bool on) {
  constexpr std::int32_t kFeeder = 1, kFlatbed = 2;
  if (on) {
    value |= bit;
    if (bit == kFeeder) value &= ~kFlatbed;
  } else {
    value &= ~bit;
    if (bit == kFeeder) value |= kFlatbed;
  }
  return value;
}

// For example, 600 pixels at 300 dpi is 2 inches.
double WiaFrameStartInches(std::int64_t positionPixels, double resolution) {
  return resolution == 0 ? 0 : static_cast<double>(positionPixels) / resolution;
}

// Truncates: 0.999 inches at 300 dpi gives 299 pixels, not 300.
std::int32_t WiaFrameStartPixels(double inches, double resolution) { return TruncToInt32(inches * resolution); }

// Bed 2550, position 300 and extent 1800 at 300 dpi gives (2550 - 2100) / 300 = 1.5 inches.
double WiaFrameMarginInches(std::int64_t bedPixels, std::int64_t positionPixels, std::int64_t extentPixels,
                            double resolution) {
  if (resolution == 0) return 0;
  return static_cast<double>(bedPixels - (positionPixels + extentPixels)) / resolution;
}

// Inverse of the margin: bed 2550, position 300 and margin 1.5 at 300 dpi gives 2550 - 300 - 450 =
// 1800. A resolution of 0 extends the frame to the bed's far edge.
std::int32_t WiaFrameExtentPixels(std::int64_t bedPixels, std::int64_t positionPixels, double marginInches,
                                  double resolution) {
  return TruncToInt32(static_cast<double>(bedPixels) - static_cast<double>(positionPixels) - marginInches * resolution);
}

}  // namespace acquiremap
