// Run-length decoding of 4- and 8-bit bitmaps (BI_RLE4, BI_RLE8).
#pragma once

#include "formats/BmpRowSink.h"

#include <cstdint>
#include <functional>
#include <span>

// How the decoding ended.
enum class TBmpRleEnd {
  endOfBitmap,  // the end-of-bitmap escape, or every row done
  dataEnded,    // the data ran out first
  aborted,      // onEndOfLine said stop
};

// Decodes `data` into the sink. Runs past the image are clipped, data that ends without the
// end-of-bitmap escape ends the decoding. `onEndOfLine(rowsDone)` runs at each end of line
// and returns false to stop (abort).
TBmpRleEnd DecodeBmpRle(std::span<const std::uint8_t> data, int bitsPerPixel, BmpRowSink& sink,
                        const std::function<bool(int rowsDone)>& onEndOfLine);
