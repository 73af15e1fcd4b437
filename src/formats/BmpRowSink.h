// Where decoded bitmap pixels go: the file's k-th row is mapped to the image's row (bottom-up
// or top-down), and palette indexes become bytes (native) or colour-map colours.
#pragma once

#include "bitmap/Bitmap.h"

#include <cstdint>
#include <vector>

class BmpRowSink {
 public:
  BmpRowSink(TOVBitmap& bitmap, bool topDown, bool nativeIndexes, const std::vector<TRGB>& colorMap)
      : bitmap_(bitmap), topDown_(topDown), native_(nativeIndexes), colorMap_(colorMap) {}

  int Width() const { return bitmap_.Width(); }
  int Height() const { return bitmap_.Height(); }
  int ImageRow(int fileRow) const { return topDown_ ? fileRow : bitmap_.Height() - 1 - fileRow; }
  std::uint8_t* Row(int fileRow) { return bitmap_.ScanLine(ImageRow(fileRow)); }

  // Writes palette index `index` at column x of a row obtained from Row(); x must be < Width.
  void PutIndex(std::uint8_t* row, int x, std::uint8_t index) const {
    if (native_) {
      row[x] = index;
      return;
    }
    // Indexes past the colour map are not defined by the format; they read as black.
    const TRGB c = index < colorMap_.size() ? colorMap_[index] : TRGB{};
    std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }

 private:
  TOVBitmap& bitmap_;
  bool topDown_;
  bool native_;
  const std::vector<TRGB>& colorMap_;
};
