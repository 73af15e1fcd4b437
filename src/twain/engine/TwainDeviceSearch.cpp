#include "twain/engine/TwainDeviceSearch.h"

#include "platform/FileSystem.h"
#include "platform/Module.h"
#include "twain/engine/TwainSession.h"

#include <memory>
#include <mutex>

namespace {

// The hooks of our manager (its DsmHooks.h); the engine does not include the driver's headers.
using SetDeviceSearchProc = void (*)(std::uint32_t search);
using SearchDoneProc = void (*)(void* context);
using SearchInBackgroundProc = void (*)(SearchDoneProc done, void* context);
constexpr const char* kSetDeviceSearchName = "TwainDsm_SetDeviceSearch";
constexpr const char* kSearchInBackgroundName = "TwainDsm_SearchDevicesInBackground";

// The manager the engine's sessions load (the same file, so the loader hands back the same
// library), held for the rest of the process: the search mode lives in it and must outlive
// the sessions that unload it, and a search thread runs its code.
const platform::Module* Manager() {
  static std::once_flag once;
  static platform::Module* manager = nullptr;
  std::call_once(once, [] {
    for (const std::string& candidate : OVTW_ManagerCandidates()) {
      if (candidate.find('/') != std::string::npos && !platform::FileExists(candidate)) continue;
      std::string error;
      auto loaded = platform::Module::TryLoad(candidate, error);
      if (!loaded || loaded.Symbol("DSM_Entry") == nullptr) continue;
      manager = new platform::Module(std::move(loaded));
      break;
    }
  });
  return manager;
}

void RunDone(void* context) {
  std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(context));
  if (*done) (*done)();
}

}  // namespace

bool OVTW_SetDeviceSearch(TOVDeviceSearch search) {
  const platform::Module* manager = Manager();
  auto set = manager != nullptr ? manager->Entry<SetDeviceSearchProc>(kSetDeviceSearchName) : nullptr;
  if (set == nullptr) return false;
  set(static_cast<std::uint32_t>(search));
  return true;
}

bool OVTW_SearchDevicesInBackground(std::function<void()> done) {
  const platform::Module* manager = Manager();
  auto start = manager != nullptr ? manager->Entry<SearchInBackgroundProc>(kSearchInBackgroundName) : nullptr;
  if (start == nullptr) return false;
  start(&RunDone, new std::function<void()>(std::move(done)));
  return true;
}
