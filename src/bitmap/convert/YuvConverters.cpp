/*
 * Decodes packed and planar YUV video layouts into ov24RGB rows. Each layout has a sample function
 * and a size function. The sample function locates one pixel's luma and chroma bytes from the
 * width, height and position, and the size function gives the buffer size the layout needs.
 * Convert runs a sample function over every pixel, converts each result with ToRGB and writes
 * rows, flipped when asked. The table pairs each FOURCC with its two functions, and
 * OVFindYuvConverter searches it before trying CLJR.
 */
#include "bitmap/convert/YuvConverters.h"

#include <algorithm>
#include <array>

#include "bitmap/Bitmap.h"
#include "bitmap/dib/Dib.h"

namespace {

using U64 = std::uint64_t;

struct Yuv {
  int y, u, v;
};

// BT.601 with studio range, in fixed point.
TRGB ToRGB(Yuv s) {
  // Example: Y=235 and U=V=128 give c=219 and (298*219+128)>>8 = 255 in every channel, while Y=16
  // gives 0. The constants are BT.601 factors scaled by 256, and the added 128 rounds the shift.
  const int c = s.y - 16, d = s.u - 128, e = s.v - 128;
  auto clip = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  // Brace order is blue (from U), green, then red (from V).
  return TRGB{clip((298 * c + 516 * d + 128) >> 8), clip((298 * c - 100 * d - 208 * e + 128) >> 8),
              clip((298 * c + 409 * e + 128) >> 8)};
}

// Rounds up, so an odd width still gets a whole pair or group; e.g. Half(5) = 3.
U64 Half(int v) { return (static_cast<U64>(v) + 1) / 2; }
U64 Quarter(int v) { return (static_cast<U64>(v) + 3) / 4; }

// Planar 4:2:0 (I420, IYUV, YV12) and 4:1:0 (YVU9).
template <int Sub, bool VFirst>
Yuv Planar(const std::uint8_t* d, int w, int h, int x, int y) {
  // The luma plane comes first, then two chroma planes of ceil(w/Sub) × ceil(h/Sub). For w=5, h=3
  // and Sub=2: cw=3, ch=2, luma takes 15 bytes and each chroma plane 6, and pixel (4, 2) reads
  // chroma index 1*3+2 = 5.
  const U64 cw = (static_cast<U64>(w) + Sub - 1) / Sub, ch = (static_cast<U64>(h) + Sub - 1) / Sub;
  const U64 lumaSize = static_cast<U64>(w) * static_cast<U64>(h);
  const U64 chromaIndex = static_cast<U64>(y / Sub) * cw + static_cast<U64>(x / Sub);
  const std::uint8_t first = d[lumaSize + chromaIndex], second = d[lumaSize + cw * ch + chromaIndex];
  const int luma = d[static_cast<U64>(y) * static_cast<U64>(w) + static_cast<U64>(x)];
  // VFirst means the first chroma plane holds V, as in YV12 and YVU9.
  return VFirst ? Yuv{luma, second, first} : Yuv{luma, first, second};
}
template <int Sub>
U64 PlanarBytes(int w, int h) {
  const U64 cw = (static_cast<U64>(w) + Sub - 1) / Sub, ch = (static_cast<U64>(h) + Sub - 1) / Sub;
  return static_cast<U64>(w) * static_cast<U64>(h) + 2 * cw * ch;
}

// Packed 4:2:2: two pixels in four bytes; Y0, Y1, U, V at the given byte positions.
template <int Y0, int Y1, int U, int V>
Yuv Packed422(const std::uint8_t* d, int w, int, int x, int y) {
  // Each row holds Half(w) four-byte groups, and each pair of pixels shares one U and one V.
  const std::uint8_t* p = d + static_cast<U64>(y) * Half(w) * 4 + static_cast<U64>(x / 2) * 4;
  return Yuv{p[(x & 1) ? Y1 : Y0], p[U], p[V]};
}
U64 Packed422Bytes(int w, int h) { return Half(w) * 4 * static_cast<U64>(h); }

// Y211: Y0 U Y2 V for four pixels, luma at half the horizontal resolution.
Yuv Y211(const std::uint8_t* d, int w, int, int x, int y) {
  const std::uint8_t* p = d + static_cast<U64>(y) * Quarter(w) * 4 + static_cast<U64>(x / 4) * 4;
  // Pixels 0 and 1 of a group show Y0; pixels 2 and 3 show Y2.
  return Yuv{p[(x & 3) < 2 ? 0 : 2], p[1], p[3]};
}
U64 Y211Bytes(int w, int h) { return Quarter(w) * 4 * static_cast<U64>(h); }

// IYU1: U Y0 Y1 V Y2 Y3, four pixels in six bytes.
Yuv Iyu1(const std::uint8_t* d, int w, int, int x, int y) {
  const std::uint8_t* p = d + static_cast<U64>(y) * Quarter(w) * 6 + static_cast<U64>(x / 4) * 6;
  constexpr int luma[4] = {1, 2, 4, 5};
  // The U and V at bytes 0 and 3 serve all four pixels.
  return Yuv{p[luma[x & 3]], p[0], p[3]};
}
U64 Iyu1Bytes(int w, int h) { return Quarter(w) * 6 * static_cast<U64>(h); }

// IYU2: U Y V for every pixel.
Yuv Iyu2(const std::uint8_t* d, int w, int, int x, int y) {
  const std::uint8_t* p = d + (static_cast<U64>(y) * static_cast<U64>(w) + static_cast<U64>(x)) * 3;
  return Yuv{p[1], p[0], p[2]};
}
U64 Iyu2Bytes(int w, int h) { return static_cast<U64>(w) * 3 * static_cast<U64>(h); }

// Y41P: U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7, eight pixels in twelve bytes.
Yuv Y41p(const std::uint8_t* d, int w, int, int x, int y) {
  const std::uint8_t* p = d + static_cast<U64>(y) * ((static_cast<U64>(w) + 7) / 8) * 12 + static_cast<U64>(x / 8) * 12;
  constexpr int luma[8] = {1, 3, 5, 7, 8, 9, 10, 11};
  const bool second = (x & 7) >= 4;
  // Pixels 0–3 use U0/V0 at bytes 0 and 2; pixels 4–7 use U4/V4 at bytes 4 and 6.
  return Yuv{p[luma[x & 7]], p[second ? 4 : 0], p[second ? 6 : 2]};
}
U64 Y41pBytes(int w, int h) { return (static_cast<U64>(w) + 7) / 8 * 12 * static_cast<U64>(h); }

// CLJR: four pixels in a little-endian 32-bit word: Y3 Y2 Y1 Y0 (5 bits each, from the top),
// then U and V (6 bits each).
Yuv Cljr(const std::uint8_t* d, int w, int, int x, int y) {
  const std::uint8_t* p = d + static_cast<U64>(y) * Quarter(w) * 4 + static_cast<U64>(x / 4) * 4;
  const std::uint32_t word = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
  // Pixel 0's luma sits in bits 12–16 and pixel 3's in bits 27–31; U takes bits 6–11 and V bits
  // 0–5.
  const int lumaShift = 12 + 5 * (x & 3);
  // The shifts widen the 5- and 6-bit fields to 8 bits, so a luma of 31 becomes 248.
  return Yuv{static_cast<int>((word >> lumaShift) & 31) << 3, static_cast<int>((word >> 6) & 63) << 2,
             static_cast<int>(word & 63) << 2};
}
U64 CljrBytes(int w, int h) { return Quarter(w) * 4 * static_cast<U64>(h); }

template <Yuv (*Sample)(const std::uint8_t*, int, int, int, int)>
void Convert(TOVBitmap& target, const std::uint8_t* data, int w, int h, bool upsideDown) {
  for (int y = 0; y < h; ++y) {
    // With upsideDown, stored row 0 is written to the target's last row.
    auto* row = reinterpret_cast<TRGB*>(target.ScanLine(upsideDown ? h - 1 - y : y));
    if (!row) continue;
    // Sample functions index data without checks of their own; requiredBytes gives the size those
    // offsets stay within.
    for (int x = 0; x < w; ++x) row[x] = ToRGB(Sample(data, w, h, x, y));
  }
}

const std::array<TOVYuvConverter, 14> kConverters = {{
    {OVFourCC('I', '4', '2', '0'), PlanarBytes<2>, Convert<Planar<2, false>>},
    {OVFourCC('I', 'Y', 'U', 'V'), PlanarBytes<2>, Convert<Planar<2, false>>},
    {OVFourCC('Y', 'V', '1', '2'), PlanarBytes<2>, Convert<Planar<2, true>>},
    {OVFourCC('Y', 'V', 'U', '9'), PlanarBytes<4>, Convert<Planar<4, true>>},
    {OVFourCC('Y', 'U', 'Y', '2'), Packed422Bytes, Convert<Packed422<0, 2, 1, 3>>},
    {OVFourCC('Y', 'U', 'N', 'V'), Packed422Bytes, Convert<Packed422<0, 2, 1, 3>>},
    {OVFourCC('Y', 'V', 'Y', 'U'), Packed422Bytes, Convert<Packed422<0, 2, 3, 1>>},
    {OVFourCC('U', 'Y', 'V', 'Y'), Packed422Bytes, Convert<Packed422<1, 3, 0, 2>>},
    {OVFourCC('U', 'Y', 'N', 'V'), Packed422Bytes, Convert<Packed422<1, 3, 0, 2>>},
    {OVFourCC('c', 'y', 'u', 'v'), Packed422Bytes, Convert<Packed422<1, 3, 0, 2>>},
    {OVFourCC('Y', '2', '1', '1'), Y211Bytes, Convert<Y211>},
    {OVFourCC('I', 'Y', 'U', '1'), Iyu1Bytes, Convert<Iyu1>},
    {OVFourCC('I', 'Y', 'U', '2'), Iyu2Bytes, Convert<Iyu2>},
    {OVFourCC('Y', '4', '1', 'P'), Y41pBytes, Convert<Y41p>},
}};
const TOVYuvConverter kCljr{OVFourCC('C', 'L', 'J', 'R'), CljrBytes, Convert<Cljr>};

}  // namespace

const TOVYuvConverter* OVFindYuvConverter(std::uint32_t fourcc) {
  for (const auto& c : kConverters) {
    if (c.fourcc == fourcc) return &c;
  }
  // CLJR is checked only after the table; an unknown FOURCC gives nullptr.
  return fourcc == kCljr.fourcc ? &kCljr : nullptr;
}
