#include "SaneWindows.h"

#include "platform/Module.h"

#include <cstdio>
#include <mutex>

namespace sanesource {
namespace {

// The module is kept for the process once loaded (Qt objects of its windows may outlive a
// session); a module that cannot be loaded is reported once.
SaneWindowsEntryProc WindowsEntry() {
  static std::once_flag once;
  static SaneWindowsEntryProc entry = nullptr;
  std::call_once(once, [] {
    std::string error;
    const std::string path =
        platform::BesideLibraryHolding(reinterpret_cast<const void*>(&SaneWindowsIfGuiRuns), kSaneWindowsFileName);
    if (const platform::Module* module = platform::KeptModule(path, error))
      entry = module->Entry<SaneWindowsEntryProc>(kSaneWindowsEntryName);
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
