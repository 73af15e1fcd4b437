// Run-length decoding of 4- and 8-bit bitmaps (BI_RLE4, BI_RLE8).
#pragma once

#include "formats/BmpRowSink.h"

#include <cstdint>
#include <functional>
#include <span>

// Decodes `data` into the sink. Runs past the image are clipped, data that ends without the
// end-of-bitmap escape ends the decoding. `onEndOfLine(rowsDone)` runs at each end of line
// and returns false to stop (abort).
void DecodeBmpRle(std::span<const std::uint8_t> data, int bitsPerPixel, BmpRowSink& sink,
                  const std::function<bool(int rowsDone)>& onEndOfLine);
