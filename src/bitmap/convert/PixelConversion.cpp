// Conversion between pixel formats, the generic and typed pixel accessors, Fill and
// CheckFormat.
#include "bitmap/convert/PixelConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/ColorSpaces.h"
#include "bitmap/convert/Quantizer.h"
#include "settings/GlobalSettings.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// memcpy gives unaligned loads and stores, because rows pack 2-, 3-, 4- and 6-byte pixels at any
// byte offset.
template <typename T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Truncates rather than rounds; negative or above-1 values clamp to 0 or 255.
std::uint8_t FloatTo8(float v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255)); }
std::uint16_t FloatTo16(float v) {
  return static_cast<std::uint16_t>(std::clamp(static_cast<long>(static_cast<double>(v) * 65535.0), 0L, 65535L));
}

// A source pixel in its own scale: what the destination-specific formulas start from.
struct Sample {
  // kind tells the converters which scale the fields are in: colour kinds fill r, g and b, Bit
  // keeps 0 or 1 in r, and GrayFloat uses f.
  enum Kind : std::uint8_t { Bit, Gray8, Gray16, GrayFloat, Color8, Color16 } kind = Gray8;
  std::uint16_t r = 0, g = 0, b = 0;  // gray formats keep their level in r
  float f = 0;
};

// CMYK and L*a*b* are turned into 8-bit colour here, so the targets only ever see the six kinds.
// An ov8p index past the palette reads as black, and ovnull leaves the default Gray8 zero.
Sample ReadSample(TOVPixelFormat format, const std::uint8_t* row, int x, const std::vector<TRGB>& palette) {
  Sample s;
  switch (format) {
    case ov1g:
      s.kind = Sample::Bit;
      s.r = OVRowBit(row, x);
      break;
    case ov8p: {
      const std::uint8_t index = row[x];
      const TRGB c = index < palette.size() ? palette[index] : TRGB{};
      s = Sample{Sample::Color8, c.r, c.g, c.b, 0};
      break;
    }
    case ov8g:
      s.kind = Sample::Gray8;
      s.r = row[x];
      break;
    case ov16g:
      s.kind = Sample::Gray16;
      // 16-bit and float values are read unaligned, at 2 and 4 bytes per pixel.
      s.r = Load<std::uint16_t>(row + 2 * x);
      break;
    case ov32f:
      s.kind = Sample::GrayFloat;
      s.f = Load<float>(row + 4 * x);
      break;
    case ov24RGB: {
      const std::uint8_t* p = row + 3 * x;
      s = Sample{Sample::Color8, p[2], p[1], p[0], 0};
      break;
    }
    case ov32RGB: {
      const std::uint8_t* p = row + 4 * x;
      s = Sample{Sample::Color8, p[2], p[1], p[0], 0};
      break;
    }
    case ovCMYK: {
      const TRGB c = OVCMYKToRGB(Load<TCMYK>(row + 4 * x));
      s = Sample{Sample::Color8, c.r, c.g, c.b, 0};
      break;
    }
    case ovCIELab: {
      const TRGB c = OVCIELabToRGB(Load<TCIELab>(row + 3 * x));
      s = Sample{Sample::Color8, c.r, c.g, c.b, 0};
      break;
    }
    case ov48RGB: {
      const TRGB48 c = Load<TRGB48>(row + 6 * x);
      s = Sample{Sample::Color16, c.r, c.g, c.b, 0};
      break;
    }
    case ovnull:
      break;
  }
  return s;
}

// A linear stretch of a black..white window onto 0..255. Apply needs white > black, and its one
// caller only activates it when the two differ. Example: black 1000, white 3000 and v = 2000 give
// 0.5 × 255, truncated to 127.
struct GrayStretch {
  bool active = false;
  double black = 0, white = 0;
  std::uint8_t Apply(double v) const {
    v = std::clamp(v, black, white);
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>((v - black) / (white - black) * 255.0), 0, 255));
  }
};

