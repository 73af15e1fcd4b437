#include "ocr/RecognisingPageWriter.h"

#include "framework/OVException.h"
#include "ocr/PageDeskew.h"

#include <cstring>

TOVRecognisingPageWriter::TOVRecognisingPageWriter(std::unique_ptr<TOVPageWriter> format,
                                                   std::unique_ptr<TOVTextRecogniser> recogniser,
                                                   TOnRecognising onRecognising, bool deskew)
    : fFormat(std::move(format)),
      fRecogniser(std::move(recogniser)),
      fOnRecognising(std::move(onRecognising)),
      fDeskew(deskew) {
  if (!fFormat || !fRecogniser) throw EOVException("Cannot write a searchable file without a writer and a recogniser");
  if (!fFormat->TakesPageText()) throw EOVException("Text recognition needs a file format with a text layer (PDF)");
  fWorker = std::thread([this] { Work(); });
}

TOVRecognisingPageWriter::~TOVRecognisingPageWriter() {
  {
    std::lock_guard lock(fLock);
    fCancel = true;
    fNoMorePages = true;
    fWaiting.clear();
  }
  fChanged.notify_all();
  if (fWorker.joinable()) fWorker.join();
  // The format's writer goes without Close: the file is abandoned.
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
  if (rows.stride < rowBytes || rows.bytes.size() < (rows.rows - 1) * rows.stride + rowBytes) Fail("short rows");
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
  if (fPage.format.height == 0) fPage.format.height = fRows;
  if (fRows == 0 || fRows != fPage.format.height) Fail("the page lacks rows");
  fInPage = false;
  {
    std::unique_lock lock(fLock);
    // The bound: the caller waits while a finished page is still waiting for the worker.
    fChanged.wait(lock, [this] { return fWaiting.empty() || fWorkerFailure; });
    if (fWorkerFailure) std::rethrow_exception(fWorkerFailure);
    fWaiting.push_back(std::move(fPage));
  }
  fChanged.notify_all();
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
  fWorker.join();
  RaiseWorkerFailure();
  fFormat->Close();
}

void TOVRecognisingPageWriter::Work() {
  int pageNumber = 0;
  while (true) {
    TOVPageImage page;
    {
      std::unique_lock lock(fLock);
      fChanged.wait(lock, [this] { return !fWaiting.empty() || fNoMorePages; });
      if (fCancel || fWaiting.empty()) return;
      page = std::move(fWaiting.front());
      fWaiting.pop_front();
    }
    fChanged.notify_all();
    try {
      ++pageNumber;
      if (fOnRecognising) fOnRecognising(pageNumber);
      if (fDeskew) page = DeskewPage(page);
      TOVPageText text = fRecogniser->Recognise(page, &fCancel);
      if (fCancel) return;
      WritePage(page, std::move(text));
    } catch (...) {
      {
        std::lock_guard lock(fLock);
        fWorkerFailure = std::current_exception();
      }
      fChanged.notify_all();
      return;
    }
  }
}

void TOVRecognisingPageWriter::WritePage(const TOVPageImage& page, TOVPageText text) {
  fFormat->BeginPage(page.format);
  TOVRowSpan rows;
  rows.bytes = page.pixels;
  rows.stride = page.format.RowBytes();
  rows.rows = static_cast<std::size_t>(page.format.height);
  fFormat->AddRows(rows);
  fFormat->SetPageText(std::move(text));
  fFormat->FinishPage();
}

std::unique_ptr<TOVPageWriter> AddTextRecognition(std::unique_ptr<TOVPageWriter> writer, const std::string& languages) {
  return std::make_unique<TOVRecognisingPageWriter>(std::move(writer), std::make_unique<TOVTextRecogniser>(languages));
}
