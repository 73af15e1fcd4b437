// Device searches of the manager's source libraries. A library that finds its devices by
// searching (the SANE source: every SANE backend, network ones included) may take seconds per
// search; the program decides when that happens. These reach our own manager through the
// hooks it exports beside DSM_Entry; with another manager they do nothing and return false.
//
// Threads: OVTW_SetDeviceSearch from any thread. OVTW_SearchDevicesInBackground returns at once
// and runs `done` on a worker thread of the manager when the search has ended: hand the news to
// the user-interface thread (a queued call) and list the sources there again.
#pragma once

#include <cstdint>
#include <functional>

enum class TOVDeviceSearch : std::uint32_t {
  IfUnknown = 0,  // the devices a search of this process found; a search when none ran (default)
  Never = 1,      // only what earlier searches found, never a search: a listing that cannot wait
  Fresh = 2,      // a new search at the next listing only (a user's "refresh", a device listing)
};

// How the sources listed by the next sessions with the manager are searched for. Never and
// IfUnknown stay in force until changed; Fresh applies to the next listing only. A parameter
// set keeps its list (TOVTwainParams::ForgetSourceList lists again).
bool OVTW_SetDeviceSearch(TOVDeviceSearch search);

// Starts a new search of every source library on a thread of the manager; `done` runs on that
// thread when it has ended, once (also when a library failed). Sources listed after that, in
// any search mode, include what it found. False, and `done` never runs, when the manager does
// not offer it.
bool OVTW_SearchDevicesInBackground(std::function<void()> done);
