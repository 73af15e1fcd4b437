// Builds Windows bitmaps byte by byte for the tests: headers of any size, palettes, masks and
// raw pixel data, with every field overridable so a test can make a header lie.
#pragma once

#include <cstdint>
#include <vector>

struct BmpLayout {
  std::int32_t width = 2;
  std::int32_t height = 2;  // negative: top-down
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t headerSize = 40;
  std::int32_t xPelsPerMeter = 11811;
  std::int32_t yPelsPerMeter = 11811;
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB, written as RGBQUAD (or RGBTRIPLE for 12)
  std::vector<std::uint32_t> masks;    // written right after the header when not empty
  std::vector<std::uint8_t> pixels;    // the pixel data exactly as stored
  bool fileHeader = true;
  std::int64_t pixelOffsetOverride = -1;
  std::int64_t fileSizeOverride = -1;
};

inline void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::vector<std::uint8_t> BuildBmp(const BmpLayout& s) {
  std::vector<std::uint8_t> info;
  if (s.headerSize == 12) {
    PutU32(info, 12);
    PutU16(info, static_cast<std::uint32_t>(s.width));
    PutU16(info, static_cast<std::uint32_t>(s.height));
    PutU16(info, 1);
    PutU16(info, s.bitCount);
    for (std::uint32_t c : s.palette) {
      info.push_back(static_cast<std::uint8_t>(c));
      info.push_back(static_cast<std::uint8_t>(c >> 8));
      info.push_back(static_cast<std::uint8_t>(c >> 16));
    }
  } else {
    PutU32(info, s.headerSize);
    PutU32(info, static_cast<std::uint32_t>(s.width));
    PutU32(info, static_cast<std::uint32_t>(s.height));
    PutU16(info, 1);
    PutU16(info, s.bitCount);
    PutU32(info, s.compression);
    PutU32(info, static_cast<std::uint32_t>(s.pixels.size()));
    PutU32(info, static_cast<std::uint32_t>(s.xPelsPerMeter));
    PutU32(info, static_cast<std::uint32_t>(s.yPelsPerMeter));
    PutU32(info, s.colorsUsed);
    PutU32(info, 0);
    // Headers of 52 bytes and more carry the masks themselves (red, green, blue; alpha from
    // 56), except the OS/2 2.x one of 64 bytes; the rest stays zero.
    const std::size_t headerEnd = info.size() - 40 + s.headerSize;
    const bool masksInside = s.headerSize >= 52 && s.headerSize != 64;
    if (masksInside)
      for (std::size_t i = 0; i < s.masks.size() && i < (s.headerSize >= 56 ? 4u : 3u); ++i) PutU32(info, s.masks[i]);
    info.resize(headerEnd, 0);
    if (!masksInside)
      for (std::uint32_t m : s.masks) PutU32(info, m);
    for (std::uint32_t c : s.palette) PutU32(info, c & 0x00FFFFFF);
  }
  std::vector<std::uint8_t> out;
  if (s.fileHeader) {
    const std::uint32_t offset =
        static_cast<std::uint32_t>(s.pixelOffsetOverride >= 0 ? s.pixelOffsetOverride : 14 + info.size());
    const std::uint32_t size =
        static_cast<std::uint32_t>(s.fileSizeOverride >= 0 ? s.fileSizeOverride : 14 + info.size() + s.pixels.size());
    out.push_back('B');
    out.push_back('M');
    PutU32(out, size);
    PutU32(out, 0);
    PutU32(out, offset);
  }
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  return out;
}
