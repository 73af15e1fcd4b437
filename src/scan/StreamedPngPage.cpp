#include "scan/StreamedPngPage.h"

#include "bitmap/Bitmap.h"
#include "formats/PngRowStream.h"
#include "io/IOParams.h"
#include "twain/engine/TwainStripCopy.h"

#include <algorithm>
#include <vector>

#include <zlib.h>

namespace {

// libpng's filter bits (PNG_FILTER_*), for the image parameters' filter choice.
int FilterBits(TIOPNGFilter filter) {
  switch (filter) {
    case ioPNG_FILTER_SUB:
      return 0x10;
    case ioPNG_FILTER_UP:
      return 0x20;
    case ioPNG_FILTER_AVG:
      return 0x40;
    case ioPNG_FILTER_PAETH:
      return 0x80;
    case ioPNG_FILTER_ALL:
      return 0xf8;
    default:
      return 0x08;
  }
}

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

TStreamedPngPage::TStreamedPngPage(TClaimFile claimFile, bool nativePixelFormat, int threads)
    : fClaimFile(std::move(claimFile)), fNativePixelFormat(nativePixelFormat), fThreads(threads) {}

TStreamedPngPage::~TStreamedPngPage() = default;

void TStreamedPngPage::Drop() { fStream.reset(); }

void TStreamedPngPage::OnStrip(const TOVReceivedStrip& strip) noexcept {
  try {
    if (strip.firstOfPage) Start(strip);
    if (fStream) Take(strip);
  } catch (...) {
    // Whatever went wrong (the file, memory), the page is written the usual way at its end.
    Drop();
  }
}

void TStreamedPngPage::Start(const TOVReceivedStrip& strip) {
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
  // What the PNG writer gives such a page with the image parameters' defaults.
  const TIOParams defaults;
  TPngStreamFormat format;
  format.width = fWidth;
  format.channels = bits == 24 ? 3 : 1;
  format.bitDepth = bits == 1 ? 1 : 8;
  format.level = defaults.PNG_Compression;
  format.filters = FilterBits(defaults.PNG_Filter);
  format.backgroundRed = defaults.PNG_Background.r;
  format.backgroundGreen = defaults.PNG_Background.g;
  format.backgroundBlue = defaults.PNG_Background.b;
  format.threads = fThreads;
  fStream = std::make_unique<TPngRowStream>(fClaimFile(), format);
}

void TStreamedPngPage::Take(const TOVReceivedStrip& strip) {
  const TW_IMAGEMEMXFER& h = strip.header;
  const std::size_t rowBytes = fStream->RowBytes();
  // Only the next rows, at full width, each whole in the buffer; anything else is filed by
  // the engine in ways a stream cannot follow.
  if (h.XOffset != 0 || h.Columns < fWidth || h.YOffset != fStream->Rows() || h.BytesPerRow < rowBytes) {
    Drop();
    return;
  }
  std::uint64_t rows = OVTW_StripRows(h, fBitsPerPixel, strip.dataSize);
  // The engine clips a strip to the page's known length.
  if (fKnownHeight >= 0) rows = std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(fKnownHeight) - h.YOffset);
  const std::uint8_t lastMask = fBitsPerPixel == 1 ? LastByteMask(fWidth) : 0xff;
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint8_t* row = strip.data + r * h.BytesPerRow;
    if (fBitsPerPixel == 1) fRowsCheck = CheckRow(fRowsCheck, row, rowBytes, lastMask);
    fStream->AddRow(row);
  }
}

bool TStreamedPngPage::Matches(TOVBitmap& page) const {
  if (page.PixelFormat() != StreamedFormat(fBitsPerPixel, fNativePixelFormat) ||
      page.Width() != static_cast<int>(fWidth) || page.Height() != static_cast<int>(fStream->Rows()))
    return false;
  if (fBitsPerPixel != 1) return true;
  const std::size_t rowBytes = fStream->RowBytes();
  const std::uint8_t lastMask = LastByteMask(fWidth);
  auto check = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
  for (int y = 0; y < page.Height(); ++y) {
    const std::uint8_t* row = page.ScanLine(y);
    if (row == nullptr) return false;
    check = CheckRow(check, row, rowBytes, lastMask);
  }
  return check == fRowsCheck;
}

bool TStreamedPngPage::Complete(TOVBitmap& page, int dpiX, int dpiY) {
  if (!fStream) return false;
  if (!Matches(page)) {
    Drop();
    return false;
  }
  std::unique_ptr<TPngRowStream> stream = std::move(fStream);
  stream->Finish(dpiX, dpiY);
  return true;
}
