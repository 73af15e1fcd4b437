// How a source library tells our manager about more than one device. A manager asks every
// `.ds` file with DG_CONTROL/DAT_IDENTITY/MSG_GET, which names one source; a library that holds
// several devices also exports this function, and our manager then offers each device it lists
// as a source of its own. Foreign managers never look for it, so nothing depends on it.
#pragma once

#include "twain/protocol/TwainProtocol.h"

// How a library whose devices must be searched for (a search may take seconds) answers a
// listing: with the devices an earlier search of this process found, searching only when none
// ran yet (the default); with those only, never searching (for a caller that must not wait); or
// after a new search.
enum : TW_UINT32 { kTwainDsSearchIfUnknown = 0, kTwainDsSearchNever = 1, kTwainDsSearchFresh = 2 };

// Writes the identities of the library's devices, at most `capacity`, into `identities` (Id
// left 0, ProductName unique within the library) and returns how many devices there are, which
// may be more than `capacity`. `app` is the application the manager asks for; `search` one of
// the values above. May be called from any thread; a search blocks only its caller.
extern "C" TW_UINT32 TwainDs_ListDevices(const TW_IDENTITY* app, TW_IDENTITY* identities, TW_UINT32 capacity,
                                         TW_UINT32 search);
using TwainDsListDevicesProc = TW_UINT32 (*)(const TW_IDENTITY* app, TW_IDENTITY* identities, TW_UINT32 capacity,
                                             TW_UINT32 search);
inline constexpr const char* kTwainDsListDevicesName = "TwainDs_ListDevices";