// 16-bit levels keep their high byte. Colour uses the per-cent weights and is capped at 255,
// because the weights may sum above 100.
std::uint8_t To8Gray(const Sample& s, TOVGrayCoefficients k) {
  switch (s.kind) {
    case Sample::Bit:
      return s.r ? 255 : 0;
    case Sample::Gray8:
      return static_cast<std::uint8_t>(s.r);
    case Sample::Gray16:
      return static_cast<std::uint8_t>(s.r >> 8);
    case Sample::GrayFloat:
      return FloatTo8(s.f);
    case Sample::Color8:
      return static_cast<std::uint8_t>(std::min(255, (s.r * k.red + s.g * k.green + s.b * k.blue) / 100));
    case Sample::Color16:
      return static_cast<std::uint8_t>(
          std::min(255, ((s.r >> 8) * k.red + (s.g >> 8) * k.green + (s.b >> 8) * k.blue) / 100));
  }
  return 0;
}

// These fixed weights ignore the settings. For 8-bit colour they are 0.212, 0.713 and 0.075, each
// multiplied by 257, summing to 257000, so white 255 maps to exactly 65535.
std::uint16_t To16Gray(const Sample& s) {
  switch (s.kind) {
    case Sample::Bit:
      return s.r ? 65535 : 0;
    case Sample::Gray8:
      // ×257 repeats the byte in both halves: 255 becomes 65535 and 128 becomes 32896.
      return static_cast<std::uint16_t>(s.r * 257);
    case Sample::Gray16:
      return s.r;
    case Sample::GrayFloat:
      return FloatTo16(s.f);
    case Sample::Color8:
      return static_cast<std::uint16_t>(
          (std::int64_t{s.r} * 54484 + std::int64_t{s.g} * 183241 + std::int64_t{s.b} * 19275) / 1000);
    case Sample::Color16:
      return static_cast<std::uint16_t>((std::int64_t{s.r} * 212 + std::int64_t{s.g} * 713 + std::int64_t{s.b} * 75) /
                                        1000);
  }
  return 0;
}

// Fixed weights 0.2126, 0.7152 and 0.0722 on a 0..1 scale. 16-bit colour is first divided by 256
// to bring it to the 8-bit scale.
float ToFloatGray(const Sample& s) {
  switch (s.kind) {
    case Sample::Bit:
      return s.r ? 1.0f : 0.0f;
    case Sample::Gray8:
      return static_cast<float>(s.r / 255.0);
    case Sample::Gray16:
      return static_cast<float>(s.r / 65535.0);
    case Sample::GrayFloat:
      return s.f;
    case Sample::Color8:
      return static_cast<float>((s.r * 0.2126 + s.g * 0.7152 + s.b * 0.0722) / 255.0);
    case Sample::Color16:
      return static_cast<float>((s.r / 256.0 * 0.2126 + s.g / 256.0 * 0.7152 + s.b / 256.0 * 0.0722) / 255.0);
  }
  return 0;
}

// Greys become three equal channels; the stretch applies only to 8- and 16-bit greys. Colour kinds
// are rebuilt blue first, and 16-bit ones keep their high byte.
TRGB ToColor8(const Sample& s, const GrayStretch& stretch) {
  std::uint8_t v = 0;
  switch (s.kind) {
    case Sample::Bit:
      v = s.r ? 255 : 0;
      break;
    case Sample::Gray8:
      v = stretch.active ? stretch.Apply(s.r) : static_cast<std::uint8_t>(s.r);
      break;
    case Sample::Gray16:
      v = stretch.active ? stretch.Apply(s.r) : static_cast<std::uint8_t>(s.r >> 8);
      break;
    case Sample::GrayFloat:
      v = FloatTo8(s.f);
      break;
    case Sample::Color8:
      return TRGB{static_cast<std::uint8_t>(s.b), static_cast<std::uint8_t>(s.g), static_cast<std::uint8_t>(s.r)};
    case Sample::Color16:
      return TRGB{static_cast<std::uint8_t>(s.b >> 8), static_cast<std::uint8_t>(s.g >> 8),
                  static_cast<std::uint8_t>(s.r >> 8)};
  }
  return TRGB{v, v, v};
}

