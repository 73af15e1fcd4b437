// How a source library tells our manager about more than one device. A manager asks every
// `.ds` file with DG_CONTROL/DAT_IDENTITY/MSG_GET, which names one source; a library that holds
// several devices also exports this function, and our manager then offers each device it lists
// as a source of its own. Foreign managers never look for it, so nothing depends on it.
#pragma once

#include "twain/TwainProtocol.h"

// Writes the identities of the library's devices, at most `capacity`, into `identities` (Id
// left 0, ProductName unique within the library) and returns how many devices there are, which
// may be more than `capacity`. `app` is the application the manager asks for.
extern "C" TW_UINT32 TwainDs_ListDevices(const TW_IDENTITY* app, TW_IDENTITY* identities, TW_UINT32 capacity);
using TwainDsListDevicesProc = TW_UINT32 (*)(const TW_IDENTITY* app, TW_IDENTITY* identities, TW_UINT32 capacity);
inline constexpr const char* kTwainDsListDevicesName = "TwainDs_ListDevices";
