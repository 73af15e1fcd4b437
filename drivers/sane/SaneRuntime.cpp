#include "SaneRuntime.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sane/sane.h>

#include <mutex>

namespace sanecommon {
namespace {

void* ExitAtOnce(void*) { pthread_exit(nullptr); }

// The C library links its stack unwinder in lazily, with the loader's locks held, the first
// time any thread of the process exits through pthread_exit. Backends end their reader
// threads that way and cancel them asynchronously as the page ends; a reader cancelled while
// it links the unwinder dies holding the loader's locks, and the next thread creation or
// library load in the process waits for ever. One thread exiting here, before any backend
// runs, links the unwinder while nothing can interrupt it.
void LinkThreadUnwinderEarly() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, &ExitAtOnce, nullptr) == 0) pthread_join(thread, nullptr);
  });
}

// The runtime outlives every library that uses it: a source library is unloaded when its
// manager closes and loaded again at the next opening, and must find SANE as it was.
void KeepThisLibraryLoaded() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KeepThisLibraryLoaded), &info) == 0 || info.dli_fname == nullptr) return;
  // The handle is deliberately kept: RTLD_NODELETE already makes the mapping permanent.
  (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

std::shared_ptr<SaneRuntime> SaneRuntime::Acquire() {
  static std::mutex mutex;
  // Never destroyed: threads still inside a backend at exit (an abandoned cancel, a search in
  // the background) must find it, and sane_exit is not called at exit (see the header).
  static auto* running = new std::shared_ptr<SaneRuntime>();
  std::lock_guard lock(mutex);
  if (*running != nullptr) return *running;
  LinkThreadUnwinderEarly();
  SANE_Int version = 0;
  if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return nullptr;
  KeepThisLibraryLoaded();
  running->reset(new SaneRuntime());
  return *running;
}

std::unique_lock<std::timed_mutex> SaneRuntime::LockBackendCalls(std::chrono::milliseconds patience) {
  return std::unique_lock(backendCalls_, patience);
}

}  // namespace sanecommon
