/*
 * Turns a buffered-transfer strip into rows of the image. Clip bounds the strip by the container,
 * the buffer, BytesWritten and the pixel format the depth needs. OVTW_CopyStrip then hands each
 * row to CopyRow, which packs bits, widens grey to RGB, takes the high byte of 16-bit samples or
 * swaps red and blue, by depth. OVTW_StripRows and OVTW_StripBytes apply the same row arithmetic
 * without a container, so a kept strip holds exactly the bytes a later copy reads. CopyBuffer
 * merges the written rectangle into the session's ReceivedRect.
 */
#include "twain/engine/TwainStripCopy.h"

#include "bitmap/Bitmap.h"
#include "bitmap/convert/PixelConversion.h"
#include "twain/engine/TwainLog.h"

#include <algorithm>
#include <cstring>
#include <exception>


namespace {

// Bytes of the source row that hold `columns` pixels of this depth.
std::uint64_t SourceRowBytes(int bitsPerPixel, std::uint64_t columns) {
  // Rounds up to whole bytes: 10 columns at 1 bit give (10 + 7) / 8 = 2 bytes; 3 columns at 24
  // bits give 79 / 8 = 9.
  return (columns * static_cast<std::uint64_t>(bitsPerPixel) + 7) / 8;
}

// Copies `columns` bits from the first bit of `src` into `dst` from bit `firstBit` on, most
// significant bit first; the destination's other bits keep their values.
void CopyBits(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t firstBit, std::uint32_t columns) {
  if ((firstBit & 7) == 0) {
    // Byte-aligned: whole bytes move at once, only the last byte is merged.
    std::uint8_t* out = dst + firstBit / 8;
    const std::uint32_t whole = columns / 8;
    std::memcpy(out, src, whole);
    const std::uint32_t rest = columns & 7;
    if (rest != 0) {
      // For rest = 3, 0xFF00 >> 3 is 0x1FE0, cast to 0xE0: the top three bits come from src and
      // the low five keep the destination's.
      const auto mask = static_cast<std::uint8_t>(0xFF00u >> rest);
      out[whole] = static_cast<std::uint8_t>((out[whole] & ~mask) | (src[whole] & mask));
    }
    return;
  }
  for (std::uint32_t i = 0; i < columns; ++i) {
    // Source bit i is read from the start of src and lands at bit firstBit + i; with firstBit 13
    // and i 0 that is byte 1, mask 0x80 >> 5 = 0x04.
    const bool set = (src[i >> 3] >> (7 - (i & 7))) & 1;
    const std::uint32_t bit = firstBit + i;
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit & 7));
    if (set) {
      dst[bit >> 3] |= mask;
    } else {
      dst[bit >> 3] &= static_cast<std::uint8_t>(~mask);
    }
  }
}

void GreyToRgb(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t columns) {
  // The grey byte fills all three channels, so channel order does not matter here.
  for (std::uint32_t i = 0; i < columns; ++i, dst += 3) dst[0] = dst[1] = dst[2] = src[i];
}

void Grey16ToRgb(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t columns) {
  // The odd byte of each 2-byte sample, the high byte of a little-endian word.
  for (std::uint32_t i = 0; i < columns; ++i, dst += 3) dst[0] = dst[1] = dst[2] = src[2 * i + 1];
}

// The source sends red first; the container keeps blue first.
void RgbToBgr(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t columns) {
  OVSwapRedBlue24(src, dst, static_cast<int>(columns));
}

// 16-bit little-endian red, green, blue words: the high byte of each becomes the 8-bit sample.
void Rgb48ToBgr(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t columns) {
  for (std::uint32_t i = 0; i < columns; ++i, src += 6, dst += 3) {
    // The order reverses: blue's high byte at offset 5 goes first, red's at offset 1 last.
    dst[0] = src[5];
    dst[1] = src[3];
    dst[2] = src[1];
  }
}

void CopyRow(int bitsPerPixel, bool native, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t xOffset,
             std::uint32_t columns) {
  // Depths other than 1, 8, 16, 24 and 48 write nothing.
  switch (bitsPerPixel) {
    case 1:
      CopyBits(src, dst, xOffset, columns);
      break;
    case 8:
      // Native 8-bit keeps one grey byte per pixel; otherwise the row is 24-bit, hence the
      // destination offset xOffset * 3.
      if (native) {
        std::memcpy(dst + xOffset, src, columns);
      } else {
        GreyToRgb(src, dst + std::size_t{xOffset} * 3, columns);
      }
      break;
    case 16:
      if (native) {
        std::memcpy(dst + std::size_t{xOffset} * 2, src, std::size_t{columns} * 2);
      } else {
        Grey16ToRgb(src, dst + std::size_t{xOffset} * 3, columns);
      }
      break;
    case 24:
      // 24-bit becomes BGR with or without native formats, matching ov24RGB from
      // OVTW_PixelFormatFor.
      RgbToBgr(src, dst + std::size_t{xOffset} * 3, columns);
      break;
    case 48:
      if (native) {
        std::memcpy(dst + std::size_t{xOffset} * 6, src, std::size_t{columns} * 6);
      } else {
        Rgb48ToBgr(src, dst + std::size_t{xOffset} * 3, columns);
      }
      break;
    default:
      break;
  }
}

}  // namespace

