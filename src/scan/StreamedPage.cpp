#include "scan/StreamedPage.h"

#include "bitmap/Bitmap.h"
#include "io/PageWriter.h"
#include "twain/engine/TwainStripCopy.h"

#include <algorithm>
#include <vector>

#include <zlib.h>

namespace {

// The layouts whose strip rows are already PNG rows: 1-bit, 8-bit grey kept as grey, 24-bit
// red-green-blue. Their container formats, so the finished page can be checked against them.
TOVPixelFormat StreamedFormat(int bitsPerPixel, bool nativePixelFormat) {
  switch (bitsPerPixel) {
    case 1:
      return ov1g;
    case 8:
      return nativePixelFormat ? ov8g : ovnull;
    case 24:
      return ov24RGB;
    default:
      return ovnull;
  }
}

// The bits of a 1-bit row past its last pixel mean nothing; they are left out of the check.
std::uint8_t LastByteMask(std::uint32_t width) {
  const unsigned used = width % 8;
  return used == 0 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - used));
}

std::uint32_t CheckRow(std::uint32_t check, const std::uint8_t* row, std::size_t bytes, std::uint8_t lastMask) {
  if (bytes == 0) return check;
  check = static_cast<std::uint32_t>(crc32_z(check, row, bytes - 1));
  const std::uint8_t last = row[bytes - 1] & lastMask;
  return static_cast<std::uint32_t>(crc32_z(check, &last, 1));
}

}  // namespace

TStreamedPage::TStreamedPage(TClaimWriter claimWriter, bool nativePixelFormat)
    : fClaimWriter(std::move(claimWriter)), fNativePixelFormat(nativePixelFormat) {}

TStreamedPage::~TStreamedPage() = default;

void TStreamedPage::Drop() { fWriter = nullptr; }

void TStreamedPage::OnStrip(const TOVReceivedStrip& strip) noexcept {
  try {
    if (strip.firstOfPage) Start(strip);
    if (fWriter != nullptr) Take(strip);
  } catch (...) {
    // Whatever went wrong (the file, memory), the page is written the usual way at its end.
    Drop();
  }
}

void TStreamedPage::Start(const TOVReceivedStrip& strip) {
  Drop();
  const TW_IMAGEINFO& info = strip.info;
  const int bits = info.BitsPerPixel;
  if (info.ImageWidth <= 0 || info.Planar || info.Compression != 0 || info.PixelType > TWPT_RGB ||
      StreamedFormat(bits, fNativePixelFormat) == ovnull)
    return;
  fBitsPerPixel = bits;
  fWidth = static_cast<std::uint32_t>(info.ImageWidth);
  fKnownHeight = info.ImageLength > 0 ? info.ImageLength : -1;
  fRowsCheck = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  fRows = 0;
  TOVPageFormat page;
  page.width = info.ImageWidth;
  page.height = fKnownHeight > 0 ? static_cast<int>(fKnownHeight) : 0;
  page.channels = bits == 24 ? 3 : 1;
  page.bitsPerSample = bits == 1 ? 1 : 8;
  TOVPageWriter& writer = fClaimWriter();
  fClaimed = true;
  writer.BeginPage(page);
  fWriter = &writer;
}

void TStreamedPage::Take(const TOVReceivedStrip& strip) {
  const TW_IMAGEMEMXFER& h = strip.header;
  const std::size_t rowBytes = (static_cast<std::size_t>(fWidth) * fBitsPerPixel + 7) / 8;
  // Only the next rows, at full width, each whole in the buffer; anything else is filed by
  // the engine in ways a stream cannot follow.
  if (h.XOffset != 0 || h.Columns < fWidth || h.YOffset != fRows || h.BytesPerRow < rowBytes) {
    Drop();
    return;
  }
  std::uint64_t rows = OVTW_StripRows(h, fBitsPerPixel, strip.dataSize);
  // The engine clips a strip to the page's known length.
  if (fKnownHeight >= 0) rows = std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(fKnownHeight) - h.YOffset);
  const std::uint8_t lastMask = fBitsPerPixel == 1 ? LastByteMask(fWidth) : 0xff;
  if (rows == 0) return;
  if (fBitsPerPixel == 1)
    for (std::uint64_t r = 0; r < rows; ++r) fRowsCheck = CheckRow(fRowsCheck, strip.data + r * h.BytesPerRow, rowBytes, lastMask);
  const std::size_t used = static_cast<std::size_t>(rows - 1) * h.BytesPerRow + rowBytes;
  fWriter->AddRows({std::span<const std::uint8_t>(strip.data, used), h.BytesPerRow, static_cast<std::size_t>(rows)});
  fRows += static_cast<std::uint32_t>(rows);
}

bool TStreamedPage::Matches(TOVBitmap& page) const {
  if (page.PixelFormat() != StreamedFormat(fBitsPerPixel, fNativePixelFormat) ||
      page.Width() != static_cast<int>(fWidth) || page.Height() != static_cast<int>(fRows))
    return false;
  if (fBitsPerPixel != 1) return true;
  const std::size_t rowBytes = (static_cast<std::size_t>(fWidth) + 7) / 8;
  const std::uint8_t lastMask = LastByteMask(fWidth);
  auto check = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  for (int y = 0; y < page.Height(); ++y) {
    const std::uint8_t* row = page.ScanLine(y);
    if (row == nullptr) return false;
    check = CheckRow(check, row, rowBytes, lastMask);
  }
  return check == fRowsCheck;
}

bool TStreamedPage::Complete(TOVBitmap& page, int dpiX, int dpiY) {
  fClaimed = false;
  if (fWriter == nullptr) return false;
  if (!Matches(page)) {
    Drop();
    return false;
  }
  TOVPageWriter* writer = fWriter;
  fWriter = nullptr;
  writer->SetDensity(dpiX, dpiY);
  writer->FinishPage();
  return true;
}
