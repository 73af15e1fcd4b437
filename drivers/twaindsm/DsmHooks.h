// What the manager offers beyond the protocol: the folder it walks for sources (tests point
// it at a folder of their own) and the number of the wake-up message it posts to the
// application's window when a source has something to report.
#pragma once

#include "platform/MessageQueue.h"

// Exported by libtwaindsm.so. A null or empty folder restores the default: the folder named
// by SCANBENCH_TWAIN_SOURCES when set (how child processes are pointed at a folder), else
// `twain/` beside the manager library. Takes effect at the next MSG_OPENDSM.
extern "C" void TwainDsm_SetSourceFolder(const char* folder);
using TwainDsmSetSourceFolderProc = void (*)(const char* folder);
inline constexpr const char* kTwainDsmSetSourceFolderName = "TwainDsm_SetSourceFolder";

// Posted once per source notification with wParam = the source's Id. Handing it back through
// DAT_EVENT/MSG_PROCESSEVENT yields the notification.
inline constexpr platform::UINT kTwainDsmWakeUpMessage = platform::WM_USER + 0x2D5;
