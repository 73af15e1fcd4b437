/*
 * Collects each page's rows on the caller's thread and hands finished pages to one worker thread,
 * which prepares, recognises and writes them in order through the wrapped format. The two threads
 * share a queue, the cancel and end flags and the worker's captured exception under fLock, and
 * fChanged is notified after each change. FinishPage waits until the queue is empty, so at most
 * one page waits while another is being recognised. A worker failure surfaces on the caller's next
 * BeginPage, FinishPage or Close, and Close joins the worker before closing the format.
 */
#include "ocr/RecognisingPageWriter.h"

#include "framework/OVException.h"
#include "ocr/PageDeskew.h"
#include "ocr/PageTurn.h"

#include <cstring>

namespace {

constexpr const char* kCancelled = "Text recognition was cancelled; the file is not written";

}  // namespace

TOVRecognisingPageWriter::TOVRecognisingPageWriter(std::unique_ptr<TOVPageWriter> format,
                                                   std::unique_ptr<TOVTextRecogniser> recogniser,
                                                   TOnRecognising onRecognising, TOVPagePreparation preparation)
    : fFormat(std::move(format)),
      fRecogniser(std::move(recogniser)),
      fOnRecognising(std::move(onRecognising)),
      fPreparation(preparation) {
  // Both checks run before the worker starts, so a constructor that raises leaves no thread
  // behind.
  if (!fFormat || !fRecogniser) throw EOVException("Cannot write a searchable file without a writer and a recogniser");
  if (!fFormat->TakesPageText()) throw EOVException("Text recognition needs a file format with a text layer (PDF)");
  // Without the orientation data pages are recognised as they lie; the caller tells the user.
  if (fPreparation.upright && OrientationDetectionMissing().empty()) fOrientation = std::make_unique<TOVPageOrientation>();
  // The worker is started last, after every member it reads has been set.
  fWorker = std::thread([this] { Work(); });
}

TOVRecognisingPageWriter::~TOVRecognisingPageWriter() {
  // Cancel drops the waiting pages and wakes the worker, so the join does not wait for the queue
  // to drain.
  Cancel();
  if (fWorker.joinable()) fWorker.join();
  // The format's writer goes without Close: the file is abandoned.
}

void TOVRecognisingPageWriter::Cancel() {
  {
    std::lock_guard lock(fLock);
    fCancel = true;
    fNoMorePages = true;
    // Pages the worker has not taken yet are dropped here.
    fWaiting.clear();
  }
  fChanged.notify_all();
}

void TOVRecognisingPageWriter::Fail(const std::string& detail) {
  throw EOVException("Cannot write the searchable page: " + detail);
}

void TOVRecognisingPageWriter::RaiseWorkerFailure() {
  std::lock_guard lock(fLock);
  if (fWorkerFailure) std::rethrow_exception(fWorkerFailure);
}

void TOVRecognisingPageWriter::BeginPage(const TOVPageFormat& page) {
  RaiseWorkerFailure();
  if (fClosed || fInPage) Fail(fClosed ? "the file is closed" : "a page is under way");
  // A height of 0 means the height is unknown; FinishPage takes it from the count of rows
  // received.
  if (page.width <= 0 || page.height < 0) Fail("no page size");
  fPage.format = page;
  fPage.pixels.clear();
  if (page.height > 0) fPage.pixels.reserve(page.RowBytes() * static_cast<std::size_t>(page.height));
  fRows = 0;
  fInPage = true;
}

void TOVRecognisingPageWriter::AddRows(const TOVRowSpan& rows) {
  if (!fInPage) Fail("no page under way");
  if (rows.rows == 0) return;
  const std::size_t rowBytes = fPage.format.RowBytes();
  // The last row needs only rowBytes rather than a full stride: 3 rows of stride 100 and 90 bytes
  // need 2 × 100 + 90 = 290 bytes.
  if (rows.stride < rowBytes || rows.bytes.size() < (rows.rows - 1) * rows.stride + rowBytes) Fail("short rows");
  // Overflow is checked only when the height is known.
  if (fPage.format.height > 0 && rows.rows > static_cast<std::size_t>(fPage.format.height - fRows))
    Fail("rows past the page's end");
  for (std::size_t i = 0; i < rows.rows; ++i) {
    const std::uint8_t* row = rows.Row(i);
    fPage.pixels.insert(fPage.pixels.end(), row, row + rowBytes);
  }
  fRows += static_cast<int>(rows.rows);
}

