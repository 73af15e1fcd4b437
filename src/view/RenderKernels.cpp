/*
 * Turns source rows of the supported pixel formats into 24-bit pixels for drawing.
 * TOVDisplayAdjustments is built once per drawing, from values or from a bitmap, and precomputes
 * per-channel 8-bit curves for offset, contrast and black/white stretch, while 16-bit and grey
 * values are worked per pixel through Channel16 and StretchLevel. OVRenderRow reads each
 * destination pixel through a column map and applies the adjustments where the format takes them;
 * OVBlendRow then mixes such a converted row onto the destination by its alpha bytes.
 */
#include "view/RenderKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/ColorSpaces.h"
#include "view/ViewMath.h"

using ovview::Trunc;

namespace {

// Contrast as a 16.16 fixed-point gain: 10 gives 2.0 (131072), -25 gives 1 - 5/10 = 0.5 (32768);
// positive values grow linearly, negative ones by square root.
int ContrastWeight(int contrast) {
  if (contrast >= 0) return Trunc((contrast / 10.0 + 1) * 65536);
  return Trunc((1 - std::sqrt(static_cast<double>(-contrast)) / 10.0) * 65536);
}

}  // namespace

TOVDisplayAdjustments::TOVDisplayAdjustments(std::array<int, 3> offsets, int contrast, double black, double white)
    : fOffsets(offsets), fWeight(ContrastWeight(contrast)), fBlack(black), fWhite(white) {
  // Only offsets or contrast mark the channels as adjusted; black and white are tested separately
  // by Stretched().
  fColourAdjusted = contrast != 0 || offsets[0] != 0 || offsets[1] != 0 || offsets[2] != 0;
  for (int ch = 0; ch < 3; ++ch) {
    for (int c = 0; c < 256; ++c) {
      int v = c;
      if (fColourAdjusted) {
        // Offset added, then the gain applied around mid-grey 128 in 64-bit arithmetic: gain 2.0
        // takes 150 to 128 + 44 = 172.
        const std::int64_t centred = static_cast<std::int64_t>(fWeight) * (c + fOffsets[ch] - 128) / 65536;
        v = static_cast<int>(std::clamp<std::int64_t>(centred + 128, 0, 255));
      }
      if (Stretched()) {
        const int b = Trunc(fBlack), w = Trunc(fWhite);
        // Levels between black and white spread over 0..255: black 50, white 200 take 125 to 127;
        // the clamp bounds are truncated, the divisor is not.
        v = Trunc((std::clamp(v, std::min(b, w), std::max(b, w)) - b) / (fWhite - fBlack) * 255);
        v = std::clamp(v, 0, 255);
      }
      fCurve[ch][c] = static_cast<std::uint8_t>(v);
    }
  }
}

TOVDisplayAdjustments TOVDisplayAdjustments::FromBitmap(const TOVBitmap& bitmap) {
  return TOVDisplayAdjustments({bitmap.ChannelOffset(0), bitmap.ChannelOffset(1), bitmap.ChannelOffset(2)},
                               bitmap.Contrast(), bitmap.BlackValue(), bitmap.WhiteValue());
}

std::uint8_t TOVDisplayAdjustments::Channel16(int channel, std::uint16_t c) const {
  std::int64_t v = c;
  if (fColourAdjusted) {
    // 8-bit offsets are scaled by 257 into 16-bit units (255 becomes 65535), then the gain is
    // applied around 32768.
    v = static_cast<std::int64_t>(fWeight) * (c + fOffsets[channel] * 257 - 32768) / 65536 + 32768;
    v = std::clamp<std::int64_t>(v, 0, 65535);
  }
  // Stretch works on the adjusted 16-bit value, so black and white are read in 16-bit units here.
  if (Stretched()) return StretchLevel(static_cast<double>(v));
  return static_cast<std::uint8_t>(v >> 8);
}

std::uint8_t TOVDisplayAdjustments::StretchLevel(double v) const {
  const double lo = std::min(fBlack, fWhite), hi = std::max(fBlack, fWhite);
  // With black above white the scale runs backwards: black 200, white 50 take 50 to 255 and 200 to
  // 0.
  const int level = Trunc((std::clamp(v, lo, hi) - fBlack) / (fWhite - fBlack) * 255);
  return static_cast<std::uint8_t>(std::clamp(level, 0, 255));
}

