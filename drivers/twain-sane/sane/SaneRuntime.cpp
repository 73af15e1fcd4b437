#include "SaneRuntime.h"

#include <pthread.h>
#include <sane/sane.h>

#include <condition_variable>
#include <mutex>

namespace sanecommon {
namespace {

struct RuntimeSlot {
  std::mutex mutex;
  std::condition_variable exited;
  std::weak_ptr<SaneRuntime> current;
  bool initialised = false;  // true from sane_init until sane_exit has returned
};

RuntimeSlot& Slot() {
  static RuntimeSlot slot;
  return slot;
}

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

}  // namespace

std::shared_ptr<SaneRuntime> SaneRuntime::Acquire() {
  RuntimeSlot& slot = Slot();
  std::unique_lock lock(slot.mutex);
  for (;;) {
    if (auto running = slot.current.lock()) return running;
    // The last holder is on its way to sane_exit: a new init must come after it.
    if (!slot.initialised) break;
    slot.exited.wait(lock);
  }
  LinkThreadUnwinderEarly();
  SANE_Int version = 0;
  if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return nullptr;
  slot.initialised = true;
  std::shared_ptr<SaneRuntime> runtime(new SaneRuntime());
  slot.current = runtime;
  return runtime;
}

SaneRuntime::~SaneRuntime() {
  RuntimeSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  sane_exit();
  slot.initialised = false;
  slot.exited.notify_all();
}

std::vector<SaneDeviceInfo> SaneRuntime::Devices() const {
  std::vector<SaneDeviceInfo> devices;
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr) return devices;
  auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
  for (const SANE_Device** d = list; *d != nullptr; ++d)
    devices.push_back(SaneDeviceInfo{text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
  return devices;
}

}  // namespace sanecommon