void TOVRecognisingPageWriter::SetDensity(double dpiX, double dpiY) {
  fPage.format.dpiX = dpiX;
  fPage.format.dpiY = dpiY;
}

void TOVRecognisingPageWriter::FinishPage() {
  if (!fInPage) Fail("no page under way");
  // An unknown height becomes the count of rows received.
  if (fPage.format.height == 0) fPage.format.height = fRows;
  if (fRows == 0 || fRows != fPage.format.height) Fail("the page lacks rows");
  fInPage = false;
  {
    std::unique_lock lock(fLock);
    // The bound: the caller waits while a finished page is still waiting for the worker.
    fChanged.wait(lock, [this] { return fWaiting.empty() || fWorkerFailure || fCancel; });
    // A worker failure or a cancel is raised here, so the caller stops feeding pages that would
    // never be written.
    if (fWorkerFailure) std::rethrow_exception(fWorkerFailure);
    if (fCancel) throw EOVException(kCancelled);
    fWaiting.push_back(std::move(fPage));
  }
  fChanged.notify_all();
  // The moved-from page is reset so the next BeginPage starts from an empty state.
  fPage = TOVPageImage{};
  ++fPagesAccepted;
}

void TOVRecognisingPageWriter::Close() {
  if (fClosed) return;
  fClosed = true;
  fInPage = false;  // a page under way is left out
  {
    std::unique_lock lock(fLock);
    fNoMorePages = true;
  }
  fChanged.notify_all();
  // The join comes before the format is closed, so every queued page has been written or the
  // worker has failed.
  fWorker.join();
  RaiseWorkerFailure();
  if (fCancel) throw EOVException(kCancelled);
  // This is reached only when every page was written; a failure or cancel leaves the format
  // unclosed for its destructor to abandon.
  fFormat->Close();
}

void TOVRecognisingPageWriter::Work() {
  int pageNumber = 0;
  while (true) {
    TOVPageImage page;
    {
      std::unique_lock lock(fLock);
      // With fNoMorePages set, the worker still drains the queue and ends only when it is empty or
      // cancelled.
      fChanged.wait(lock, [this] { return !fWaiting.empty() || fNoMorePages; });
      if (fCancel || fWaiting.empty()) return;
      page = std::move(fWaiting.front());
      fWaiting.pop_front();
    }
    // Wakes FinishPage, which is waiting for the queue to empty.
    fChanged.notify_all();
    try {
      ++pageNumber;
      // Pages are numbered from 1 in the order the worker takes them.
      if (fOnRecognising) fOnRecognising(pageNumber);
      page = Prepared(std::move(page));
      // The cancel flag is checked between the slow steps, so a cancel ends the work before the
      // next one.
      if (fCancel) return;
      TOVPageText text = fRecogniser->Recognise(page, &fCancel);
      if (fCancel) return;
      WritePage(page, std::move(text));
    } catch (...) {
      {
        std::lock_guard lock(fLock);
        // The failure is stored for the caller's thread to rethrow; the worker ends, and later
        // pages are not written.
        fWorkerFailure = std::current_exception();
      }
      fChanged.notify_all();
      return;
    }
  }
}

TOVPageImage TOVRecognisingPageWriter::Prepared(TOVPageImage page) {
  // Upright first: the skew search looks for lines that run across the page.
  if (fOrientation) {
    if (const int turns = fOrientation->UprightTurns(page); turns != 0) page = TurnPage(page, turns);
  }
  if (fPreparation.deskew) page = DeskewPage(page);
  return page;
}

void TOVRecognisingPageWriter::WritePage(const TOVPageImage& page, TOVPageText text) {
  // The prepared format is what gets written, so after an odd turn its width and height are
  // swapped.
  fFormat->BeginPage(page.format);
  TOVRowSpan rows;
  rows.bytes = page.pixels;
  rows.stride = page.format.RowBytes();
  rows.rows = static_cast<std::size_t>(page.format.height);
  fFormat->AddRows(rows);
  fFormat->SetPageText(std::move(text));
  fFormat->FinishPage();
}

// Like AddTextRecognitionOnDemand, but the recogniser is constructed here directly rather than
// through the loaded module's entry.
std::unique_ptr<TOVPageWriter> AddTextRecognition(std::unique_ptr<TOVPageWriter> writer, const std::string& languages) {
  return std::make_unique<TOVRecognisingPageWriter>(std::move(writer), std::make_unique<TOVTextRecogniser>(languages));
}
