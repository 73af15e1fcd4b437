/*
 * Finds the device service library, preferring a path from an environment variable, then loads it
 * and asks it for a device manager, unloading it again when no manager results.
 */
#include "wia/WiaServiceLibrary.h"

#include "platform/FileSystem.h"

#include <cstdlib>

std::string WiaServiceLibraryPath() {
  // An empty variable counts as unset, so the default folder is used.
  if (const char* path = std::getenv(wia::kWiaServicePathVariable); path != nullptr && *path != '\0') return path;
  return platform::SystemLibraryFolder() + "/" + wia::kWiaServiceLibraryName;
}

wia::WiaPtr<wia::IWiaDevMgr> CreateWiaDeviceManager(const std::string& path, platform::Module& module) {
  std::string error;
  module = platform::Module::TryLoad(path, error);
  wia::WiaPtr<wia::IWiaDevMgr> manager;
  if (!module) return manager;
  const auto create = module.Entry<wia::WiaServiceCreateDeviceManagerFn>(wia::kWiaServiceEntryPoint);
  // A call that succeeds but leaves the pointer empty is treated as a failure too.
  if (create == nullptr || wia::Failed(create(manager.Receive())) || !manager) {
    manager.Reset();
    module.Unload();
  }
  return manager;
}
