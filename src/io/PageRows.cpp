/*
 * Turns a bitmap's scan lines into the interchange layout that page writers take. PageLayoutOf
 * maps the pixel format to channels and bits per sample and raises for any other format.
 * CopyPageRow copies one line: it swaps red and blue for 24-bit colour and copies the other
 * formats as they are, whitening the padding bits of 1-bit rows. ReadPageRow and WriteBitmapPage
 * both go through it; WriteBitmapPage batches the rows between BeginPage and FinishPage.
 */
#include "io/PageRows.h"

#include "bitmap/Bitmap.h"
#include "bitmap/convert/PixelConversion.h"
#include "framework/OVException.h"
#include "io/PageWriter.h"

#include <algorithm>

#include <cstring>

TPageLayout PageLayoutOf(TOVBitmap& bitmap) {
  TPageLayout layout;
  layout.width = bitmap.Width();
  layout.height = bitmap.Height();
  switch (bitmap.PixelFormat()) {
    case ov1g:
      layout.channels = 1;
      layout.bitsPerSample = 1;
      break;
    case ov8g:
      layout.channels = 1;
      layout.bitsPerSample = 8;
      break;
    case ov16g:
      layout.channels = 1;
      layout.bitsPerSample = 16;
      break;
    case ov24RGB:
      layout.channels = 3;
      layout.bitsPerSample = 8;
      break;
    case ov48RGB:
      layout.channels = 3;
      layout.bitsPerSample = 16;
      break;
    default:
      throw EOVException("The image's pixel format cannot be written in this format");
  }
  return layout;
}

namespace {

// Row `y` in the interchange layout, into `row` (RowBytes() bytes).
void CopyPageRow(TOVBitmap& bitmap, const TPageLayout& layout, int y, std::uint8_t* row) {
  const std::uint8_t* source = bitmap.ScanLine(y);
  if (bitmap.PixelFormat() == ov24RGB) {
    OVSwapRedBlue24(source, row, layout.width);  // stored blue, green, red
    return;
  }
  const std::size_t bytes = layout.RowBytes();
  std::memcpy(row, source, bytes);
  // Rows are packed most significant bit first, so the unused bits are the low ones of the last
  // byte. With a width of 10, the row is 2 bytes and 10 % 8 = 2, giving 0xFF >> 2 = 0x3F, which
  // sets the six bits after pixels 8 and 9.
  if (layout.bitsPerSample == 1 && layout.width % 8 != 0) {
    // Padding bits beyond the last pixel are not part of the image: keep them white.
    row[bytes - 1] |= static_cast<std::uint8_t>(0xFF >> (layout.width % 8));
  }
}

}  // namespace

void ReadPageRow(TOVBitmap& bitmap, const TPageLayout& layout, int y, std::vector<std::uint8_t>& row) {
  row.resize(layout.RowBytes());
  CopyPageRow(bitmap, layout, y, row.data());
}

void WriteBitmapPage(TOVPageWriter& writer, TOVBitmap& bitmap, double dpiX, double dpiY) {
  const TPageLayout layout = PageLayoutOf(bitmap);
  TOVPageFormat page;
  page.width = layout.width;
  page.height = layout.height;
  page.channels = layout.channels;
  page.bitsPerSample = layout.bitsPerSample;
  page.dpiX = dpiX;
  page.dpiY = dpiY;
  writer.BeginPage(page);
  // Rows go over in batches of about 1 MiB, so a writer sees few calls however narrow the page.
  const std::size_t rowBytes = layout.RowBytes();
  // For 24-bit colour 1000 pixels wide, rowBytes is 3000 and a batch holds 1048576 / 3000 = 349
  // rows. For a 1-pixel 1-bit row, rowBytes is 1 and the 1048576 is clamped down to 4096. The max
  // with 1 keeps a zero-width page from dividing by zero.
  const int batchRows = static_cast<int>(std::clamp<std::size_t>((std::size_t{1} << 20) / std::max<std::size_t>(rowBytes, 1), 1, 4096));
  std::vector<std::uint8_t> batch;
  for (int top = 0; top < layout.height; top += batchRows) {
    // The last batch takes what is left: a height of 1000 in batches of 349 gives 349, 349 and
    // 302.
    const int rows = std::min(batchRows, layout.height - top);
    batch.resize(rowBytes * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) CopyPageRow(bitmap, layout, top + r, batch.data() + rowBytes * static_cast<std::size_t>(r));
    writer.AddRows({batch, rowBytes, static_cast<std::size_t>(rows)});
  }
  writer.FinishPage();
}
