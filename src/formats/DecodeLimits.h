// How large an image a file of a given size may claim before we allocate it. Headers are
// outside input: a few bytes can claim gigapixels. Compressed formats pack at most about a
// thousand pixels into a byte even for blank pages, so a claim far beyond that is refused
// before any memory is taken for it.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{1} << 28;

inline bool PlausiblePixelCount(std::uint64_t width, std::uint64_t height, std::int64_t fileBytes) {
  if (width == 0 || height == 0 || width > (std::uint64_t{1} << 26) || height > (std::uint64_t{1} << 26)) return false;
  const std::uint64_t pixels = width * height;
  const std::uint64_t bytes = fileBytes > 0 ? static_cast<std::uint64_t>(fileBytes) : 0;
  return pixels <= kMaxDecodedPixels && pixels <= bytes * 2048 + (std::uint64_t{1} << 22);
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
