#include "io/BackgroundPageWriter.h"

#include "io/PageText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Rows queued for the worker at most: a few strips, so memory stays small whatever the page.
constexpr std::size_t kQueuedBytesLimit = std::size_t{8} << 20;

}  // namespace

TBackgroundPageWriter::TBackgroundPageWriter(std::unique_ptr<TOVPageWriter> format)
    : fFormat(std::move(format)),
      fTakesPageText(fFormat->TakesPageText()),
      fCanAbandon(fFormat->CanAbandonPage()),
      fWorker([this] { Work(); }) {}

TBackgroundPageWriter::~TBackgroundPageWriter() {
  {
    const std::lock_guard lock(fLock);
    fStop = true;
    fTasks.clear();
  }
  fChanged.notify_all();
  fWorker.join();
}

void TBackgroundPageWriter::Work() {
  for (;;) {
    std::unique_lock lock(fLock);
    fChanged.wait(lock, [this] { return fStop || !fTasks.empty(); });
    if (fStop) return;
    auto [task, bytes] = std::move(fTasks.front());
    fTasks.pop_front();
    fBusy = true;
    const bool failed = fFailure != nullptr;
    lock.unlock();
    std::exception_ptr failure;
    // After a failure the rest of the page is not given to the format; the caller learns of
    // the failure with its next call.
    if (!failed) {
      try {
        task(*fFormat);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    task = nullptr;
    lock.lock();
    if (failure && !fFailure) fFailure = failure;
    fQueuedBytes -= bytes;
    fBusy = false;
    lock.unlock();
    fChanged.notify_all();
  }
}

void TBackgroundPageWriter::Post(TTask task, std::size_t bytes) {
  std::unique_lock lock(fLock);
  if (fFailure) std::rethrow_exception(fFailure);
  // Waits while the worker is well behind, so the queue stays small.
  fChanged.wait(lock, [&] { return fQueuedBytes == 0 || fQueuedBytes + bytes <= kQueuedBytesLimit || fFailure; });
  if (fFailure) std::rethrow_exception(fFailure);
  fTasks.emplace_back(std::move(task), bytes);
  fQueuedBytes += bytes;
  lock.unlock();
  fChanged.notify_all();
}

void TBackgroundPageWriter::WaitIdle(bool raise) {
  std::unique_lock lock(fLock);
  fChanged.wait(lock, [this] { return fTasks.empty() && !fBusy; });
  if (raise && fFailure) std::rethrow_exception(fFailure);
}

void TBackgroundPageWriter::BeginPage(const TOVPageFormat& page) {
  WaitIdle();
  fFormat->BeginPage(page);
  fRowBytes = page.RowBytes();
}

void TBackgroundPageWriter::AddRows(const TOVRowSpan& rows) {
  if (rows.rows == 0) return;
  // The caller's rows are gone when it returns: the worker gets a copy, rows packed. Rows the
  // format would refuse (shorter than the page's) are handed on as they are, for it to say so.
  const std::size_t rowBytes = fRowBytes > 0 && rows.stride >= fRowBytes ? fRowBytes : rows.stride;
  const std::size_t count = rows.rows;
  auto copy = std::make_shared<std::vector<std::uint8_t>>();
  if (rowBytes == rows.stride) {
    copy->assign(rows.bytes.begin(), rows.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(rows.bytes.size(), rowBytes * count)));
  } else {
    copy->resize(rowBytes * count);
    for (std::size_t r = 0; r < count; ++r) std::memcpy(copy->data() + r * rowBytes, rows.Row(r), rowBytes);
  }
  Post([copy, rowBytes, count](TOVPageWriter& format) { format.AddRows({*copy, rowBytes, count}); }, copy->size());
}

void TBackgroundPageWriter::SetDensity(double dpiX, double dpiY) {
  Post([dpiX, dpiY](TOVPageWriter& format) { format.SetDensity(dpiX, dpiY); });
}

void TBackgroundPageWriter::SetPageText(TOVPageText text) {
  auto words = std::make_shared<TOVPageText>(std::move(text));
  Post([words](TOVPageWriter& format) { format.SetPageText(std::move(*words)); });
}

void TBackgroundPageWriter::FinishPage() {
  Post([](TOVPageWriter& format) { format.FinishPage(); });
  WaitIdle();
  ++fPages;
}

void TBackgroundPageWriter::AbandonPage() {
  WaitIdle(false);
  {
    const std::lock_guard lock(fLock);
    fFailure = nullptr;
  }
  fFormat->AbandonPage();
}

void TBackgroundPageWriter::Close() {
  WaitIdle();
  fFormat->Close();
}
