// A scanned page as our sources hand it on, whatever holds its pixels (the virtual scanner's
// chart, the rows of a SANE scan): its size, sample layout and density, and a reader for its
// rows. Native transfers (PackedDib.h) and file transfers (TransferFileWriter.h) are made from
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace virtualscanner {

struct SourcePage {
  int width = 0, height = 0;
  int channels = 1;  // 1 or 3
  int depth = 8;     // bits per sample: 1, 8 or 16 (16-bit samples little-endian)
  double xDpi = 0, yDpi = 0;
  // Grey or bilevel rows in which zero is white (a vanilla device).
  bool minIsWhite = false;
  // Writes row y (0 is the top) into `row`, which holds BytesPerRow() bytes.
  std::function<void(int y, std::span<std::uint8_t> row)> readRow;

  std::size_t BytesPerRow() const;
  // The same page with zero meaning black: a vanilla page's samples turned round (only the
  // pixels' own bits of a bilevel row, so the padding stays clear).
  SourcePage Visual() const;
};

}  // namespace virtualscanner
