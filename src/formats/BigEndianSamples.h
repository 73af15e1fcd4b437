// 16-bit samples as PNG and PDF store them, most significant byte first, from a row in the
// machine's order. `out` holds the row's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline const std::uint8_t* BigEndianSamples(const std::uint8_t* row, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    std::uint16_t word;
    std::memcpy(&word, row + i, 2);
    out[i] = static_cast<std::uint8_t>(word >> 8);
    out[i + 1] = static_cast<std::uint8_t>(word);
  }
  return out.data();
}
