#include "io/IOThread.h"

#include "io/OlvarnIO.h"

#include <algorithm>
#include <thread>

namespace {
// The worker record of the calling thread; nullptr on every other thread.
thread_local TOVIOThread* currentThread = nullptr;
}  // namespace

void TOVIOThread::Start(TOlvarnIO& owner, TOVIOMethodTypes shape, std::function<void()> call) {
  auto* thread = new TOVIOThread(owner, shape);  // frees itself at the end of Run
  owner.StartThread(thread, [thread, call = std::move(call)]() mutable { thread->Run(std::move(call)); });
}

void TOVIOThread::Run(std::function<void()> call) {
  fThreadID.store(platform::GetCurrentThreadId());
  currentThread = this;
  try {
    call();
  } catch (...) {
    // A failing call aborts the operation; the thread still ends normally.
    fOwner.SetAborting(true);
  }
  fFinishing.store(true);
  currentThread = nullptr;
  TOlvarnIO& owner = fOwner;
  owner.UnregisterThread(this);  // the owner may be gone as soon as this returns
  delete this;
}

TOVIOThread* TOVIOThread::Current() { return currentThread; }

void TOVIOThread::SuspensionPoint() {
  TOVIOThread* self = currentThread;
  if (self == nullptr || !self->fSuspendRequested.load()) return;
  std::unique_lock lock(self->fSuspendLock);
  self->fSuspended = true;
  self->fResumed.wait(lock, [self] { return !self->fSuspendRequested.load(); });
  self->fSuspended = false;
}

void TOVIOThread::RequestSuspend() {
  std::lock_guard lock(fSuspendLock);
  fSuspendRequested.store(true);
}

void TOVIOThread::Resume() {
  {
    std::lock_guard lock(fSuspendLock);
    fSuspendRequested.store(false);
  }
  fResumed.notify_all();
}

bool TOVIOThread::Suspended() const {
  std::lock_guard lock(fSuspendLock);
  return fSuspended;
}

// ---- the component's side ------------------------------------------------------------------

void TOlvarnIO::StartThread(TOVIOThread* thread, std::function<void()> body) {
  JoinEndedThreads();
  // Under the lock, so that the worker's own unregistering finds its system thread recorded.
  std::lock_guard lock(fAsyncThreadsCS);
  fAsyncThreads.push_back(thread);
  fAsyncThreadsFinished = false;  // reset the finish event
  fRunningThreads.emplace_back(thread, std::thread(std::move(body)));
}

void TOlvarnIO::UnregisterThread(TOVIOThread* thread) {
  std::lock_guard lock(fAsyncThreadsCS);
  std::erase(fAsyncThreads, thread);
  const auto running = std::find_if(fRunningThreads.begin(), fRunningThreads.end(),
                                    [thread](const auto& entry) { return entry.first == thread; });
  if (running != fRunningThreads.end()) {
    fEndedThreads.push_back(std::move(running->second));
    fRunningThreads.erase(running);
  }
  if (fAsyncThreads.empty()) {
    fAsyncThreadsFinished = true;
    fAsyncThreadsFinishEvent.notify_all();
  }
}

bool TOlvarnIO::IsWorkerThread() {
  // A worker answers from its own record without the lock: SuspendThreads holds the lock while
  // it waits for workers to stop, so a worker must never wait for it on the way there.
  if (TOVIOThread* current = TOVIOThread::Current(); current != nullptr) {
    TOVIOThread::SuspensionPoint();
    return &current->Owner() == this;
  }
  const platform::ThreadId self = platform::GetCurrentThreadId();
  std::lock_guard lock(fAsyncThreadsCS);
  for (const TOVIOThread* t : fAsyncThreads)
    if (t->ThreadID() == self) return true;
  return false;
}

int TOlvarnIO::ThreadsCount() {
  std::lock_guard lock(fAsyncThreadsCS);
  return static_cast<int>(fAsyncThreads.size());
}

void TOlvarnIO::WaitThreads(bool Aborts) {
  for (;;) {
    std::unique_lock lock(fAsyncThreadsCS);
    if (Aborts) fAborting.store(true);
    if (fAsyncThreads.empty()) break;
    fAsyncThreadsFinishEvent.wait(lock, [this] { return fAsyncThreadsFinished; });
    fAsyncThreadsFinished = false;  // auto-reset
  }
  JoinEndedThreads();
}

void TOlvarnIO::JoinEndedThreads() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(fAsyncThreadsCS);
    ended.swap(fEndedThreads);
  }
  // An ended worker has nothing left but freeing its record and its thread's clean-up.
  for (std::thread& t : ended) t.join();
}

void TOlvarnIO::SuspendThreads() {
  std::lock_guard lock(fAsyncThreadsCS);
  for (TOVIOThread* t : fAsyncThreads) {
    t->RequestSuspend();
    // Workers stop at their next progress point, which takes no lock before stopping; a
    // worker that ends first never gets there.
    while (!t->Suspended() && !t->Finishing()) std::this_thread::yield();
  }
}

void TOlvarnIO::ResumeThreads() {
  std::lock_guard lock(fAsyncThreadsCS);
  for (TOVIOThread* t : fAsyncThreads) t->Resume();
}

bool TOlvarnIO::RunAsync(TOVIOMethodTypes shape, std::function<void()> call) {
  if (fOVBitmapCreated || !fAsyncMode || IsWorkerThread()) return false;
  TOVIOThread::Start(*this, shape, std::move(call));
  return true;
}
