#include "scan/StreamedPage.h"

#include "bitmap/Bitmap.h"
#include "io/PageWriter.h"

#include <cstring>

namespace {

// The container the engine files a page of this layout in, when it is the layout streamed:
// 8-bit grey stays grey only with the engine's native pixel formats.
TOVPixelFormat StreamedFormat(const TOVPageFormat& page, bool nativePixelFormat) {
  if (page.channels == 1 && page.bitsPerSample == 1) return ov1g;
  if (page.channels == 1 && page.bitsPerSample == 8) return nativePixelFormat ? ov8g : ovnull;
  if (page.channels == 3 && page.bitsPerSample == 8) return ov24RGB;
  return ovnull;
}

}  // namespace

TStreamedPage::TStreamedPage(TClaimWriter claimWriter, bool nativePixelFormat, bool needsHeight)
    : fClaimWriter(std::move(claimWriter)), fNativePixelFormat(nativePixelFormat), fNeedsHeight(needsHeight) {}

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
  fFormat = StreamedFormat(strip.page, fNativePixelFormat);
  if (!strip.plain || fFormat == ovnull || (fNeedsHeight && strip.page.height <= 0)) return;
  fWidth = strip.page.width;
  fRows = 0;
  TOVPageFormat page = strip.page;
  page.dpiX = page.dpiY = 0;
  TOVPageWriter& writer = fClaimWriter();
  fClaimed = true;
  writer.BeginPage(page);
  fWriter = &writer;
}

void TStreamedPage::Take(const TOVReceivedStrip& strip) {
  // Only the next rows, at full width; anything else is filed by the engine in ways a stream
  // cannot follow.
  if (!strip.plain || strip.top != fRows || strip.page.width != fWidth) {
    Drop();
    return;
  }
  if (strip.rows.rows == 0) return;
  if (strip.page.bitsPerSample == 1 && fWidth % 8 != 0) {
    // The bits past the last pixel are whatever the source sent: white, as in a page written
    // whole, so that every writer is given the same bytes either way.
    const std::size_t rowBytes = strip.page.RowBytes();
    const auto padding = static_cast<std::uint8_t>(0xFF >> (fWidth % 8));
    fPadded.resize(rowBytes * strip.rows.rows);
    for (std::size_t r = 0; r < strip.rows.rows; ++r) {
      std::memcpy(fPadded.data() + r * rowBytes, strip.rows.Row(r), rowBytes);
      fPadded[r * rowBytes + rowBytes - 1] |= padding;
    }
    fWriter->AddRows({fPadded, rowBytes, strip.rows.rows});
  } else {
    fWriter->AddRows(strip.rows);
  }
  fRows += strip.rows.rows;
}

bool TStreamedPage::Matches(TOVBitmap& page) const {
  // The engine hands 1-bit rows out as it files them (inverted where it inverts the page), so
  // a page of the streamed layout and size is the streamed page; only a crop after the last
  // strip changes it, and that changes its size.
  return page.PixelFormat() == fFormat && page.Width() == fWidth && page.Height() >= 0 &&
         static_cast<std::size_t>(page.Height()) == fRows;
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
