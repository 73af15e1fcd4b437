// Colours and pens as plain values. A colour is 0x00BBGGRR; the system colours carry the
// high byte 0xFF and the index of the system colour, and are resolved when something paints.
#pragma once

#include <cstdint>
#include <string>

using TColor = std::uint32_t;

inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

constexpr bool IsSystemColor(TColor color) { return (color & 0xFF000000) == clSystemColor; }

enum class TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum class TPenMode : std::uint8_t { pmCopy, pmNotCopy, pmXor, pmNot };

struct TPen {
  int Width = 1;
  TColor Color = clBlack;
  TPenStyle Style = TPenStyle::psSolid;
  TPenMode Mode = TPenMode::pmCopy;
  constexpr bool operator==(const TPen&) const = default;
};

struct TFontSpec {
  std::string Name;  // empty: the system's dialog font
  int Size = 0;      // points; 0: the system's size
  bool operator==(const TFontSpec&) const = default;
};