TOVPixelFormat OVTW_PixelFormatFor(int bitsPerPixel, bool nativePixelFormat) {
  switch (bitsPerPixel) {
    case 1:
      return ov1g;
    case 8:
      return nativePixelFormat ? ov8g : ov24RGB;
    case 16:
      return nativePixelFormat ? ov16g : ov24RGB;
    case 48:
      return nativePixelFormat ? ov48RGB : ov24RGB;
    default:
      return ov24RGB;
  }
}

// The depths CopyRow writes; every other depth maps to ovnull, which Clip compares with the
// container's format.
TOVPixelFormat OVTW_StripTargetFormat(int bitsPerPixel, bool nativePixelFormat) {
  switch (bitsPerPixel) {
    case 1:
    case 8:
    case 16:
    case 24:
    case 48:
      return OVTW_PixelFormatFor(bitsPerPixel, nativePixelFormat);
    default:
      return ovnull;
  }
}

namespace {

// Columns and rows of the strip that the container and the buffer both hold.
struct ClippedStrip {
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
};

ClippedStrip Clip(const TOVStripBuffer& s, std::int64_t width, std::int64_t height, TOVPixelFormat format) {
  const TW_IMAGEMEMXFER& h = s.header;
  ClippedStrip c;
  // Clipped in 64 bits, so that no offset a source claims can wrap around.
  if (h.XOffset >= width || h.YOffset >= height) return c;
  c.columns = std::min<std::uint64_t>(h.Columns, static_cast<std::uint64_t>(width - h.XOffset));
  c.rows = std::min<std::uint64_t>(h.Rows, static_cast<std::uint64_t>(height - h.YOffset));
  // Only bytes the buffer holds and the source says it wrote are read.
  std::uint64_t available = s.dataSize;
  // TWON_DONTCARE32 means the source gave no count, so only the buffer size bounds the read.
  if (h.BytesWritten != TWON_DONTCARE32) available = std::min<std::uint64_t>(available, h.BytesWritten);
  const std::uint64_t rowBytes = SourceRowBytes(s.bitsPerPixel, c.columns);
  // Even the first row must fit whole, or no row is copied.
  if (s.data == nullptr || rowBytes > available) {
    c.rows = 0;
  } else if (c.rows > 0) {
    // Rows start BytesPerRow apart and the last needs only rowBytes: available 1000, rowBytes 300,
    // BytesPerRow 320 give (1000 - 300) / 320 + 1 = 3 rows. BytesPerRow 0 reads every row from the
    // same bytes, so all clipped rows pass.
    const std::uint64_t readable = h.BytesPerRow == 0 ? c.rows : (available - rowBytes) / h.BytesPerRow + 1;
    c.rows = std::min(c.rows, readable);
  }
  // The container must have exactly the format CopyRow writes for this depth; otherwise nothing is
  // written.
  if (OVTW_StripTargetFormat(s.bitsPerPixel, s.nativePixelFormat) != format) c.rows = 0;
  // No rows also means no columns, so the result never reports a one-sided shape.
  if (c.rows == 0) c.columns = 0;
  return c;
}

}  // namespace

TOVStripCopyResult OVTW_CopyStrip(const TOVStripBuffer& strip, TOVBitmap& bitmap) {
  TOVStripCopyResult result;
  const ClippedStrip c = Clip(strip, bitmap.Width(), bitmap.Height(), bitmap.PixelFormat());
  result.columns = c.columns;
  result.rows = c.rows;
  if (c.rows == 0 || c.columns == 0) return result;
  const TW_IMAGEMEMXFER& h = strip.header;
  std::uint64_t written = 0;
  // Rows go top to bottom and written counts those done, so a missing scan line stops the copy
  // with the earlier rows kept.
  for (; written < c.rows; ++written) {
    // YOffset + written stays below Height because Clip bounded rows by height - YOffset.
    std::uint8_t* dst = bitmap.ScanLine(static_cast<int>(h.YOffset + written));
    if (dst == nullptr) {
      result.rowMissing = true;
      break;
    }
    // Source row n starts n * BytesPerRow into the data, within the span Clip checked.
    CopyRow(strip.bitsPerPixel, strip.nativePixelFormat, strip.data + written * h.BytesPerRow, dst, h.XOffset,
            static_cast<std::uint32_t>(c.columns));
  }
  if (written > 0) {
    result.Left = h.XOffset;
    result.Top = h.YOffset;
    // Inclusive bounds: 10 columns at XOffset 90 give Left 90 and Right 99; Bottom counts only
    // rows actually written, fewer than c.rows after a missing row.
    result.Right = static_cast<std::int64_t>(h.XOffset + c.columns - 1);
    result.Bottom = static_cast<std::int64_t>(h.YOffset + written - 1);
  }
  return result;
}

