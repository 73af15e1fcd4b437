// Pixel records as they lie in rows: fields in memory order, no padding.
#pragma once

#include <cstdint>

#include "framework/Graphics.h"

struct TRGB {
  std::uint8_t b = 0, g = 0, r = 0;
  friend constexpr bool operator==(const TRGB&, const TRGB&) = default;
};
struct TRGBA {
  std::uint8_t b = 0, g = 0, r = 0, a = 0;
  friend constexpr bool operator==(const TRGBA&, const TRGBA&) = default;
};
// Red first, unlike TRGB.
struct TRGB48 {
  std::uint16_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(const TRGB48&, const TRGB48&) = default;
};
// Every ink is stored as its complement: 255 means no ink.
struct TCMYK {
  std::uint8_t c = 0, m = 0, y = 0, k = 0;
  friend constexpr bool operator==(const TCMYK&, const TCMYK&) = default;
};
// l: L* scaled so that 255 = 100.
struct TCIELab {
  std::uint8_t l = 0;
  std::int8_t a = 0, b = 0;
  friend constexpr bool operator==(const TCIELab&, const TCIELab&) = default;
};

static_assert(sizeof(TRGB) == 3 && sizeof(TRGBA) == 4 && sizeof(TRGB48) == 6);
static_assert(sizeof(TCMYK) == 4 && sizeof(TCIELab) == 3);

constexpr TRGB MakeRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGB{b, g, r}; }

// Framework colours (0x00BBGGRR) to pixel records and back.
constexpr TColor RGBToColor(TRGB c) { return TColor(c.r) | (TColor(c.g) << 8) | (TColor(c.b) << 16); }
constexpr TRGB ColorToRGB(TColor c) { return TRGB{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)}; }
// A system colour (high byte 0xFF) as the RGB value of the default desktop scheme.
TColor OVResolveColor(TColor color);
