#include "SaneDeviceList.h"

#include "SaneCallThread.h"
#include "SanePatience.h"

#include <sane/sane.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace sanecommon {
namespace {

struct SearchState {
  std::mutex mutex;
  std::condition_variable ended;
  bool searching = false;
  unsigned long completed = 0;
  std::optional<std::vector<SaneDeviceInfo>> known;
};

// Never destroyed: a background search may still run when the process exits.
SearchState& State() {
  static auto* state = new SearchState();
  return *state;
}

// The devices SANE finds; nullopt when the search did not end within its limit (a backend that
// hangs in its search is left behind on a thread of its own, see SaneCallThread.h).
std::optional<std::vector<SaneDeviceInfo>> SearchNow(const std::shared_ptr<SaneRuntime>& runtime) {
  const auto patience = PatienceFor(SaneCallKind::Search);
  auto backendCalls = runtime->LockBackendCalls(patience);
  if (!backendCalls.owns_lock()) return std::nullopt;
  auto found = std::make_shared<std::vector<SaneDeviceInfo>>();
  SaneCallThread search;
  const bool returned = search.Run(
      [found] {
        const SANE_Device** list = nullptr;
        if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr) return;
        auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        try {
          for (const SANE_Device** d = list; *d != nullptr; ++d)
            found->push_back(
                SaneDeviceInfo{text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
        } catch (...) {
          found->clear();  // out of memory copying names: an empty list
        }
      },
      patience);
  if (!returned) return std::nullopt;
  return std::move(*found);
}

// Runs a search unless one is running, then waits for whichever ends; the caller holds `lock`.
std::vector<SaneDeviceInfo> SearchOnce(SearchState& state, std::unique_lock<std::mutex>& lock) {
  if (state.searching) {
    const unsigned long running = state.completed;
    state.ended.wait(lock, [&] { return state.completed != running; });
    return state.known.value_or(std::vector<SaneDeviceInfo>{});
  }
  auto runtime = SaneRuntime::Acquire();
  if (runtime == nullptr) return {};
  state.searching = true;
  lock.unlock();
  // A search that did not end in time keeps what an earlier one found.
  std::optional<std::vector<SaneDeviceInfo>> found = SearchNow(runtime);
  lock.lock();
  std::vector<SaneDeviceInfo> devices =
      found ? std::move(*found) : state.known.value_or(std::vector<SaneDeviceInfo>{});
  state.searching = false;
  state.known = devices;
  ++state.completed;
  state.ended.notify_all();
  return devices;
}

}  // namespace

std::vector<SaneDeviceInfo> ListDevices(DeviceSearch search) {
  SearchState& state = State();
  std::unique_lock lock(state.mutex);
  if (search == DeviceSearch::Never || (search == DeviceSearch::IfUnknown && state.known))
    return state.known.value_or(std::vector<SaneDeviceInfo>{});
  return SearchOnce(state, lock);
}

std::optional<std::vector<SaneDeviceInfo>> KnownDevices() {
  SearchState& state = State();
  std::lock_guard lock(state.mutex);
  return state.known;
}

void SearchDevicesInBackground(std::function<void(const std::vector<SaneDeviceInfo>&)> done) {
  std::thread([done = std::move(done)] {
    const auto devices = ListDevices(DeviceSearch::Fresh);
    if (done) done(devices);
  }).detach();
}

unsigned long CompletedSearches() {
  SearchState& state = State();
  std::lock_guard lock(state.mutex);
  return state.completed;
}

}  // namespace sanecommon
