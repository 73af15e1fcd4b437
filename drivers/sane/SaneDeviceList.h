// The devices SANE finds, searched once per process and kept. One search can take seconds
// (every backend enabled, network ones included), so a search runs only when nothing was
// searched yet or a caller asks for a fresh list, never twice at once: a caller that arrives
// while a search runs waits for that search and gets its result.
//
// A device can also be known by name alone: SANE opens "backend:device" even when no search
// finds it (a backend left out of the configuration's list is loaded for that name), so a
// device that opened by its name joins the list after the searched ones, until a search finds it.
//
// Threads: every function may be called from any thread. ListDevices blocks while it searches
// (or waits for a running search); KnownDevices never blocks on a search.
#pragma once

#include "SaneRuntime.h"

#include <sane/sane.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sanecommon {

enum class DeviceSearch {
  IfUnknown,  // the kept list; a search when none ran yet in this process
  Never,      // the kept list, empty when no search ended yet: for callers that must not wait
  Fresh,      // a search now (or the one running), the kept list replaced by its result
};

// The devices per `search`, in SANE's order. Empty when SANE cannot be set up.
std::vector<SaneDeviceInfo> ListDevices(DeviceSearch search);

// What the last search found, then the devices that opened by name; nullopt before the first
// search ended and while no device opened by name.
std::optional<std::vector<SaneDeviceInfo>> KnownDevices();

// Starts a fresh search on a thread of its own and returns at once; `done` runs on that thread
// with the result when the search ends (with the running search's result when one runs).
// `done` must not block for long: the next search waits for it.
void SearchDevicesInBackground(std::function<void(const std::vector<SaneDeviceInfo>&)> done);

// Whether SANE's own name of one device ("backend:device") is what `name` is: the only names a
// device is opened by without a search.
bool IsDeviceName(const std::string& name);

// Records that `name` opened by its name, so later lists hold it (under no vendor or model: SANE
// tells them only in a search). Names that are not device names are ignored.
void AddOpenedDevice(const std::string& name);

// Opens the device SANE calls `name` and, when it opens, records it as above and keeps it open
// for the session that follows (SaneKeptDevices.h), so it is opened once. False, with `status`
// set, when SANE refuses it or `name` is not a device name.
bool OpenDeviceByName(const std::string& name, SANE_Status& status);

// How many searches have ended in this process (tests and callers that want to know whether
// a list came from a new search).
unsigned long CompletedSearches();

}  // namespace sanecommon