bool OVRenderRow(const TOVRowSource& source, const std::uint8_t* row, const int* columns, int count, TRGB* dst) {
  const TOVDisplayAdjustments* adj = source.adjustments;
  const bool stretch = adj != nullptr && adj->Stretched();
  switch (source.format) {
    case ov1g:
      for (int i = 0; i < count; ++i) {
        const int x = columns[i];
        // Bits are packed most significant first: column 10 is bit 5 of byte 1.
        const std::uint8_t v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        dst[i] = TRGB{v, v, v};
      }
      return true;
    case ov8p:
      if (source.palette == nullptr || source.paletteLength <= 0) return false;
      for (int i = 0; i < count; ++i) {
        const int index = row[columns[i]];
        // Indices past the palette end give a zero pixel.
        dst[i] = index < source.paletteLength ? source.palette[index] : TRGB{};
      }
      return true;
    case ov8g:
      for (int i = 0; i < count; ++i) {
        const std::uint8_t g = stretch ? adj->StretchLevel(row[columns[i]]) : row[columns[i]];
        dst[i] = TRGB{g, g, g};
      }
      return true;
    case ov16g: {
      for (int i = 0; i < count; ++i) {
        std::uint16_t v;
        // memcpy reads the 16-bit sample without alignment, in the machine's byte order.
        std::memcpy(&v, row + static_cast<std::ptrdiff_t>(columns[i]) * 2, 2);
        const std::uint8_t g = stretch ? adj->StretchLevel(v) : static_cast<std::uint8_t>(v >> 8);
        dst[i] = TRGB{g, g, g};
      }
      return true;
    }
    case ov24RGB: {
      const auto* src = reinterpret_cast<const TRGB*>(row);
      // Without adjustments pixels are copied; otherwise each channel goes through its curve, the
      // blue field with channel 2 and red with channel 0.
      if (adj == nullptr || !adj->Any()) {
        for (int i = 0; i < count; ++i) dst[i] = src[columns[i]];
      } else {
        for (int i = 0; i < count; ++i) {
          const TRGB p = src[columns[i]];
          dst[i] = TRGB{adj->Channel8(2, p.b), adj->Channel8(1, p.g), adj->Channel8(0, p.r)};
        }
      }
      return true;
    }
    case ov32RGB: {
      const auto* src = reinterpret_cast<const TRGBA*>(row);
      const bool any = adj != nullptr && adj->Any();
      for (int i = 0; i < count; ++i) {
        const TRGBA p = src[columns[i]];
        // The alpha byte is dropped here; blending is left to OVBlendRow.
        dst[i] = any ? TRGB{adj->Channel8(2, p.b), adj->Channel8(1, p.g), adj->Channel8(0, p.r)} : TRGB{p.b, p.g, p.r};
      }
      return true;
    }
    case ov32f:
      for (int i = 0; i < count; ++i) {
        float v;
        std::memcpy(&v, row + static_cast<std::ptrdiff_t>(columns[i]) * 4, 4);
        // Values outside 0..1 (or NaN) come from files and computations; they show as the
        // nearest end instead of wrapping around.
        const std::uint8_t g = stretch
                                   ? adj->StretchLevel(v)
                                   : static_cast<std::uint8_t>(std::clamp(Trunc(static_cast<double>(v) * 255), 0, 255));
        dst[i] = TRGB{g, g, g};
      }
      return true;
    case ovCMYK: {
      // CMYK and Lab are converted without display adjustments.
      const auto* src = reinterpret_cast<const TCMYK*>(row);
      for (int i = 0; i < count; ++i) dst[i] = OVCMYKToRGB(src[columns[i]]);
      return true;
    }
    case ov48RGB: {
      for (int i = 0; i < count; ++i) {
        TRGB48 p;
        std::memcpy(&p, row + static_cast<std::ptrdiff_t>(columns[i]) * 6, 6);
        // 48-bit pixels keep their 16-bit precision through Channel16 before being cut to 8 bits.
        if (adj != nullptr && adj->Any())
          dst[i] = TRGB{adj->Channel16(2, p.b), adj->Channel16(1, p.g), adj->Channel16(0, p.r)};
        else
          dst[i] = TRGB{static_cast<std::uint8_t>(p.b >> 8), static_cast<std::uint8_t>(p.g >> 8),
                        static_cast<std::uint8_t>(p.r >> 8)};
      }
      return true;
    }
    case ovCIELab: {
      const auto* src = reinterpret_cast<const TCIELab*>(row);
      for (int i = 0; i < count; ++i) dst[i] = OVCIELabToRGB(src[columns[i]]);
      return true;
    }
    default:
      return false;
  }
}

void OVBlendRow(const TRGB* s, const std::uint8_t* alphaRow, const int* columns, int count, int transparency,
                double opacity, TRGB* d) {
  // Example: d 100, s 200 and E 128 give 150; E 255 with d 0 and s 255 gives 254, so full alpha
  // stops one short of the source.
  for (int i = 0; i < count; ++i) {
    // E runs 0..255: the smaller of transparency and the pixel's alpha, scaled by opacity; the
    // converted row is indexed by i, the alpha row through columns.
    const int e = Trunc(opacity * std::min(transparency, static_cast<int>(alphaRow[columns[i]])));
    // Arithmetic shift, so a darker source pulls the channel down as much as a lighter one
    // pushes it up.
    d[i].r = static_cast<std::uint8_t>(d[i].r + ((e * (s[i].r - d[i].r)) >> 8));
    d[i].g = static_cast<std::uint8_t>(d[i].g + ((e * (s[i].g - d[i].g)) >> 8));
    d[i].b = static_cast<std::uint8_t>(d[i].b + ((e * (s[i].b - d[i].b)) >> 8));
  }
}
