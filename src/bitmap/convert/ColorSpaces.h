// CIE L*a*b* (D65) and the plain CMYK rule. There is no colour-management engine in this
// build, so CMYK always takes the plain rule, whatever UseCMYKProfile says.
#pragma once

#include "bitmap/Pixels.h"

// sRGB to L*a*b* with the D65 white point (0.95047, 1.0, 1.08883); l scaled so 255 = 100.
TCIELab OVRGBToCIELab(TRGB rgb);
// L*a*b* to sRGB, companded (12.92 below 0.0031308), rounded and clamped to 0..255.
TRGB OVCIELabToRGB(TCIELab lab);

// Stored complements: R = c × k div 255, G = m × k div 255, B = y × k div 255.
constexpr TRGB OVCMYKToRGB(TCMYK v) {
  return TRGB{static_cast<std::uint8_t>(v.y * v.k / 255), static_cast<std::uint8_t>(v.m * v.k / 255),
              static_cast<std::uint8_t>(v.c * v.k / 255)};
}
// K = max(R, G, B); C = R × 255 div K and so on; black is (255, 255, 255, 0).
constexpr TCMYK OVRGBToCMYK(TRGB v) {
  const int k = v.r > v.g ? (v.r > v.b ? v.r : v.b) : (v.g > v.b ? v.g : v.b);
  if (k == 0) return TCMYK{255, 255, 255, 0};
  return TCMYK{static_cast<std::uint8_t>(v.r * 255 / k), static_cast<std::uint8_t>(v.g * 255 / k),
               static_cast<std::uint8_t>(v.b * 255 / k), static_cast<std::uint8_t>(k)};
}
