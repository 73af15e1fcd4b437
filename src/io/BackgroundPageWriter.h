// A page writer whose rows are encoded on a thread of its own: AddRows copies the rows and
// returns, so a format that compresses on the caller's thread (PDF's JPEG pages) works while
// the next rows are being read from the device. Everything reaches the format in the order
// given. BeginPage and AbandonPage wait until the worker is idle and run on the caller's
// thread, so their refusals come at once; FinishPage and Close wait until the worker has done
// everything before them, so a page still counts as written only once FinishPage returns. A
// failure on the worker is raised by the next call. Destroyed without Close, the writer drops
// what is still queued and abandons the file, as any page writer does.
#pragma once

#include "io/PageWriter.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TBackgroundPageWriter final : public TOVPageWriter {
 public:
  explicit TBackgroundPageWriter(std::unique_ptr<TOVPageWriter> format);
  ~TBackgroundPageWriter() override;
  TBackgroundPageWriter(const TBackgroundPageWriter&) = delete;
  TBackgroundPageWriter& operator=(const TBackgroundPageWriter&) = delete;

  void BeginPage(const TOVPageFormat& page) override;
  void AddRows(const TOVRowSpan& rows) override;
  void SetDensity(double dpiX, double dpiY) override;
  void FinishPage() override;
  void Close() override;
  int PagesWritten() const override { return fPages; }
  bool TakesPageText() const override { return fTakesPageText; }
  void SetPageText(TOVPageText text) override;
  bool CanAbandonPage() const override { return fCanAbandon; }
  // Leaves the page out, also after a failure of its rows on the worker.
  void AbandonPage() override;

 private:
  using TTask = std::function<void(TOVPageWriter&)>;
  void Work();
  void Post(TTask task, std::size_t bytes = 0);
  // Until the worker has run every task posted; the worker's failure is raised when `raise`.
  void WaitIdle(bool raise = true);

  std::unique_ptr<TOVPageWriter> fFormat;
  const bool fTakesPageText;
  const bool fCanAbandon;
  std::size_t fRowBytes = 0;  // of the page under way
  int fPages = 0;

  std::mutex fLock;
  std::condition_variable fChanged;
  std::deque<std::pair<TTask, std::size_t>> fTasks;
  std::size_t fQueuedBytes = 0;
  bool fBusy = false;  // the worker runs a task
  bool fStop = false;
  std::exception_ptr fFailure;
  std::thread fWorker;
};
