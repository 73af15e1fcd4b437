// A PNG file decoded by libpng without any transformation: the header fields and the rows as
// stored, so a test can compare them byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scantest {

struct DecodedPng {
  bool ok = false;  // libpng read the whole file without an error or warning, check values included
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0, colorType = -1;
  std::uint32_t pixelsPerMetreX = 0, pixelsPerMetreY = 0;
  std::vector<std::uint8_t> iccProfile;  // the iCCP chunk's profile, uncompressed
  std::vector<std::vector<std::uint8_t>> rows;
};

DecodedPng DecodePng(const std::string& fileName);

}  // namespace scantest
