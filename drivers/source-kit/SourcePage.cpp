/*
 * Defines a page's row size and the vanilla-to-normal conversion that wraps its row reader.
 */
#include "SourcePage.h"

namespace virtualscanner {

// Rows are packed to whole bytes: 10 pixels at 1 bit take 2 bytes, and 10 pixels of 3 16-bit
// channels take 60.
std::size_t SourcePage::BytesPerRow() const { return (static_cast<std::size_t>(width) * channels * depth + 7) / 8; }

SourcePage SourcePage::Visual() const {
  if (!minIsWhite) return *this;
  SourcePage visual = *this;
  visual.minIsWhite = false;
  // The lambda captures a copy of the original page, so it calls the unwrapped reader.
  visual.readRow = [page = *this](int y, std::span<std::uint8_t> row) {
    page.readRow(y, row);
    if (page.depth == 16) {
      for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
        // Joins the little-endian pair, inverts it within 16 bits, and splits it back.
        const auto value = static_cast<std::uint16_t>(0xFFFF - (row[i] | row[i + 1] << 8));
        row[i] = static_cast<std::uint8_t>(value & 0xFF);
        row[i + 1] = static_cast<std::uint8_t>(value >> 8);
      }
      return;
    }
    for (auto& byte : row) byte = static_cast<std::uint8_t>(~byte);
    const int spare = static_cast<int>(row.size() * 8) - page.width * page.channels * page.depth;
    // For width 10 the row has 6 spare bits, and 0xFF << 6 keeps only the top two pixel bits of
    // the last byte.
    if (page.depth == 1 && spare > 0) row.back() = static_cast<std::uint8_t>(row.back() & (0xFF << spare));
  };
  return visual;
}

}  // namespace virtualscanner
