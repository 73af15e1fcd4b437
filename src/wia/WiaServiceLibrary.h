// Finding and loading the WIA device service library and creating its device manager.
#pragma once

#include "platform/Module.h"
#include "wia/interface/Wia.h"

#include <string>

// The path named by SCANBENCH_WIA_SERVICE when set, else libwiaservice.so in the folder of our
// own libraries.
std::string WiaServiceLibraryPath();

// Loads the library at `path` into `module` and asks it for a device manager; an empty pointer
// (and an unloaded module) when the library or its entry point is missing or the call fails.
wia::WiaPtr<wia::IWiaDevMgr> CreateWiaDeviceManager(const std::string& path, platform::Module& module);
