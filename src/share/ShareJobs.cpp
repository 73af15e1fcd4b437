/*
 * Keeps a scan job's pages and state between two sides: the engine thread begins and finishes
 * pages and ends the scan, while the clients' threads take pages, cancel and query. Every member
 * reads or writes under the job's mutex, and each change notifies fChanged so that a client
 * blocked in TakeNextPage wakes. A job is over once its state leaves Processing. FinishScan or
 * TakeNextPage set Completed, FinishScan sets Aborted or Canceled, and Cancel sets Canceled itself
 * only once the scan has ended. TDeviceJobs lets a device start a new job only when the current
 * one is over, and keeps a short history of past ones.
 */
#include "share/ShareJobs.h"

#include <random>

const char* JobStateName(TJobState state) {
  switch (state) {
    case TJobState::Completed:
      return "Completed";
    case TJobState::Canceled:
      return "Canceled";
    case TJobState::Aborted:
      return "Aborted";
    // Processing is the only state that reaches the default.
    default:
      return "Processing";
  }
}

// Each of four 32-bit draws yields eight hex digits, lowest nibble first, so an id has 32 digits.
// The mutex serialises use of the shared random_device.
std::string NewJobId() {
  static std::mutex mutex;
  static std::random_device device;
  const std::lock_guard lock(mutex);
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t value = device();
    for (int j = 0; j < 8; ++j, value >>= 4) id += kHex[value & 0xF];
  }
  return id;
}

TShareJob::TShareJob(std::string id, TScanRequest request) : fId(std::move(id)), fRequest(std::move(request)) {}

bool TShareJob::CancelRequested() const {
  const std::lock_guard lock(fMutex);
  return fCancelled;
}

std::shared_ptr<TPageStream> TShareJob::BeginPage(const TPageGeometry& geometry) {
  const std::lock_guard lock(fMutex);
  fOpenPage = std::make_shared<TPageStream>();
  fLastBegun = geometry;
  // After a cancel the page is still created and returned, so the engine has a stream to write to.
  // It is broken off and never queued for a client.
  if (fCancelled) fOpenPage->BreakOff();
  else {
    fPages.push_back(fOpenPage);
    fGeometries.push_back(geometry);
  }
  fChanged.notify_all();
  return fOpenPage;
}

void TShareJob::PageScanned() {
  const std::lock_guard lock(fMutex);
  ++fScanned;
  // fOpenPage shares its stream with any client that already took the page, so finishing it here
  // reaches that client too.
  if (fOpenPage) fOpenPage->Finish();
  fOpenPage.reset();
  fChanged.notify_all();
}

void TShareJob::FinishScan(const std::string& error) {
  const std::lock_guard lock(fMutex);
  fScanEnded = true;
  // A page whose encoding did not end is cut off: its client must not take it for whole.
  if (fOpenPage) {
    fOpenPage->BreakOff();
    if (!fPages.empty() && fPages.back() == fOpenPage) {
      fPages.pop_back();
      fGeometries.pop_back();
    }
  }
  fOpenPage.reset();
  // The order of checks matters: a cancel wins over an error, and an error with no page scanned
  // aborts the job. Otherwise the job completes now only if no page is waiting; if one is,
  // TakeNextPage completes the job when it takes the last page. Example: an error after 2 scanned
  // pages, one still queued, leaves the job Processing until that page is fetched.
  if (fCancelled) fState = TJobState::Canceled;
  else if (!error.empty() && fScanned == 0) {
    fState = TJobState::Aborted;
    fError = error;
  }
  // A failure after some pages ends the batch with those pages.
  else if (fPages.empty()) fState = TJobState::Completed;
  fChanged.notify_all();
}

