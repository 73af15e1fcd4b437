// The progress and abort contract between an operation's owner and the code doing the work.
// The owner fills the handler, the sender and the abort flag; the counters belong to the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

class TComponent;

// per is a whole percentage 0..100; 100 means the operation has finished. The sender is the
// component (or the view) that reports. Named apart from the image container's own
// progress event, whose sender is the image.
using TOVIOProgressEvent = std::function<void(TComponent* Sender, int per)>;
using TOVIONotifyEvent = std::function<void(TComponent* Sender)>;

// The abort flag is written by any thread (the application, a worker that fails) and read by
// the worker after each unit of work without a lock, so it is atomic.
using TAbortFlag = std::atomic<bool>;

struct TProgressRec {
  TOVIOProgressEvent fOnProgress;
  TComponent* Sender = nullptr;
  std::int32_t val = 0;
  std::int32_t tot = 0;
  double per1 = 0.0;
  double per2 = 0.0;
  TAbortFlag* Aborting = nullptr;

  bool IsAborting() const { return Aborting != nullptr && Aborting->load(std::memory_order_relaxed); }
  void Abort() {
    if (Aborting != nullptr) Aborting->store(true, std::memory_order_relaxed);
  }
  void Report(int per) {
    if (fOnProgress) fOnProgress(Sender, per);
  }
};
using PProgressRec = TProgressRec*;
