// TOVIOThread: one deferred call of the input/output component, run on its own thread.
// The thread registers with its component when created and unregisters as its last act.
#pragma once

#include "platform/MessageQueue.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class TOlvarnIO;

enum TOVIOMethodTypes : std::uint8_t {
  ovLoadSaveFile,
  ovLoadSaveFileFT,
  ovLoadSaveStream,
  ovLoadSaveFileRetInt,
  ovLoadSaveFileRetBool,
  ovLoadSaveFileFTRetBool,
  ovLoadSaveStreamRetInt,
  ovLoadSaveStreamRetBool,
  ovLoadSaveStreamFT,
  ovLoadSaveStreamFTRetBool,
  ovCaptureFromScreen,
  ovLoadSaveIndexRetBool,
  ovImportMetaFileRetBool,
  ovLoadFromURLRetBool,
  ovAcquire,
};

class TOVIOThread {
 public:
  // Registers with `owner` and starts. The call's arguments travel inside `call`.
  static void Start(TOlvarnIO& owner, TOVIOMethodTypes shape, std::function<void()> call);

  platform::ThreadId ThreadID() const { return fThreadID.load(); }
  TOVIOMethodTypes MethodType() const { return fMethodType; }
  TOlvarnIO& Owner() const { return fOwner; }

  // Cooperative suspension: the worker stops at its next progress point.
  void RequestSuspend();
  bool SuspendRequested() const { return fSuspendRequested.load(); }
  void Resume();
  bool Suspended() const;
  bool Finishing() const { return fFinishing.load(); }
  // Called by the component at each progress point of the calling worker.
  static void SuspensionPoint();
  static TOVIOThread* Current();

 private:
  TOVIOThread(TOlvarnIO& owner, TOVIOMethodTypes shape) : fOwner(owner), fMethodType(shape) {}
  void Run(std::function<void()> call);

  TOlvarnIO& fOwner;
  TOVIOMethodTypes fMethodType;
  std::atomic<platform::ThreadId> fThreadID{0};
  // The request is read without the lock at every progress point; the hand-over between a
  // stopping worker and Resume/RequestSuspend happens under it, so that a resume followed at
  // once by a new request is neither lost nor mistaken for a stop.
  std::atomic<bool> fSuspendRequested{false};
  mutable std::mutex fSuspendLock;
  std::condition_variable fResumed;
  bool fSuspended = false;
  std::atomic<bool> fFinishing{false};
};
