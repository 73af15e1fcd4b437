// Writing one buffered-transfer strip into the image container, and the container's pixel
// format for an image's bits per pixel.
//
// A strip's header comes from the source and is trusted for nothing: every row, column and
// byte count is checked against the strip's own buffer and against the container before a
// byte moves.
#pragma once

#include "bitmap/PixelFormat.h"
#include "twain/engine/TwainSession.h"

#include <cstddef>
#include <cstdint>

class TOVBitmap;

// The container's format for bitsPerPixel: 1 -> ov1g; 8, 16, 48 -> ov8g, ov16g, ov48RGB
// with native formats and ov24RGB without; 24 and any other depth -> ov24RGB (strips of an
// unusual depth are then not written).
TOVPixelFormat OVTW_PixelFormatFor(int bitsPerPixel, bool nativePixelFormat);

// The format that CopyBuffer writes for this depth; ovnull for depths it does not write.
TOVPixelFormat OVTW_StripTargetFormat(int bitsPerPixel, bool nativePixelFormat);

// Writes the strip described by `strip` (its header, as the source filled it) from `data`,
// which holds `dataSize` readable bytes, into `bitmap`, and grows the session's
// ReceivedRect by what was written. Rows and columns outside the container are clipped;
// rows whose bytes lie beyond min(dataSize, BytesWritten) are not read. Nothing is written
// when the container's format is not the one the image's depth needs.
void CopyBuffer(tgrec& g, TOVBitmap& bitmap, const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& strip,
                const std::uint8_t* data, std::size_t dataSize);
