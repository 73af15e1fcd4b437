// Pixel formats of the image container and the small enumerations that travel with them.
// Ordinals are fixed: the conversion preference table and stored values rely on them.
#pragma once

#include <cstdint>

#include "framework/Set.h"

enum TOVPixelFormat : std::uint8_t {
  ovnull,
  ov1g,      // 1 bit, most significant bit first, 1 = white
  ov8p,      // index into a 256-entry palette
  ov8g,      // grey 0..255; also every alpha channel (255 = opaque)
  ov16g,     // grey 0..65535, little-endian word
  ov24RGB,   // TRGB: blue, green, red
  ov32f,     // grey as float, 0.0 black .. 1.0 white
  ovCMYK,    // TCMYK, every ink stored as its complement
  ov48RGB,   // TRGB48: red, green, blue words (red first)
  ovCIELab,  // TCIELab
  ov32RGB,   // TRGBA: blue, green, red, alpha
};
inline constexpr int kPixelFormatCount = 11;

// Bits per pixel and channels per pixel, by format.
constexpr int PixelFormatBitCount(TOVPixelFormat f) {
  constexpr int bits[kPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
  return f < kPixelFormatCount ? bits[f] : 0;
}
constexpr int PixelFormatChannelCount(TOVPixelFormat f) {
  constexpr int channels[kPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
  return f < kPixelFormatCount ? channels[f] : 0;
}

using TOVPixelFormatSet = TSet<TOVPixelFormat>;  // bit n stands for ordinal n

enum TOVLocation : std::uint8_t { ovMemory, ovFile, ovTBitmap };
enum TOVBitmapOrigin : std::uint8_t { ovboBOTTOMLEFT, ovboTOPLEFT };
enum TOVMemoryAllocator : std::uint8_t { ovmaVCL, ovmaSystem, ovmaAuto };
enum TOVDitherMethod : std::uint8_t { ovOrdered, ovThreshold, ovDithering };

enum TOVDataAccessItem : std::uint8_t { ovdRead, ovdWrite };
using TOVDataAccess = TSet<TOVDataAccessItem>;
inline constexpr TOVDataAccess kReadWriteAccess{ovdRead, ovdWrite};
