#include "SaneKeptDevices.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace sanecommon {
namespace {

using Clock = std::chrono::steady_clock;

struct Kept {
  std::unique_ptr<SaneDevice> device;
  Clock::time_point closeAt;
};

struct KeptState {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Kept> devices;
  std::map<std::string, std::string> firstSettings;
  bool closerRunning = false;
};

// Never destroyed: the closer thread may wait on it while the process exits. The devices it
// holds are closed at exit by ExitCloser below.
KeptState& State() {
  static auto* state = new KeptState();
  return *state;
}

// Closes devices whose time is up; runs while any device is kept.
void CloseIdleDevices() {
  KeptState& state = State();
  std::unique_lock lock(state.mutex);
  while (!state.devices.empty()) {
    auto next = state.devices.begin();
    for (auto it = state.devices.begin(); it != state.devices.end(); ++it)
      if (it->second.closeAt < next->second.closeAt) next = it;
    const Clock::time_point when = next->second.closeAt;
    if (Clock::now() < when) {
      state.changed.wait_until(lock, when);
      continue;
    }
    std::unique_ptr<SaneDevice> idle = std::move(next->second.device);
    state.devices.erase(next);
    lock.unlock();
    idle.reset();  // sane_close outside the lock: a session may take another device meanwhile
    lock.lock();
  }
  state.closerRunning = false;
}

// Closes what is still kept when the process ends normally. sane_exit is not called (see
// SaneRuntime.h), but a device left open may hold a lamp on or a network connection.
struct ExitCloser {
  ~ExitCloser() {
    KeptState& state = State();
    std::map<std::string, Kept> devices;
    {
      std::lock_guard lock(state.mutex);
      devices.swap(state.devices);
    }
    devices.clear();
  }
};
ExitCloser exitCloser;

}  // namespace

std::unique_ptr<SaneDevice> TakeDevice(const std::string& name, SANE_Status& status) {
  KeptState& state = State();
  {
    std::lock_guard lock(state.mutex);
    if (auto kept = state.devices.find(name); kept != state.devices.end()) {
      std::unique_ptr<SaneDevice> device = std::move(kept->second.device);
      state.devices.erase(kept);
      state.changed.notify_all();
      status = SANE_STATUS_GOOD;
      return device;
    }
  }
  return SaneDevice::Open(SaneRuntime::Acquire(), name, status);
}

void KeepDevice(std::unique_ptr<SaneDevice> device) {
  if (device == nullptr || device->Abandoned() || device->Scanning()) return;
  KeptState& state = State();
  std::unique_lock lock(state.mutex);
  const std::string name = device->Name();
  if (state.devices.count(name) != 0) {
    lock.unlock();
    return;  // `device` closes as it goes out of scope
  }
  state.devices[name] = Kept{std::move(device), Clock::now() + kKeptFor};
  state.changed.notify_all();
  if (!state.closerRunning) {
    state.closerRunning = true;
    std::thread(&CloseIdleDevices).detach();
  }
}

std::optional<std::string> FirstSettings(const std::string& name) {
  KeptState& state = State();
  std::lock_guard lock(state.mutex);
  const auto found = state.firstSettings.find(name);
  if (found == state.firstSettings.end()) return std::nullopt;
  return found->second;
}

void RecordFirstSettings(const std::string& name, const std::string& settings) {
  KeptState& state = State();
  std::lock_guard lock(state.mutex);
  state.firstSettings.emplace(name, settings);
}

std::size_t KeptDeviceCount() {
  KeptState& state = State();
  std::lock_guard lock(state.mutex);
  return state.devices.size();
}

}  // namespace sanecommon
