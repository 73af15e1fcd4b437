#include "SaneWindows.h"

#include "platform/Module.h"

#include <cstdio>
#include <mutex>

namespace sanesource {
namespace {

// Loaded once and kept for the process: Qt objects of its windows may outlive a session
// (deferred deletes), so the module must never be unloaded while the process runs.
SaneWindowsEntryProc WindowsEntry() {
  static std::once_flag once;
  static platform::Module module;
  static SaneWindowsEntryProc entry = nullptr;
  std::call_once(once, [] {
    std::string error;
    const std::string path =
        platform::BesideLibraryHolding(reinterpret_cast<const void*>(&SaneWindowsIfGuiRuns), kSaneWindowsFileName);
    module = platform::Module::TryLoad(path, error);
    if (module) entry = module.Entry<SaneWindowsEntryProc>(kSaneWindowsEntryName);
    // The source still scans without its windows, but the user should learn why none shows.
    if (entry == nullptr)
      std::fprintf(stderr, "SANE source: no dialog or progress window: %s\n",
                   error.empty() ? "the windows' module has no entry" : error.c_str());
  });
  return entry;
}

}  // namespace

const SaneWindows* SaneWindowsIfGuiRuns() {
  if (!platform::QtWidgetsLoaded()) return nullptr;
  const SaneWindowsEntryProc entry = WindowsEntry();
  return entry != nullptr ? entry() : nullptr;
}

}  // namespace sanesource
