// The video YUV layouts a capture DIB may carry (by FOURCC), turned into ov24RGB rows.
#pragma once

#include <cstdint>

class TOVBitmap;

struct TOVYuvConverter {
  std::uint32_t fourcc;
  // Bytes of pixel data a width × height picture needs in this layout.
  std::uint64_t (*requiredBytes)(int width, int height);
  // Fills the allocated ov24RGB `target`; upsideDown: the first stored row is the bottom row.
  void (*convert)(TOVBitmap& target, const std::uint8_t* data, int width, int height, bool upsideDown);
};

// nullptr for a FOURCC without a converter.
const TOVYuvConverter* OVFindYuvConverter(std::uint32_t fourcc);
