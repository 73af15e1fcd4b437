/*
 * Turns one buffered-memory strip into what a row consumer receives. PageOf derives the page
 * layout from the image info, then OVTW_ReceivedStrip checks the strip header against it and
 * exposes the strip as a row view only when it holds uncompressed rows starting at column 0 and at
 * least the page's width. The view is clamped to the page height, and for 1-bit pages that are to
 * be inverted it is copied, inverted, into the caller's scratch buffer.
 */
#include "twain/engine/TwainReceivedStrip.h"

#include "twain/engine/TwainStripCopy.h"

#include <algorithm>

namespace {

// The layouts whose source rows already are interchange rows.
TOVPageFormat PageOf(const TW_IMAGEINFO& info) {
  TOVPageFormat page;
  page.width = info.ImageWidth > 0 ? static_cast<int>(info.ImageWidth) : 0;
  page.height = info.ImageLength > 0 ? static_cast<int>(info.ImageLength) : 0;
  page.channels = 0;
  // Any layout left with channels 0 (zero width, planar, compressed or an unlisted depth) makes
  // the strip not plain.
  if (page.width == 0 || info.Planar || info.Compression != TWCP_NONE) return page;
  switch (info.BitsPerPixel) {
    case 1:
      if (info.PixelType == TWPT_BW || info.PixelType == TWPT_GRAY) page.channels = 1, page.bitsPerSample = 1;
      break;
    case 8:
      if (info.PixelType == TWPT_GRAY) page.channels = 1, page.bitsPerSample = 8;
      break;
    case 24:
      if (info.PixelType == TWPT_RGB) page.channels = 3, page.bitsPerSample = 8;
      break;
    default:
      break;
  }
  return page;
}

}  // namespace

TOVReceivedStrip OVTW_ReceivedStrip(const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& header, const std::uint8_t* data,
                                    std::size_t dataSize, bool invertBits, bool firstOfPage,
                                    std::vector<std::uint8_t>& scratch) {
  TOVReceivedStrip strip;
  strip.page = PageOf(info);
  strip.firstOfPage = firstOfPage;
  strip.top = header.YOffset;
  const std::size_t rowBytes = strip.page.RowBytes();
  if (strip.page.channels == 0 || data == nullptr || header.Compression != TWCP_NONE || header.XOffset != 0 ||
      header.Columns < static_cast<TW_UINT32>(strip.page.width) || header.BytesPerRow < rowBytes)
    return strip;
  // plain is set as soon as the header fits the page, even when clamping below leaves no rows.
  strip.plain = true;
  std::uint64_t rows = OVTW_StripRows(header, info.BitsPerPixel, dataSize);
  // The engine files no row past the page's known length.
  if (strip.page.height > 0)
    rows = header.YOffset >= static_cast<std::uint64_t>(strip.page.height)
               ? 0
               : std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(strip.page.height) - header.YOffset);
  if (rows == 0) return strip;
  // The last row is counted without its stride padding: 3 rows of stride 104 with 100 data bytes
  // use 2*104+100 = 308 bytes.
  const std::size_t used = static_cast<std::size_t>(rows - 1) * header.BytesPerRow + rowBytes;
  strip.rows = {std::span<const std::uint8_t>(data, used), header.BytesPerRow, static_cast<std::size_t>(rows)};
  if (invertBits && strip.page.bitsPerSample == 1) {
    // The inverted copy is packed at rowBytes per row, so the replacing view uses rowBytes as its
    // stride and points into scratch.
    scratch.resize(static_cast<std::size_t>(rows) * rowBytes);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* in = strip.rows.Row(r);
      std::uint8_t* out = scratch.data() + r * rowBytes;
      for (std::size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<std::uint8_t>(~in[i]);
    }
    strip.rows = {std::span<const std::uint8_t>(scratch.data(), scratch.size()), rowBytes, static_cast<std::size_t>(rows)};
  }
  return strip;
}