// 8-bit channels ×257 map 255 to 65535. Every grey kind goes through To16Gray and is repeated on
// all three channels.
TRGB48 ToColor16(const Sample& s) {
  switch (s.kind) {
    case Sample::Color8:
      return TRGB48{static_cast<std::uint16_t>(s.r * 257), static_cast<std::uint16_t>(s.g * 257),
                    static_cast<std::uint16_t>(s.b * 257)};
    case Sample::Color16:
      return TRGB48{s.r, s.g, s.b};
    default: {
      const std::uint16_t v = To16Gray(s);
      return TRGB48{v, v, v};
    }
  }
}

// These pairs are converted through a temporary ov24RGB image: CMYK or L*a*b* targets from
// anything but 24-bit, CMYK or L*a*b* sources to anything but 24/32-bit, ov32RGB to anything but
// 24-bit, and ov48RGB to palette. A target of ov24RGB never matches, so the inner conversion never
// routes again.
bool NeedsRouteThrough24(TOVPixelFormat from, TOVPixelFormat to) {
  if ((to == ovCMYK || to == ovCIELab) && from != ov24RGB) return true;
  if ((from == ovCMYK || from == ovCIELab) && to != ov24RGB && to != ov32RGB) return true;
  if (from == ov32RGB && to != ov24RGB) return true;
  if (from == ov48RGB && to == ov8p) return true;
  return false;
}

}  // namespace

// Reads the three per-cent weights from the global settings on every call, so loops take one copy
// before they start.
TOVGrayCoefficients TOVGrayCoefficients::FromSettings() {
  auto& s = OVGlobalSettings();
  return TOVGrayCoefficients{s.RedToGrayCoef(), s.GreenToGrayCoef(), s.BlueToGrayCoef()};
}

namespace {

// Swaps bytes 0 and 2 of each three-byte pixel one at a time; it also finishes whatever tail the
// shuffle leaves.
void SwapRedBlueBytes(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, int width) {
  for (int i = 0; i < width; ++i) {
    dst[3 * i] = src[3 * i + 2];
    dst[3 * i + 1] = src[3 * i + 1];
    dst[3 * i + 2] = src[3 * i];
  }
}

#if defined(__x86_64__)
// Five pixels per byte shuffle. Each step reads and writes 16 bytes while at least six pixels
// (18 bytes) remain, so neither leaves the row; the 16th byte written belongs to the next
// pixel and is written again by the next step.
__attribute__((target("ssse3"))) void SwapRedBlueShuffle(const std::uint8_t* __restrict src,
                                                         std::uint8_t* __restrict dst, int width) {
  // The indices reverse each group of three bytes for five pixels; index 15 keeps the 16th byte
  // where it is.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int i = 0;
  for (; i + 6 <= width; i += 5, src += 15, dst += 15) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(pixels, order));
  }
  // Example: width 13 runs two steps (i = 0 and 5) and stops at i = 10 because 16 > 13, leaving 3
  // pixels for the byte loop.
  SwapRedBlueBytes(src, dst, width - i);
}
#endif

}  // namespace

void OVSwapRedBlue24(const std::uint8_t* src, std::uint8_t* dst, int width) {
#if defined(__x86_64__)
  // The processor check runs only on the first call; its result is kept in the static.
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  if (shuffle) {
    SwapRedBlueShuffle(src, dst, width);
    return;
  }
#endif
  SwapRedBlueBytes(src, dst, width);
}

