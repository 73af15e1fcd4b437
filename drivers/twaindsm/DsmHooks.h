// What the manager offers beyond the protocol: the folder it walks for sources (tests point
// it at a folder of their own) and the number of the wake-up message it posts to the
// application's window when a source has something to report.
#pragma once

#include "platform/MessageQueue.h"
#include "twain/protocol/TwainProtocol.h"

// Exported by libtwaindsm.so. A null or empty folder restores the default: the folder named
// by SCANBENCH_TWAIN_SOURCES when set (how child processes are pointed at a folder), else
// `twain/` beside the manager library. Takes effect at the next MSG_OPENDSM.
extern "C" void TwainDsm_SetSourceFolder(const char* folder);
using TwainDsmSetSourceFolderProc = void (*)(const char* folder);
inline constexpr const char* kTwainDsmSetSourceFolderName = "TwainDsm_SetSourceFolder";

// How the listings of the next MSG_OPENDSM calls search for devices that source libraries must
// search for (see SourceListing.h): kTwainDsSearchIfUnknown (the default) or kTwainDsSearchNever
// stay in force; kTwainDsSearchFresh applies to the next listing only. Any thread.
extern "C" void TwainDsm_SetDeviceSearch(TW_UINT32 search);
using TwainDsmSetDeviceSearchProc = void (*)(TW_UINT32 search);
inline constexpr const char* kTwainDsmSetDeviceSearchName = "TwainDsm_SetDeviceSearch";

// Starts a new device search of every source library under the source folder on a thread of
// the manager and returns at once. `done(context)` runs on that thread when every library has
// searched; a listing made after that (any search mode) holds what the search found. `done` is
// called exactly once, also when a library fails; it must not call into the manager from that
// thread while the application's thread may be inside it (post a message instead).
using TwainDsmSearchDoneProc = void (*)(void* context);
extern "C" void TwainDsm_SearchDevicesInBackground(TwainDsmSearchDoneProc done, void* context);
using TwainDsmSearchDevicesInBackgroundProc = void (*)(TwainDsmSearchDoneProc done, void* context);
inline constexpr const char* kTwainDsmSearchDevicesInBackgroundName = "TwainDsm_SearchDevicesInBackground";

// Posted once per source notification with wParam = the source's Id. Handing it back through
// DAT_EVENT/MSG_PROCESSEVENT yields the notification.
inline constexpr platform::UINT kTwainDsmWakeUpMessage = platform::WM_USER + 0x2D5;
