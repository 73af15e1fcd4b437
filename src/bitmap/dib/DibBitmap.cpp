/*
 * Holds a bottom-up DIB pixel buffer of 1, 4, 8, 16, 24 or 32 bits per pixel, with its info
 * header, and moves pixels between it and a framework bitmap or the TOVBitmap container.
 * AllocateBits is where the buffer is sized and the header's size fields are set. GetScanLine
 * turns a top-down row number into the bottom-up storage offset, so the copy routines index rows
 * top-down. The container-side routines exchange only 1-bit with ov1g and 24-bit with ov24RGB,
 * plus 8-bit into ov8g on import, and clip rectangles to both sizes.
 */
#include "bitmap/dib/DibBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap/Bitmap.h"
#include "bitmap/FrameworkBitmap.h"
#include "bitmap/convert/PixelConversion.h"
#include "framework/OVException.h"

TOVDibbitmap::TOVDibbitmap() = default;

bool TOVDibbitmap::AllocateBits(int bmpWidth, int bmpHeight, int bmpBitCount) {
  if (bmpWidth <= 0 || bmpHeight <= 0) return false;
  if (bmpBitCount != 1 && bmpBitCount != 4 && bmpBitCount != 8 && bmpBitCount != 16 && bmpBitCount != 24 &&
      bmpBitCount != 32) {
    return false;
  }
  // Rows are padded to whole 32-bit words: width 10 at 24 bits gives (240+31)>>5 = 8 words, or 32
  // bytes.
  const std::int64_t rowLen = ((static_cast<std::int64_t>(bmpWidth) * bmpBitCount + 31) >> 5) * 4;
  // The row length must stay below half of UINT32_MAX and the buffer at or below 2^40 bytes; these
  // checks run before FreeBits, so an oversized request fails with the old pixels kept.
  if (rowLen > UINT32_MAX / 2 || rowLen * bmpHeight > (std::int64_t{1} << 40)) return false;
  // The old pixels are released before the new block is requested, so a failed allocation leaves
  // the object empty rather than unchanged.
  FreeBits();
  try {
    fBits.assign(static_cast<std::size_t>(rowLen * bmpHeight), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  fWidth = static_cast<std::uint32_t>(bmpWidth);
  fHeight = static_cast<std::uint32_t>(bmpHeight);
  fBitCount = static_cast<std::uint32_t>(bmpBitCount);
  fRowLen = static_cast<std::uint32_t>(rowLen);
  fBitmapInfoHeader1.biBitCount = static_cast<std::uint16_t>(bmpBitCount);
  fBitmapInfoHeader1.biWidth = bmpWidth;
  fBitmapInfoHeader1.biHeight = bmpHeight;
  fBitmapInfoHeader1.biSizeImage = static_cast<std::uint32_t>(rowLen * bmpHeight);
  return true;
}

void TOVDibbitmap::FreeBits() {
  fBits.clear();
  fBits.shrink_to_fit();
  fWidth = fHeight = fBitCount = 0;
}

std::uint8_t* TOVDibbitmap::GetScanLine(int row) {
  if (fBits.empty() || row < 0 || static_cast<std::uint32_t>(row) >= fHeight) return nullptr;
  // Storage is bottom-up: row 0 is the last row in fBits.
  return fBits.data() + static_cast<std::size_t>(fHeight - static_cast<std::uint32_t>(row) - 1) * fRowLen;
}

void TOVDibbitmap::SetWidth(int) { throw EOVException("Cannot resize TOVDibBitmap"); }
void TOVDibbitmap::SetHeight(int) { throw EOVException("Cannot resize TOVDibBitmap"); }

// Only 1- and 24-bit buffers report a container format; all other depths give ovnull.
TOVPixelFormat TOVDibbitmap::PixelFormat() const { return fBitCount == 1 ? ov1g : fBitCount == 24 ? ov24RGB : ovnull; }

// Allocation through the container interface accepts only ov1g and ov24RGB.
bool TOVDibbitmap::Allocate(int imageWidth, int imageHeight, TOVPixelFormat imagePixelFormat) {
  if (imagePixelFormat == ov1g) return AllocateBits(imageWidth, imageHeight, 1);
  if (imagePixelFormat == ov24RGB) return AllocateBits(imageWidth, imageHeight, 24);
  return false;
}

bool TOVDibbitmap::Allocate(int, int, TColor, int) { throw EOVException("Abstract Error"); }

void TOVDibbitmap::Assign(TOVBaseBitmap* source) {
  // Sources that are not a TOVDibbitmap, and self-assignment, leave this object unchanged.
  auto* other = dynamic_cast<TOVDibbitmap*>(source);
  if (!other || other == this) return;
  if (other->fBits.empty()) {
    FreeBits();
    return;
  }
  if (AllocateBits(static_cast<int>(other->fWidth), static_cast<int>(other->fHeight),
                   static_cast<int>(other->fBitCount))) {
    // Copying the whole vector fits because AllocateBits has just given this object the same row
    // length and height.
    fBits = other->fBits;
  }
}

void TOVDibbitmap::CopyToTBitmap(TBitmap& dest) {
  dest.SetSize(1, 1);
  dest.SetPixelFormat(fBitCount == 1 ? pf1bit : fBitCount == 32 ? pf32bit : pf24bit);
  dest.SetSize(static_cast<int>(fWidth), static_cast<int>(fHeight));
  // Copies the shorter of the two row lengths, so neither side's padding runs past the other's
  // row.
  const auto bytes = static_cast<std::size_t>(std::min<std::int64_t>(fRowLen, dest.BytesPerRow()));
  for (int y = 0; y < static_cast<int>(fHeight); ++y) {
    if (std::uint8_t* d = dest.ScanLine(y)) std::memcpy(d, GetScanLine(y), bytes);
  }
}

// ---------------------------------------------------------------------------------------------
// The container's side of the exchange

void TOVBitmap::CopyFromTDibBitmap(TOVDibbitmap* source) {
  if (!source) return;
  const int w = source->Width(), h = source->Height(), bits = source->BitCount();
  // An 8-bit DIB becomes ov8g; its palette is not carried across.
  const TOVPixelFormat format = bits == 1 ? ov1g : bits == 8 ? ov8g : bits == 24 ? ov24RGB : ovnull;
  if (format == ovnull || !Allocate(w, h, format)) return;
  const auto bytes = static_cast<std::size_t>(std::min<std::int64_t>(fRowLen, source->RowLen()));
  for (int y = 0; y < std::min(h, fHeight); ++y) {
    const std::uint8_t* s = source->GetScanLine(y);
    std::uint8_t* d = ScanLine(y);
    if (s && d) std::memcpy(d, s, bytes);
  }
  ReleaseWorkingRow();
  Changed();
}

void TOVBitmap::CopyToTDibBitmap(TOVDibbitmap& dest, int sourceX, int sourceY, int sourceWidth, int sourceHeight) {
  if (sourceX < 0 || sourceY < 0) return;
  const int w = std::min({dest.Width(), sourceWidth, fWidth - sourceX});
  const int h = std::min({dest.Height(), sourceHeight, fHeight - sourceY});
  if (w <= 0 || h <= 0) return;
  // Pixels are copied only when both sides are bilevel or both are 24-bit RGB; any other pairing
  // does nothing.
  const bool bilevel = dest.BitCount() == 1 && fPixelFormat == ov1g;
  const bool color = dest.BitCount() == 24 && fPixelFormat == ov24RGB;
  if (!bilevel && !color) return;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = ScanLine(sourceY + y);
    std::uint8_t* d = dest.GetScanLine(y);
    if (!s || !d) continue;
    if (bilevel) {
      // Copied bit by bit because sourceX need not fall on a byte boundary.
      for (int x = 0; x < w; ++x) OVSetRowBit(d, x, OVRowBit(s, sourceX + x));
    } else {
      // 3 bytes per pixel; the DIB row starts at the rectangle's left edge.
      std::memcpy(d, s + static_cast<std::int64_t>(sourceX) * 3, static_cast<std::size_t>(w) * 3);
    }
  }
  ReleaseWorkingRow();
}

void TOVBitmap::MergeFromTDibBitmap(TOVDibbitmap& source, int x, int y) {
  if (x < 0 || y < 0) return;
  // Clipped to the source size and to the space right of x and below y.
  const int w = std::min(source.Width(), fWidth - x);
  const int h = std::min(source.Height(), fHeight - y);
  const bool bilevel = source.BitCount() == 1 && fPixelFormat == ov1g;
  const bool color = source.BitCount() == 24 && fPixelFormat == ov24RGB;
  if (w > 0 && h > 0 && (bilevel || color)) {
    for (int row = 0; row < h; ++row) {
      const std::uint8_t* s = source.GetScanLine(row);
      std::uint8_t* d = ScanLine(y + row);
      if (!s || !d) continue;
      if (bilevel) {
        for (int col = 0; col < w; ++col) OVSetRowBit(d, x + col, OVRowBit(s, col));
      } else {
        std::memcpy(d + static_cast<std::int64_t>(x) * 3, s, static_cast<std::size_t>(w) * 3);
      }
    }
    ReleaseWorkingRow();
  }
  // Changed is called even when nothing was copied.
  Changed();
}