std::uint64_t OVTW_StripRows(const TW_IMAGEMEMXFER& header, int bitsPerPixel, std::size_t dataSize) {
  std::uint64_t available = dataSize;
  if (header.BytesWritten != TWON_DONTCARE32) available = std::min<std::uint64_t>(available, header.BytesWritten);
  const std::uint64_t rowBytes = SourceRowBytes(bitsPerPixel, header.Columns);
  // The arithmetic of Clip over the header's own Columns and no container; zero rows or zero-byte
  // rows give 0.
  if (header.Rows == 0 || rowBytes == 0 || rowBytes > available) return 0;
  if (header.BytesPerRow == 0) return header.Rows;
  return std::min<std::uint64_t>(header.Rows, (available - rowBytes) / header.BytesPerRow + 1);
}

std::size_t OVTW_StripBytes(const TW_IMAGEMEMXFER& header, int bitsPerPixel, std::size_t dataSize) {
  const std::uint64_t rows = OVTW_StripRows(header, bitsPerPixel, dataSize);
  if (rows == 0) return 0;
  // Up to the end of the last row: 3 rows, BytesPerRow 320 and row bytes 300 give 2 * 320 + 300 =
  // 940 bytes.
  return static_cast<std::size_t>((rows - 1) * header.BytesPerRow + SourceRowBytes(bitsPerPixel, header.Columns));
}

bool CopyBuffer(tgrec& g, TOVBitmap& bitmap, const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& strip,
                const std::uint8_t* data, std::size_t dataSize) {
  const int bitsPerPixel = info.BitsPerPixel;
  OVTW_Logf("CopyBuffer : Comp=%d BytesPerRow=%u Cols=%u Rows=%u XOff=%u YOff=%u BytesWrt=%u BitsPerPx=%u",
            static_cast<int>(strip.Compression), static_cast<unsigned>(strip.BytesPerRow),
            static_cast<unsigned>(strip.Columns), static_cast<unsigned>(strip.Rows),
            static_cast<unsigned>(strip.XOffset), static_cast<unsigned>(strip.YOffset),
            static_cast<unsigned>(strip.BytesWritten), static_cast<unsigned>(bitsPerPixel));
  TOVStripCopyResult r;
  try {
    // The exception's message goes into the TWAIN log and is rethrown, so the caller still sees
    // it.
    r = OVTW_CopyStrip(TOVStripBuffer{strip, data, dataSize, bitsPerPixel, g.NativePixelFormat}, bitmap);
    OVTW_Logf("SrcH=%p SrcPtr=%p NativPxFrmt=%u DestPixFrmt=%u DestSize:%ux%u colrowCount:%ux%u",
              static_cast<void*>(strip.Memory.TheMem), static_cast<const void*>(data), g.NativePixelFormat ? 1u : 0u,
              static_cast<unsigned>(bitmap.PixelFormat()), static_cast<unsigned>(bitmap.Width()),
              static_cast<unsigned>(bitmap.Height()), static_cast<unsigned>(r.columns), static_cast<unsigned>(r.rows));
  } catch (const std::exception& e) {
    OVTW_Logf("Exception : \"%s\"", e.what());
    throw;
  }
  if (!r.Empty()) {
    TReceivedRect& rect = g.ReceivedRect;
    if (rect.Left >= 0) rect.Left = static_cast<std::int32_t>(std::min<std::int64_t>(rect.Left, r.Left));
    if (rect.Top >= 0) rect.Top = static_cast<std::int32_t>(std::min<std::int64_t>(rect.Top, r.Top));
    // Right and Bottom only grow, to the furthest column and row any strip has reached.
    rect.Right = static_cast<std::int32_t>(std::max<std::int64_t>(rect.Right, r.Right));
    rect.Bottom = static_cast<std::int32_t>(std::max<std::int64_t>(rect.Bottom, r.Bottom));
  }
  if (r.rowMissing) {
    // The missing row is the one after the last written, or the strip's first row when none was
    // written.
    const std::int64_t missing = r.Empty() ? std::int64_t{strip.YOffset} : r.Bottom + 1;
    OVTW_Logf("CopyBuffer : no row %lld in the image!", static_cast<long long>(missing));
    // The buffered-transfer loop abandons the page on this false.
    return false;
  }
  OVTW_Log("CopyBuffer : Ok");
  return true;
}
