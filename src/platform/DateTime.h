// The date and time forms of the engine's log lines. They follow the LC_TIME locale of the
// process (strftime's %x and %X), as a log written for the user should; in the POSIX
// locale, which is in force until a program calls setlocale, 13 December 2026 at 00:41:07
// reads "12/13/26" and "00:41:07". Local time, from a time point so tests can fix it.
#pragma once

#include <chrono>
#include <string>

namespace platform {

std::string ShortDate(std::chrono::system_clock::time_point when);
std::string ShortTime(std::chrono::system_clock::time_point when);

}  // namespace platform
