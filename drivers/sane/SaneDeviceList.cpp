#include "SaneDeviceList.h"

#include "SaneCallThread.h"
#include "SaneKeptDevices.h"
#include "SanePatience.h"

#include <sane/sane.h>

#include <algorithm>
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
  std::vector<SaneDeviceInfo> opened;  // by name, in the order they opened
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

bool Holds(const std::vector<SaneDeviceInfo>& devices, const std::string& name) {
  return std::any_of(devices.begin(), devices.end(), [&](const SaneDeviceInfo& d) { return d.name == name; });
}

// The searched devices, then those opened by name that no search found; the caller holds the lock.
std::vector<SaneDeviceInfo> Listed(const SearchState& state) {
  std::vector<SaneDeviceInfo> devices = state.known.value_or(std::vector<SaneDeviceInfo>{});
  for (const auto& device : state.opened)
    if (!Holds(devices, device.name)) devices.push_back(device);
  return devices;
}

// Runs a search unless one is running, then waits for whichever ends; the caller holds `lock`.
std::vector<SaneDeviceInfo> SearchOnce(SearchState& state, std::unique_lock<std::mutex>& lock) {
  if (state.searching) {
    const unsigned long running = state.completed;
    state.ended.wait(lock, [&] { return state.completed != running; });
    return Listed(state);
  }
  auto runtime = SaneRuntime::Acquire();
  if (runtime == nullptr) return {};
  state.searching = true;
  lock.unlock();
  // A search that did not end in time keeps what an earlier one found.
  std::optional<std::vector<SaneDeviceInfo>> found = SearchNow(runtime);
  lock.lock();
  if (found) state.known = std::move(*found);
  else if (!state.known) state.known.emplace();
  state.searching = false;
  ++state.completed;
  state.ended.notify_all();
  return Listed(state);
}

}  // namespace

std::vector<SaneDeviceInfo> ListDevices(DeviceSearch search) {
  SearchState& state = State();
  std::unique_lock lock(state.mutex);
  if (search == DeviceSearch::Never || (search == DeviceSearch::IfUnknown && state.known))
    return Listed(state);
  return SearchOnce(state, lock);
}

std::optional<std::vector<SaneDeviceInfo>> KnownDevices() {
  SearchState& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.known && state.opened.empty()) return std::nullopt;
  return Listed(state);
}

bool IsDeviceName(const std::string& name) {
  const auto colon = name.find(':');
  return colon != std::string::npos && colon > 0;
}

void AddOpenedDevice(const std::string& name) {
  if (!IsDeviceName(name)) return;
  SearchState& state = State();
  std::lock_guard lock(state.mutex);
  if (!Holds(state.opened, name)) state.opened.push_back(SaneDeviceInfo{name, "", "", ""});
}

bool OpenDeviceByName(const std::string& name, SANE_Status& status) {
  if (!IsDeviceName(name)) {
    status = SANE_STATUS_INVAL;
    return false;
  }
  std::unique_ptr<SaneDevice> device = TakeDevice(name, status);
  if (device == nullptr) return false;
  KeepDevice(std::move(device));
  AddOpenedDevice(name);
  return true;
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
