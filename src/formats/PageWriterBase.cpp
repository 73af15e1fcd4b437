/*
 * Keeps the checks shared by all page writers and calls a format's steps in a fixed order.
 * BeginPage validates the page and calls StartPage. AddRows bounds-checks and hands rows to
 * TakeRows or TakeRow, FinishPage calls EndPage, and Close calls EndFile once. fInPage, fRows and
 * fPages are the state every check rests on.
 */
#include "formats/PageWriterBase.h"

#include "framework/OVException.h"

void TPageWriterBase::Fail(const std::string& detail) const {
  throw EOVException("Cannot write the " + fFormatName + " image" + (detail.empty() ? "" : ": " + detail));
}

void TPageWriterBase::BeginPage(const TOVPageFormat& page) {
  if (fClosed || fInPage) Fail(fClosed ? "the file is closed" : "a page is under way");
  if (!fMultiPage && fPages > 0) Fail("the format holds one page");
  const bool layout = (page.channels == 1 && (page.bitsPerSample == 1 || page.bitsPerSample == 8 ||
                                              page.bitsPerSample == 16)) ||
                      (page.channels == 3 && (page.bitsPerSample == 8 || page.bitsPerSample == 16));
  if (!layout) Fail("no such sample layout");
  if (page.width <= 0 || page.height < 0 || (page.height == 0 && !fStreamsRows)) Fail("no page size");
  if (const std::string refused = Refuses(page); !refused.empty()) Fail(refused);
  fPage = page;
  fRows = 0;
  // fInPage is set only after StartPage returns, so a StartPage that throws leaves no page under
  // way.
  StartPage(fPage);
  fInPage = true;
}

void TPageWriterBase::AddRows(const TOVRowSpan& rows) {
  if (!fInPage) Fail("no page under way");
  if (rows.rows == 0) return;
  const std::size_t rowBytes = fPage.RowBytes();
  // The last row needs only rowBytes, not a full stride: 3 rows with stride 100 and rowBytes 90
  // need 2*100+90 = 290 bytes.
  if (rows.stride < rowBytes || rows.bytes.size() < (rows.rows - 1) * rows.stride + rowBytes) Fail("short rows");
  // A page of height 0 (a streaming format) has no upper bound here.
  if (fPage.height > 0 && rows.rows > static_cast<std::size_t>(fPage.height - fRows)) Fail("rows past the page's end");
  if (TakeRows(rows)) {
    fRows += static_cast<int>(rows.rows);
    return;
  }
  // fRows rises after each TakeRow, so if one throws it still counts the rows already taken.
  for (std::size_t i = 0; i < rows.rows; ++i) {
    TakeRow(rows.Row(i));
    ++fRows;
  }
}

void TPageWriterBase::AbandonPage() {
  if (!fInPage) return;
  if (!DropsPages()) Fail("a page under way cannot be left out");
  DropPage();
  fInPage = false;
  fRows = 0;
}

void TPageWriterBase::SetDensity(double dpiX, double dpiY) {
  fPage.dpiX = dpiX;
  fPage.dpiY = dpiY;
}

void TPageWriterBase::FinishPage() {
  if (!fInPage) Fail("no page under way");
  // A streamed page takes its height from the rows received.
  if (fPage.height == 0) fPage.height = fRows;
  if (fRows == 0 || fRows != fPage.height) Fail("the page lacks rows");
  EndPage();
  fInPage = false;
  ++fPages;
}

void TPageWriterBase::Close() {
  if (fClosed) return;
  fClosed = true;
  EndFile(fInPage);
  fInPage = false;
}
