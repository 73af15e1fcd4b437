// How the engine reaches the WIA device service: a shared library with one C entry point that
// creates the device manager. The engine looks for it next to its own libraries (the build's or
// install's lib/), unless the environment variable names another path.
#pragma once

#include "wia/interface/WiaInterfaces.h"

#include <cstdint>

namespace wia {

inline constexpr char kWiaServiceLibraryName[] = "libwiaservice.so";
inline constexpr char kWiaServiceEntryPoint[] = "WiaService_CreateDeviceManager";
inline constexpr char kWiaServicePathVariable[] = "SCANBENCH_WIA_SERVICE";

// Stores a new device manager (one reference) in *manager and returns S_OK, or returns an error
// and stores nullptr.
using WiaServiceCreateDeviceManagerFn = std::int32_t (*)(IWiaDevMgr** manager);

}  // namespace wia

extern "C" std::int32_t WiaService_CreateDeviceManager(wia::IWiaDevMgr** manager);
