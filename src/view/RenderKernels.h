// Row kernels of the view's direct drawing path: one source row of any pixel format, read
// through a column map, becomes 24-bit destination pixels, with the container's display
// adjustments and the alpha blend. Kernels take rows, never images.
#pragma once

#include <array>
#include <cstdint>

#include "bitmap/PixelFormat.h"
#include "bitmap/Pixels.h"

class TOVBitmap;

// The container's display adjustments, with the 8-bit channel curves worked out once per
// drawing. Offsets are in red, green, blue order.
class TOVDisplayAdjustments {
 public:
  TOVDisplayAdjustments() = default;
  TOVDisplayAdjustments(std::array<int, 3> offsets, int contrast, double black, double white);
  static TOVDisplayAdjustments FromBitmap(const TOVBitmap& bitmap);

  // Offsets or contrast change the colour channels.
  bool ColourAdjusted() const { return fColourAdjusted; }
  // Black and white values differ: levels are stretched between them.
  bool Stretched() const { return fBlack != fWhite; }
  bool Any() const { return fColourAdjusted || Stretched(); }

  // An 8-bit colour channel (0 red, 1 green, 2 blue) through offset, contrast and stretch.
  std::uint8_t Channel8(int channel, std::uint8_t c) const { return fCurve[channel][c]; }
  // A 16-bit colour channel adjusted around 32768, returned as its high byte.
  std::uint8_t Channel16(int channel, std::uint16_t c) const;
  // A grey level stretched between black and white (values in the format's own units).
  std::uint8_t StretchLevel(double v) const;
  double Black() const { return fBlack; }
  double White() const { return fWhite; }

 private:
  std::array<int, 3> fOffsets{};
  int fWeight = 65536;
  double fBlack = 0, fWhite = 0;
  bool fColourAdjusted = false;
  std::array<std::array<std::uint8_t, 256>, 3> fCurve{};
};

// What a row kernel needs besides the rows.
struct TOVRowSource {
  TOVPixelFormat format = ov24RGB;
  const TRGB* palette = nullptr;  // ov8p
  int paletteLength = 0;
  const TOVDisplayAdjustments* adjustments = nullptr;  // nullptr: none
};

// Writes count destination pixels; pixel i takes the source pixel at columns[i]. Returns
// false when nothing was drawn (an ov8p image without palette, an unknown format).
bool OVRenderRow(const TOVRowSource& source, const std::uint8_t* sourceRow, const int* columns, int count,
                 TRGB* destination);

// The alpha blend of one converted row onto the destination: each channel d becomes
// d + ((E * (s - d)) >> 8) with E the alpha byte scaled by opacity and transparency.
void OVBlendRow(const TRGB* converted, const std::uint8_t* alphaRow, const int* columns, int count, int transparency,
                double opacity, TRGB* destination);
