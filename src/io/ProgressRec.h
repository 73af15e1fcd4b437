// The progress and abort contract between an operation's owner and the code doing the work.
// The owner fills the handler, the sender and the abort flag; the counters belong to the worker.
#pragma once

#include "framework/Events.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The abort flag is written by any thread (the application, a worker that fails) and read by
// the worker after each unit of work without a lock, so it is atomic.
using TAbortFlag = std::atomic<bool>;

struct TProgressRec {
  TOVProgressEvent fOnProgress;
  TObject* Sender = nullptr;  // the component (or the view) that reports
  std::int32_t val = 0;
  std::int32_t tot = 0;
  double per1 = 0.0;
  double per2 = 0.0;
  TAbortFlag* Aborting = nullptr;

  bool IsAborting() const { return Aborting != nullptr && Aborting->load(std::memory_order_relaxed); }
  void Abort() {
    if (Aborting != nullptr) Aborting->store(true, std::memory_order_relaxed);
  }
  // Calls the handler only when `per` differs from the last value reported through this
  // record: a reader filling a letter page row by row would otherwise post some 3,300
  // messages to a view for 100 distinct values.
  void Report(int per) {
    if (per != lastReported) ReportAlways(per);
  }
  // For work that must reach the handler after every unit whatever the percentage: the TWAIN
  // engine gives the user a chance to abort after every strip of a page of unknown length.
  void ReportAlways(int per) {
    lastReported = per;
    if (fOnProgress) fOnProgress(Sender, per);
  }
  int lastReported = -1;
};
using PProgressRec = TProgressRec*;
