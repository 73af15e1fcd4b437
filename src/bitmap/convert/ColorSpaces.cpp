/*
 * Converts one sRGB pixel to 8-bit CIE L*a*b* and back. The forward path decodes the sRGB transfer
 * curve, applies the linear-RGB-to-XYZ matrix, divides by the white point and applies the Lab
 * cube-root curve. The reverse path runs each of those steps inverted in the opposite order. Both
 * directions round and clamp into the stored byte ranges.
 */
#include "bitmap/convert/ColorSpaces.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;

double ToLinear(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
std::uint8_t FromLinear(double v) {
  const double c = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::lround(c * 255.0), 0L, 255L));
}
// Below 216/24389 the cube root gives way to its straight segment; at t = 0 it yields 16/116, so
// black comes out as l = 116 × 16/116 − 16 = 0.
double LabF(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }
double LabFInverse(double f) {
  const double t = f * f * f;
  return t > 216.0 / 24389.0 ? t : (116.0 * f - 16.0) / (24389.0 / 27.0);
}
// a* and b* are rounded, then clamped to the signed byte, so saturated colours beyond ±127 lose
// their extremes.
std::int8_t ClampSigned(double v) { return static_cast<std::int8_t>(std::clamp(std::lround(v), -128L, 127L)); }

}  // namespace

TCIELab OVRGBToCIELab(TRGB rgb) {
  const double r = ToLinear(rgb.r), g = ToLinear(rgb.g), b = ToLinear(rgb.b);
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / kWhiteX;
  const double y = (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / kWhiteY;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / kWhiteZ;
  const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
  const double l = 116.0 * fy - 16.0;
  TCIELab lab;
  // Example: white gives y = 1, fy = 1 and l = 100, which is stored as 255.
  lab.l = static_cast<std::uint8_t>(std::clamp(std::lround(l * 255.0 / 100.0), 0L, 255L));
  lab.a = ClampSigned(500.0 * (fx - fy));
  lab.b = ClampSigned(200.0 * (fy - fz));
  return lab;
}

TRGB OVCIELabToRGB(TCIELab lab) {
  const double l = lab.l * 100.0 / 255.0;
  const double fy = (l + 16.0) / 116.0;
  const double fx = fy + lab.a / 500.0;
  const double fz = fy - lab.b / 200.0;
  const double x = LabFInverse(fx) * kWhiteX, y = LabFInverse(fy) * kWhiteY, z = LabFInverse(fz) * kWhiteZ;
  const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  const double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  const double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
  // TRGB is built blue first, matching the blue-green-red order the other converters use.
  return TRGB{FromLinear(b), FromLinear(g), FromLinear(r)};
}
