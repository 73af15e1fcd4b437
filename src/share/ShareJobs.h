// Scan jobs of the server. A job is filled by the engine thread (pages as encoded documents,
// then its end) and read by the clients' threads (the next page, its state). Each device
// holds at most one job that is not over: the device is busy from the job's creation until
// its scan has ended and every page was fetched, it was cancelled, or its client stopped
// asking for longer than the timeout.
#pragma once

#include "share/PageStream.h"
#include "share/ScanRequest.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class TJobState { Processing, Completed, Canceled, Aborted };
const char* JobStateName(TJobState state);

struct TJobInfo {
  std::string id;
  TJobState state = TJobState::Processing;
  std::string reason;  // for Aborted: what went wrong
  int imagesCompleted = 0;  // scanned
  int imagesFetched = 0;
  int ageSeconds = 0;
  bool feeder = false;  // scans from the feeder
};

// The size of a page as encoded, for the job's image information.
struct TPageGeometry {
  int width = 0, height = 0;  // pixels
  int bytesPerLine = 0;
};

class TShareJob {
 public:
  TShareJob(std::string id, TScanRequest request);

  const std::string& Id() const { return fId; }
  const TScanRequest& Request() const { return fRequest; }

  // ---- the engine thread
  bool CancelRequested() const;
  // A new page, offered to the clients at once; its bytes follow as they are encoded.
  std::shared_ptr<TPageStream> BeginPage(const TPageGeometry& geometry);
  // The page begun last was encoded whole (and finished).
  void PageScanned();
  // The scan ended; `error` empty when it ended well (a feeder that ran out ends well).
  void FinishScan(const std::string& error);

  // ---- the clients' threads
  enum class TNext { Page, NoMorePages, Failed, Canceled, NotYet };
  // Waits up to `wait` for the next page to begin; `page` is set for Page, `error` for Failed.
  TNext TakeNextPage(std::chrono::milliseconds wait, std::shared_ptr<TPageStream>& page, std::string& error);
  void Cancel();
  // Over: cancelled, failed, or scanned with every page fetched. The device is free again.
  bool Over() const;
  bool IdleLongerThan(std::chrono::seconds timeout) const;
  TJobInfo Info() const;
  // The page a client took last, else the one begun last; nothing before the first page.
  std::optional<TPageGeometry> ImageInfo() const;

 private:
  bool OverLocked() const;

  const std::string fId;
  const TScanRequest fRequest;
  const std::chrono::steady_clock::time_point fCreated = std::chrono::steady_clock::now();
  mutable std::mutex fMutex;
  std::condition_variable fChanged;
  std::deque<std::shared_ptr<TPageStream>> fPages;  // begun, not yet taken by a client
  std::shared_ptr<TPageStream> fOpenPage;            // being encoded
  std::deque<TPageGeometry> fGeometries;             // of the pages in fPages, in order
  std::optional<TPageGeometry> fLastBegun, fLastTaken;
  TJobState fState = TJobState::Processing;
  bool fScanEnded = false;
  bool fCancelled = false;
  std::string fError;
  int fScanned = 0, fFetched = 0;
  int fWaiting = 0;  // clients waiting for a page are not idle
  std::chrono::steady_clock::time_point fLastAsked = fCreated;
};

// The jobs of one device: the current one and the last few that are over.
class TDeviceJobs {
 public:
  // A new job, or nullptr while the device has one that is not over.
  std::shared_ptr<TShareJob> Start(const TScanRequest& request);
  std::shared_ptr<TShareJob> Find(const std::string& id) const;
  bool Busy() const;
  // Cancels the current job when its client stopped asking for longer than `timeout`.
  void ExpireIdle(std::chrono::seconds timeout);
  std::vector<TJobInfo> Infos() const;

 private:
  static constexpr std::size_t kKeptJobs = 8;
  mutable std::mutex fMutex;
  std::shared_ptr<TShareJob> fCurrent;
  std::deque<std::shared_ptr<TShareJob>> fPast;
};

// A random identifier for a job's path: 32 hexadecimal digits, not to be guessed by another client.
std::string NewJobId();