TShareJob::TNext TShareJob::TakeNextPage(std::chrono::milliseconds wait, std::shared_ptr<TPageStream>& page,
                                         std::string& error) {
  std::unique_lock lock(fMutex);
  ++fWaiting;
  // The predicate also guards against spurious wake-ups. On a timeout with nothing to report while
  // the scan runs, the answer is NotYet.
  fChanged.wait_for(lock, wait, [&] { return fCancelled || !fPages.empty() || fScanEnded; });
  --fWaiting;
  // Set after the wait, so a client that keeps polling or blocks here never counts as idle.
  fLastAsked = std::chrono::steady_clock::now();
  if (fCancelled) return TNext::Canceled;
  if (!fPages.empty()) {
    page = std::move(fPages.front());
    fPages.pop_front();
    fLastTaken = fGeometries.front();
    fGeometries.pop_front();
    ++fFetched;
    // Taking the last page of a scan that has ended frees the device.
    if (fScanEnded && fPages.empty() && fState == TJobState::Processing) fState = TJobState::Completed;
    return TNext::Page;
  }
  if (!fScanEnded) return TNext::NotYet;
  if (fState == TJobState::Aborted) {
    error = fError;
    return TNext::Failed;
  }
  return TNext::NoMorePages;
}

void TShareJob::Cancel() {
  const std::lock_guard lock(fMutex);
  // A job that is already over is left as it is.
  if (fState != TJobState::Processing) return;
  fCancelled = true;
  fPages.clear();
  fGeometries.clear();
  if (fOpenPage) fOpenPage->BreakOff();
  // The engine stops at its next progress report; until then the device is not free.
  if (fScanEnded) fState = TJobState::Canceled;
  fChanged.notify_all();
}

// The caller must hold fMutex.
bool TShareJob::OverLocked() const { return fState != TJobState::Processing; }

bool TShareJob::Over() const {
  const std::lock_guard lock(fMutex);
  return OverLocked();
}

bool TShareJob::IdleLongerThan(std::chrono::seconds timeout) const {
  const std::lock_guard lock(fMutex);
  // Idle time is counted from the end of the client's last TakeNextPage, or from the job's
  // creation if the client never asked.
  return fWaiting == 0 && std::chrono::steady_clock::now() - fLastAsked > timeout;
}

TJobInfo TShareJob::Info() const {
  const std::lock_guard lock(fMutex);
  TJobInfo info;
  info.id = fId;
  info.state = fState;
  info.reason = fError;
  info.imagesCompleted = fScanned;
  info.imagesFetched = fFetched;
  info.feeder = fRequest.feeder;
  info.ageSeconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - fCreated).count());
  return info;
}

std::optional<TPageGeometry> TShareJob::ImageInfo() const {
  const std::lock_guard lock(fMutex);
  // The optional's presence picks the geometry of the page taken last, when there is one.
  return fLastTaken ? fLastTaken : fLastBegun;
}

std::shared_ptr<TShareJob> TDeviceJobs::Start(const TScanRequest& request) {
  const std::lock_guard lock(fMutex);
  if (fCurrent) {
    // Refused while the current job still runs. An ended job moves to the front of the history,
    // which keeps the eight newest.
    if (!fCurrent->Over()) return nullptr;
    fPast.push_front(fCurrent);
    if (fPast.size() > kKeptJobs) fPast.pop_back();
  }
  fCurrent = std::make_shared<TShareJob>(NewJobId(), request);
  return fCurrent;
}

std::shared_ptr<TShareJob> TDeviceJobs::Find(const std::string& id) const {
  const std::lock_guard lock(fMutex);
  if (fCurrent && fCurrent->Id() == id) return fCurrent;
  for (const auto& job : fPast)
    if (job->Id() == id) return job;
  return nullptr;
}

bool TDeviceJobs::Busy() const {
  const std::lock_guard lock(fMutex);
  return fCurrent && !fCurrent->Over();
}

void TDeviceJobs::ExpireIdle(std::chrono::seconds timeout) {
  std::shared_ptr<TShareJob> current;
  {
    const std::lock_guard lock(fMutex);
    current = fCurrent;
  }
  // The current job is copied out first, so its own mutex is taken without the list's mutex held.
  if (current && !current->Over() && current->IdleLongerThan(timeout)) current->Cancel();
}

std::vector<TJobInfo> TDeviceJobs::Infos() const {
  const std::lock_guard lock(fMutex);
  std::vector<TJobInfo> infos;
  // The current job comes first, then the past jobs, newest first.
  if (fCurrent) infos.push_back(fCurrent->Info());
  for (const auto& job : fPast) infos.push_back(job->Info());
  return infos;
}
