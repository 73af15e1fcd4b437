// A whole page as the source received it, in the reader's plain layout (see
// sane/SanePageReader.h), and the packed device-independent bitmap a native transfer and a BMP
// file carry: header, colour table, bottom-up rows padded to four bytes. A DIB holds no 16-bit
// grey or 48-bit colour, so those pages keep their eight most significant bits.
#pragma once

#include "SourcePage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sanesource {

struct ScannedPage {
  int width = 0, height = 0;
  int channels = 1;  // 1 or 3
  int depth = 8;     // bits per sample: 1, 8, 16
  double xDpi = 0, yDpi = 0;
  std::size_t bytesPerRow = 0;
  std::vector<std::uint8_t> rows;  // height x bytesPerRow

  const std::uint8_t* Row(int y) const { return rows.data() + static_cast<std::size_t>(y) * bytesPerRow; }
};

// A view of `page`, which must outlive it, as our sources hand pages on.
virtualscanner::SourcePage AsSourcePage(const ScannedPage& page);

// Total size of the packed DIB, or nothing when it would not fit in 32-bit DIB fields.
std::optional<std::size_t> DibSize(const ScannedPage& page);

// Writes the packed DIB into `out`, which must hold DibSize bytes.
void WriteDib(const ScannedPage& page, std::uint8_t* out);

}  // namespace sanesource
