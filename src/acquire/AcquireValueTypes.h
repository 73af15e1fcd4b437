// The device-independent values of the front-end's unified scan parameters.
#pragma once

#include <cstdint>

enum TOVAcquirePixelType : std::uint8_t {
  ovapMonochrome,
  ovap8BitGrayScale,
  ovap16BitGrayScale,
  ovapFullColor,
  ovapFullColor16,
  ovapOther,
};

enum TOVAcquireRotation : std::uint8_t { ovarNone, ovar90CW, ovar180CW, ovar270CW };

enum TOVAcquireOrientation : std::uint8_t { ovaoPortrait, ovaoLandscape, ovaoRotate90, ovaoRotate180 };
