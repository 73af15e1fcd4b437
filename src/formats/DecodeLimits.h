// What a decoder may allocate for an image whose header is outside input: a few bytes can
// claim gigapixels. The limits bound memory, not how well a file compresses: blank scanned
// pages compress by factors of thousands, so a ratio limit refuses legitimate pages.
//  - An image allocated on its claim alone, with no data behind its pixels, stays within
//    kMaxDecodedPixels; sides stay within 2^26.
//  - An image decoded row by row into the container (which puts a large image in its disk
//    store) may have up to kMaxStreamedPixels: its size is bounded by what its data can expand
//    to, and a short file ends with the stream error.
//  - A format with a hard expansion bound (deflate: 1032 bytes out per byte in) refuses claims
//    its data cannot possibly fill, before allocating anything (DeflateCanFill).
//  - An image whose pixels fit kSmallImageBytes is allocated on its claim: a short file ends
//    with the stream error after at most that much.
//  - Side allocations that hold the whole image or a large part of it (interlaced rows,
//    progressive coefficients, a tile row) are checked against kDecodeMemoryBudget.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kMaxImageSide = std::uint64_t{1} << 26;
// An A0 sheet at 1200 dpi is 2.2 G pixels; what is larger is no scanned page.
inline constexpr std::uint64_t kMaxStreamedPixels = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kSmallImageBytes = std::uint64_t{32} << 20;
inline constexpr std::uint64_t kDecodeMemoryBudget = std::uint64_t{256} << 20;

inline bool PlausibleImageSides(std::uint64_t width, std::uint64_t height) {
  return width != 0 && height != 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxDecodedPixels;
}

// The sides of an image a reader decodes row by row into the container.
inline bool PlausibleStreamedSides(std::uint64_t width, std::uint64_t height) {
  return width != 0 && height != 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxStreamedPixels;
}

inline bool FitsDecodeBudget(std::uint64_t bytes) { return bytes <= kDecodeMemoryBudget; }

// For formats without a hard expansion bound (and decoders that pad a short stream instead of
// failing, as fax and JPEG decoders do): images of at most kSmallImageBytes at
// `bitsPerPixel` in the destination are taken on their claim; larger ones must not claim more
// than about two thousand pixels per file byte.
inline bool PlausiblePixelCount(std::uint64_t width, std::uint64_t height, std::int64_t fileBytes,
                                unsigned bitsPerPixel = 24) {
  if (!PlausibleImageSides(width, height)) return false;
  const std::uint64_t pixels = width * height;
  if ((pixels * bitsPerPixel + 7) / 8 <= kSmallImageBytes) return true;
  const std::uint64_t bytes = fileBytes > 0 ? static_cast<std::uint64_t>(fileBytes) : 0;
  return pixels <= bytes * 2048 + (std::uint64_t{1} << 22);
}

// Whether `compressedBytes` of zlib data can inflate to `rawBytes`: deflate emits at most 258
// bytes for two bits, 1032 to a byte; a little more for the stream and block headers.
inline bool DeflateCanFill(std::uint64_t rawBytes, std::int64_t compressedBytes) {
  const std::uint64_t in = compressedBytes > 0 ? static_cast<std::uint64_t>(compressedBytes) : 0;
  return rawBytes <= in * 1032 + 4096;
}

// Whether `compressedBytes` of LZW data can expand to `rawBytes`: a code of at least 9 bits
// stands for a string of at most 4094 bytes.
inline bool LzwCanFill(std::uint64_t rawBytes, std::int64_t compressedBytes) {
  const std::uint64_t in = compressedBytes > 0 ? static_cast<std::uint64_t>(compressedBytes) : 0;
  return rawBytes <= in * 8 / 9 * 4094 + 4096;
}

// Whether `compressedBytes` of PackBits data can expand to `rawBytes`: two bytes make at most 128.
inline bool PackBitsCanFill(std::uint64_t rawBytes, std::int64_t compressedBytes) {
  const std::uint64_t in = compressedBytes > 0 ? static_cast<std::uint64_t>(compressedBytes) : 0;
  return rawBytes <= in * 64 + 4096;
}

// Sample layouts that image files use: colour or ink channels plus a few extra samples, each
// of at most 64 bits. A directory claiming thousands of samples per pixel multiplies every
// buffer a decoder sizes from it.
inline constexpr unsigned kMaxSamplesPerPixel = 16;
inline constexpr unsigned kMaxBitsPerSample = 64;

inline bool PlausibleSampleLayout(unsigned samplesPerPixel, unsigned bitsPerSample) {
  return samplesPerPixel >= 1 && samplesPerPixel <= kMaxSamplesPerPixel && bitsPerSample >= 1 &&
         bitsPerSample <= kMaxBitsPerSample;
}
