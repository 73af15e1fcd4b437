// Packed DIBs built byte by byte, as a driver or the clipboard would hand them over.
#pragma once

#include <cstdint>
#include <vector>

// Builds a little-endian 40-byte DIB header, and later calls append to the end of the bytes.
// Callers must therefore add masks or table entries before the rows, in the order the block needs
// them. Set32 patches header fields in place by offset.
class DibBuilder {
 public:
  DibBuilder(std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::uint32_t compression = 0) {
    Put32(40);
    Put32(static_cast<std::uint32_t>(width));
    // The height is stored in two's complement, so a negative height marks a top-down DIB.
    Put32(static_cast<std::uint32_t>(height));
    // This is the plane count, followed by the bit count.
    Put16(1);
    Put16(bitCount);
    Put32(compression);
    // The image size field is left 0.
    Put32(0);
    Put32(0);  // x pels per metre
    Put32(0);  // y pels per metre
    Put32(0);  // colours used
    // This is the important-colours field, and it ends the 40 bytes.
    Put32(0);
  }
  DibBuilder& PelsPerMeter(std::int32_t x, std::int32_t y) {
    Set32(24, static_cast<std::uint32_t>(x));
    Set32(28, static_cast<std::uint32_t>(y));
    return *this;
  }
  DibBuilder& ColorsUsed(std::uint32_t n) {
    Set32(32, n);
    return *this;
  }
  // Table entries go blue, green, red, then a reserved zero.
  DibBuilder& Entry(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    bytes.insert(bytes.end(), {b, g, r, 0});
    return *this;
  }
  DibBuilder& Mask(std::uint32_t m) {
    Put32(m);
    return *this;
  }
  // Rows are appended exactly as given, so the caller supplies the padding to 4 bytes.
  DibBuilder& Row(std::vector<std::uint8_t> row) {
    bytes.insert(bytes.end(), row.begin(), row.end());
    return *this;
  }
  void Put32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Put16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  // Set32 overwrites in place and never grows the vector, so at + 3 must lie within bytes.
  void Set32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::vector<std::uint8_t> bytes;
};
