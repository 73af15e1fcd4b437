// Writing one buffered-transfer strip into the image container, and the container's pixel
// format for an image's bits per pixel.
//
// A strip's header comes from the source and is trusted for nothing: every row, column and
// byte count is checked against the strip's own buffer and against the container before a
// byte moves. The copy itself knows nothing of sessions: it takes the strip and the image and
// answers with the rectangle it wrote; CopyBuffer is the session's thin wrapper around it.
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

// One strip as the transfer buffer holds it.
struct TOVStripBuffer {
  TW_IMAGEMEMXFER header{};  // as the source filled it
  const std::uint8_t* data = nullptr;
  std::size_t dataSize = 0;  // readable bytes at data
  int bitsPerPixel = 0;      // the image's
  bool nativePixelFormat = false;
};

// What one strip copy did. The rectangle (inclusive) is empty when nothing was written.
struct TOVStripCopyResult {
  std::int64_t Left = 0, Top = 0, Right = -1, Bottom = -1;
  std::uint64_t columns = 0, rows = 0;  // after clipping to the buffer and the container
  // The container had no row to write into (a disk-backed image whose row buffer cannot be
  // allocated): the rows before it are written, nothing from it on.
  bool rowMissing = false;

  bool Empty() const { return Right < Left || Bottom < Top; }
};

// Writes the strip into `bitmap`. Rows and columns outside the container are clipped; rows
// whose bytes lie beyond min(dataSize, BytesWritten) are not read. Nothing is written when
// the container's format is not the one the image's depth needs.
TOVStripCopyResult OVTW_CopyStrip(const TOVStripBuffer& strip, TOVBitmap& bitmap);

// The rows of the strip that its buffer holds: at most Rows, and only those whose bytes lie
// within min(dataSize, BytesWritten).
std::uint64_t OVTW_StripRows(const TW_IMAGEMEMXFER& header, int bitsPerPixel, std::size_t dataSize);

// The bytes of the buffer that the strip's rows occupy: what a copy of the strip reads, and
// all that needs keeping of it. 0 for a strip without rows.
std::size_t OVTW_StripBytes(const TW_IMAGEMEMXFER& header, int bitsPerPixel, std::size_t dataSize);

// The session's wrapper: logs the strip, copies it with the session's NativePixelFormat and
// grows the session's ReceivedRect by what was written. False when the container had no row
// to write into; the transfer must then end.
bool CopyBuffer(tgrec& g, TOVBitmap& bitmap, const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& strip,
                const std::uint8_t* data, std::size_t dataSize);