// Deinterleaving three-byte pixels needs byte shuffles that the x86-64 baseline lacks; the
// clones let the loader pick the widest the processor has.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "sse4.1", "default")))
#endif
void OVConvertRowRGB24ToGray8(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, int width,
                              TOVGrayCoefficients k) {
  const int sum = k.red + k.green + k.blue;
  // The fast paths need non-negative weights and a largest possible weighted sum (255 × sum) below
  // 43699; any other weights use the generic Gray formula.
  if (k.red >= 0 && k.green >= 0 && k.blue >= 0 && 255 * sum < 43699) {
    // x div 100 == (x × 5243) >> 19 for every x below 43699: a multiply and shift the
    // compiler can vectorise, where a division would stay scalar.
    const std::uint32_t kr = static_cast<std::uint32_t>(k.red), kg = static_cast<std::uint32_t>(k.green),
                        kb = static_cast<std::uint32_t>(k.blue);
    if (sum <= 100) {
      // The weighted sum fits 16 bits, so the division becomes a high-half multiply of
      // 16-bit lanes ((v × 41944) >> 22, the same constant scaled), twice as many per vector.
      const auto r16 = static_cast<std::uint16_t>(kr), g16 = static_cast<std::uint16_t>(kg),
                 b16 = static_cast<std::uint16_t>(kb);
      for (int x = 0; x < width; ++x) {
        // Red is the third byte of each pixel. With sum ≤ 100 the weighted sum is at most 25500,
        // so it fits 16 bits.
        const auto v = static_cast<std::uint16_t>(src[3 * x + 2] * r16 + src[3 * x + 1] * g16 + src[3 * x] * b16);
        const auto high = static_cast<std::uint16_t>((static_cast<std::uint32_t>(v) * 41944u) >> 16);
        // The high half followed by >> 6 equals (v × 41944) >> 22. Example: v = 25500 gives 16320
        // and then 255.
        dst[x] = static_cast<std::uint8_t>(high >> 6);
      }
      return;
    }
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = ((src[3 * x + 2] * kr + src[3 * x + 1] * kg + src[3 * x] * kb) * 5243u) >> 19;
      // Here the weights may sum to as much as 171 (255 × 172 would pass 43699), so the quotient
      // can exceed 255 and is capped.
      dst[x] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
    return;
  }
  for (int x = 0; x < width; ++x) {
    const TRGB c{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
    // Negative or large weights use the generic formula, with the result clamped to a byte.
    dst[x] = static_cast<std::uint8_t>(std::clamp(k.Gray(c), 0, 255));
  }
}

void OVReadRowRGB(TOVPixelFormat format, const std::uint8_t* row, int width, const std::vector<TRGB>& palette,
                  TRGB* out) {
  // ov24RGB rows already have TRGB's byte layout, so they are copied whole.
  if (format == ov24RGB) {
    std::memcpy(out, row, static_cast<std::size_t>(width) * 3);
    return;
  }
  const GrayStretch none;
  for (int x = 0; x < width; ++x) out[x] = ToColor8(ReadSample(format, row, x, palette), none);
  // ovnull rows hold no pixels, so the output is forced to black whatever the loop produced.
  if (format == ovnull) std::fill(out, out + width, TRGB{});
}

void OVWritePixelRGB(TOVPixelFormat format, std::uint8_t* row, int x, TRGB v, TOVGrayCoefficients k) {
  // The grey is computed once up front; only the grey targets use it.
  const int gray = std::clamp(k.Gray(v), 0, 255);
  switch (format) {
    case ov1g:
      // A bi-level pixel is white unless the colour is pure black, so even dark greys become
      // white.
      OVSetRowBit(row, x, !(v.r == 0 && v.g == 0 && v.b == 0));
      break;
    case ov8g:
      row[x] = static_cast<std::uint8_t>(gray);
      break;
    case ov16g:
      // 16-bit grey repeats the byte: 255 × 257 = 65535.
      Store<std::uint16_t>(row + 2 * x, static_cast<std::uint16_t>(gray * 257));
      break;
    case ov24RGB:
      Store<TRGB>(row + 3 * x, v);
      break;
    case ov32f:
      // Float grey is stored on a 0..1 scale.
      Store<float>(row + 4 * x, static_cast<float>(gray / 255.0));
      break;
    case ovCMYK:
      Store<TCMYK>(row + 4 * x, OVRGBToCMYK(v));
      break;
    case ov48RGB:
      Store<TRGB48>(row + 6 * x, TRGB48{static_cast<std::uint16_t>(v.r * 257), static_cast<std::uint16_t>(v.g * 257),
                                        static_cast<std::uint16_t>(v.b * 257)});
      break;
    case ovCIELab:
      Store<TCIELab>(row + 3 * x, OVRGBToCIELab(v));
      break;
    case ov32RGB:
      // Alpha is written fully opaque.
      Store<TRGBA>(row + 4 * x, TRGBA{v.b, v.g, v.r, 255});
      break;
    case ov8p:
    // No palette index is derived from a colour, so palette pixels are left as they are.
    case ovnull:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Pixel accessors

TRGB TOVBitmap::Pixels(int x, int y) {
  // Null-format and empty images, and rows that ScanLine cannot give, read as black.
  if (fPixelFormat == ovnull || IsEmpty()) return TRGB{};
  const std::uint8_t* row = ScanLine(y);
  if (!row) return TRGB{};
  TRGB out;
  if (fPixelFormat == ov1g) {
    const std::uint8_t v = OVRowBit(row, x) ? 255 : 0;
    return TRGB{v, v, v};
  }
  // The pixel's byte offset is passed as a one-pixel row, so OVReadRowRGB reads index 0. Example:
  // ov48RGB has 48 bits per pixel, so x = 3 starts at byte 18.
  const std::int64_t offset = static_cast<std::int64_t>(x) * (fBitCount / 8);
  OVReadRowRGB(fPixelFormat, row + offset, 1, fRGBPalette, &out);
  return out;
}

void TOVBitmap::SetPixels(int x, int y, TRGB value) {
  // Palette images are left unchanged. fFull stays true only while every colour written is white.
  if (fPixelFormat == ov8p || IsEmpty()) return;
  std::uint8_t* row = ScanLine(y);
  if (!row) return;
  OVWritePixelRGB(fPixelFormat, row, x, value, TOVGrayCoefficients::FromSettings());
  if (!(value.r == 255 && value.g == 255 && value.b == 255)) fFull = false;
}

// The typed accessors do no format check, so the caller must use the one that matches the image's
// format.
bool TOVBitmap::Pixels_ov1g(int x, int y) { return OVRowBit(ScanLine(y), x); }
void TOVBitmap::SetPixels_ov1g(int x, int y, bool value) {
  OVSetRowBit(ScanLine(y), x, value);
  if (!value) fFull = false;
}
std::uint8_t TOVBitmap::Pixels_ov8(int x, int y) { return ScanLine(y)[x]; }
void TOVBitmap::SetPixels_ov8(int x, int y, std::uint8_t value) {
  ScanLine(y)[x] = value;
  // Here fFull means every pixel is 255; any other byte clears it.
  if (value != 255) fFull = false;
}
std::uint16_t TOVBitmap::Pixels_ov16g(int x, int y) { return Load<std::uint16_t>(ScanLine(y) + 2 * x); }
void TOVBitmap::SetPixels_ov16g(int x, int y, std::uint16_t value) { Store(ScanLine(y) + 2 * x, value); }
void TOVBitmap::SetPixels_ov24RGB(int x, int y, TRGB value) {
  *PPixels_ov24RGB(x, y) = value;
  if (!(value == TRGB{255, 255, 255})) fFull = false;
}
void TOVBitmap::SetPixels_ov32RGB(int x, int y, TRGBA value) {
  *PPixels_ov32RGB(x, y) = value;
  if (!(value.r == 255 && value.g == 255 && value.b == 255)) fFull = false;
}
float TOVBitmap::Pixels_ov32f(int x, int y) { return Load<float>(ScanLine(y) + 4 * x); }
void TOVBitmap::SetPixels_ov32f(int x, int y, float value) { Store(ScanLine(y) + 4 * x, value); }
TCMYK TOVBitmap::Pixels_ovCMYK(int x, int y) { return Load<TCMYK>(ScanLine(y) + 4 * x); }
void TOVBitmap::SetPixels_ovCMYK(int x, int y, TCMYK value) { Store(ScanLine(y) + 4 * x, value); }
TCIELab TOVBitmap::Pixels_ovCIELab(int x, int y) { return Load<TCIELab>(ScanLine(y) + 3 * x); }
void TOVBitmap::SetPixels_ovCIELab(int x, int y, TCIELab value) { Store(ScanLine(y) + 3 * x, value); }
TRGB* TOVBitmap::PPixels_ov24RGB(int x, int y) { return reinterpret_cast<TRGB*>(ScanLine(y)) + x; }
TRGBA* TOVBitmap::PPixels_ov32RGB(int x, int y) { return reinterpret_cast<TRGBA*>(ScanLine(y)) + x; }
TRGB48* TOVBitmap::PPixels_ov48RGB(int x, int y) { return reinterpret_cast<TRGB48*>(ScanLine(y)) + x; }

// ---------------------------------------------------------------------------------------------
// Fill

void TOVBitmap::Fill(double value) {
  // One row pattern is built, then copied into every row.
  if (IsEmpty()) return;
  const TOVDataAccess kept = fAccess;
  // Every row is overwritten, so rows are obtained with write access; the previous access mode is
  // restored at the end.
  fAccess = TOVDataAccess{ovdWrite};
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(fRowLen), 0);
  // The value is truncated toward zero for the integer formats; only ov32f keeps the fraction.
  const auto whole = static_cast<long long>(std::trunc(value));
  switch (fPixelFormat) {
    case ov1g:
      // Any non-zero whole value sets every bit to 1, which is white.
      std::fill(pattern.begin(), pattern.end(), whole != 0 ? 0xFF : 0x00);
      fFull = value != 0;
      break;
    case ov8p:
    case ov8g: {
      // The byte conversion keeps the low 8 bits; for example 300 becomes 44.
      const auto b = static_cast<std::uint8_t>(whole);
      std::fill(pattern.begin(), pattern.end(), b);
      fFull = b == 255;
      break;
    }
    case ov16g: {
      // Every pixel gets the low 16 bits of the whole value; the image is full only at 65535.
      const auto w = static_cast<std::uint16_t>(whole);
      for (int x = 0; x < fWidth; ++x) Store(pattern.data() + 2 * x, w);
      fFull = w == 65535;
      break;
    }
    case ov32f: {
      const auto f = static_cast<float>(value);
      for (int x = 0; x < fWidth; ++x) Store(pattern.data() + 4 * x, f);
      fFull = value == 1.0;
      break;
    }
    default: {
      // Other formats read the value as a colour, resolve it to RGB and write each pixel by the
      // SetPixels rules. For ov32RGB the colour's top byte then replaces the opaque alpha.
      const auto color = static_cast<TColor>(whole);
      const TRGB rgb = ColorToRGB(OVResolveColor(color));
      const TOVGrayCoefficients k = TOVGrayCoefficients::FromSettings();
      for (int x = 0; x < fWidth; ++x) OVWritePixelRGB(fPixelFormat, pattern.data(), x, rgb, k);
      if (fPixelFormat == ov32RGB) {
        for (int x = 0; x < fWidth; ++x)
          pattern[static_cast<std::size_t>(4 * x + 3)] = static_cast<std::uint8_t>(color >> 24);
      }
      fFull = rgb == TRGB{255, 255, 255};
      break;
    }
  }
  // Rows are visited in memory order, bottom row first when the image stores its rows upward.
  const bool bottomFirst = RowsRunUpward();
  for (int i = 0; i < fHeight; ++i) {
    std::uint8_t* row = ScanLine(bottomFirst ? fHeight - 1 - i : i);
    if (row) std::memcpy(row, pattern.data(), pattern.size());
  }
  ReleaseWorkingRow();
  fAccess = kept;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// Conversion

void TOVBitmap::CopyAndConvertFormat(TOVBitmap& source) {
  // Copying onto itself, from an image of a different size, or into an empty destination does
  // nothing.
  if (&source == this || source.fWidth != fWidth || source.fHeight != fHeight || IsEmpty()) return;
  const TOVPixelFormat from = source.fPixelFormat, to = fPixelFormat;
  TOVBitmap* src = &source;
  TOVBitmap routed;
  // Example: ovCMYK to ov8g first converts into a temporary ov24RGB image with the source's size
  // and scratch location, then reads from that image.
  if (NeedsRouteThrough24(from, to)) {
    routed.SetMinFileSize(source.MinFileSize());
    routed.SetLocation(source.ScratchLocation());
    // If the temporary cannot be allocated, the destination is left untouched.
    if (!routed.Allocate(fWidth, fHeight, ov24RGB)) return;
    routed.CopyAndConvertFormat(source);
    src = &routed;
  }
  const TOVPixelFormat sf = src->fPixelFormat;
  const TOVGrayCoefficients k = TOVGrayCoefficients::FromSettings();

  if (to == ov1g) {
    // Bi-level output always goes through the dither code, using this image's default method.
    OVConvertToBilevel(*src, *this, fDefaultDitherMethod);
  } else if (to == ov8p && sf == ov24RGB) {
    // The palette size is fPaletteUsed when it is 1..256, otherwise 256. The palette is then
    // padded to 256 entries with black.
    TOVQuantizer quantizer(*src, fPaletteUsed > 0 && fPaletteUsed <= 256 ? fPaletteUsed : 256);
    fRGBPalette.assign(256, TRGB{});
    std::copy(quantizer.ColorMap().begin(), quantizer.ColorMap().end(), fRGBPalette.begin());
    std::vector<TRGB> line(static_cast<std::size_t>(fWidth));
    for (int y = 0; y < fHeight; ++y) {
      const std::uint8_t* s = src->ScanLine(y);
      if (!s) continue;
      std::memcpy(line.data(), s, line.size() * 3);
      std::uint8_t* d = ScanLine(y);
      if (!d) continue;
      for (int x = 0; x < fWidth; ++x)
        d[x] = static_cast<std::uint8_t>(quantizer.GetRGBIndex(line[static_cast<std::size_t>(x)]));
    }
  } else {
    if (to == ov8p) {
      fRGBPalette.assign(256, TRGB{});
      if (sf == ov1g) {
        // From ov1g the palette is black at index 0 and white at index 1, matching the raw bit
        // stored as the index. Other sources get a grey ramp, so the index equals the grey level.
        fRGBPalette[1] = TRGB{255, 255, 255};
      } else {
        for (int i = 0; i < 256; ++i)
          fRGBPalette[static_cast<std::size_t>(i)] = TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
      }
    }
    GrayStretch stretch;
    // The black/white window stretches only 8- and 16-bit greys into 24-bit colour; min and max
    // accept the two values in either order.
    if (to == ov24RGB && (sf == ov8g || sf == ov16g) && src->fBlackValue != src->fWhiteValue) {
      stretch =
          GrayStretch{true, std::min(src->fBlackValue, src->fWhiteValue), std::max(src->fBlackValue, src->fWhiteValue)};
    }
    // With the same format, rows are copied as they are, together with the palette for ov8p.
    if (sf == to) {
      if (to == ov8p) src->CopyPaletteTo(this);
      CopyRowsFrom(*src);
    } else {
      std::vector<std::uint8_t> line(static_cast<std::size_t>(src->fRowLen));
      // Rows are independent here: visit them in the order they lie in memory.
      const bool bottomFirst = RowsRunUpward();
      for (int i = 0; i < fHeight; ++i) {
        const int y = bottomFirst ? fHeight - 1 - i : i;
        const std::uint8_t* s = src->ScanLine(y);
        if (!s) continue;
        // A file row is only valid until the next ScanLine of its image; a memory row stays.
        const std::uint8_t* from = s;
        if (!src->RowsOutliveNextScanLine()) {
          std::memcpy(line.data(), s, line.size());
          from = line.data();
        }
        std::uint8_t* d = ScanLine(y);
        if (!d) continue;
        // The 24-bit to 8-bit grey pair uses the vectorised row kernel.
        if (sf == ov24RGB && to == ov8g) {
          OVConvertRowRGB24ToGray8(from, d, fWidth, k);
          continue;
        }
        for (int x = 0; x < fWidth; ++x) {
          const Sample smp = ReadSample(sf, from, x, src->fRGBPalette);
          switch (to) {
            case ov8p:
              // For ov1g sources the bit itself is the index, matching the two-entry palette
              // above.
              d[x] = sf == ov1g ? static_cast<std::uint8_t>(smp.r) : To8Gray(smp, k);
              break;
            case ov8g:
              d[x] = To8Gray(smp, k);
              break;
            case ov16g:
              Store(d + 2 * x, To16Gray(smp));
              break;
            case ov32f:
              Store(d + 4 * x, ToFloatGray(smp));
              break;
            case ov24RGB:
              // Only ov24RGB output uses the stretch; the other colour targets pass an inactive
              // one.
              Store(d + 3 * x, ToColor8(smp, stretch));
              break;
            case ov32RGB: {
              const TRGB c = ToColor8(smp, GrayStretch{});
              Store(d + 4 * x, TRGBA{c.b, c.g, c.r, 255});
              break;
            }
            case ov48RGB:
              Store(d + 6 * x, ToColor16(smp));
              break;
            case ovCMYK:
              Store(d + 4 * x, OVRGBToCMYK(ToColor8(smp, GrayStretch{})));
              break;
            case ovCIELab:
              Store(d + 3 * x, OVRGBToCIELab(ToColor8(smp, GrayStretch{})));
              break;
            case ov1g:
            case ovnull:
              break;
          }
        }
      }
    }
    if (stretch.active) {
      // After a stretch the window is cleared on the source, the routed copy and this image, so a
      // later conversion from any of them is not stretched again.
      source.fBlackValue = source.fWhiteValue = 0;
      src->fBlackValue = src->fWhiteValue = 0;
      fBlackValue = fWhiteValue = 0;
    }
  }
  ReleaseWorkingRow();
  src->ReleaseWorkingRow();
  // The alpha channel comes from the original source, not the routed copy, and is skipped when
  // this image is itself an alpha channel.
  if (source.fAlphaChannel && !fIsAlpha) AlphaChannel()->Assign(source.fAlphaChannel.get());
  if (to == ov8p) PaletteChanged();
  Changed();
}

// Candidates in order of preference; ovnull has none.
std::vector<TOVPixelFormat> OVFormatPreferences(TOVPixelFormat current) {
  switch (current) {
    case ov1g:
      return {ov8g, ov16g, ov32f, ov24RGB};
    case ov8p:
      return {ov24RGB, ovCMYK, ov48RGB, ovCIELab};
    case ov8g:
      return {ov16g, ov32f, ov24RGB, ovCMYK, ov48RGB};
    case ov16g:
      return {ov32f, ov8g, ov48RGB, ov24RGB, ovCMYK};
    case ov24RGB:
      return {ovCMYK, ovCIELab, ov48RGB, ov8p, ov16g, ov8g};
    case ov32f:
      return {ov16g, ov8g, ov24RGB, ov48RGB, ovCIELab};
    case ovCMYK:
      return {ov24RGB, ov48RGB, ovCIELab, ov8g};
    case ov48RGB:
      return {ov24RGB, ovCMYK, ovCIELab, ov16g};
    case ovCIELab:
      return {ov24RGB, ovCMYK, ov48RGB, ov8g};
    case ov32RGB:
      return {ov24RGB, ovCMYK, ov48RGB, ov8g};
    case ovnull:
      break;
  }
  return {};
}

bool TOVBitmap::CheckFormat(TOVPixelFormatSet allowedFormats, bool autoConvert) {
  // An empty set allows every format.
  if (allowedFormats.Empty() || allowedFormats.Contains(fPixelFormat)) return true;
  if (!autoConvert) return false;
  for (TOVPixelFormat candidate : OVFormatPreferences(fPixelFormat)) {
    if (allowedFormats.Contains(candidate)) {
      SetPixelFormat(candidate);
      return true;
    }
  }
  // When no preferred candidate is allowed, the set is scanned downward by enum value starting at
  // ov32RGB, and the first member found is used.
  for (int f = ov32RGB; f >= ovnull; --f) {
    const auto candidate = static_cast<TOVPixelFormat>(f);
    if (allowedFormats.Contains(candidate)) {
      SetPixelFormat(candidate);
      return true;
    }
  }
  return true;
}
