// The names a device list shows: each device's own name, followed by its interface where a
// device of another interface carries the same name (one scanner reached through TWAIN and
// through WIA), so that a user can tell the entries apart.
#pragma once

#include "io/AcquireSource.h"

#include <string>
#include <vector>

// "TWAIN", "WIA", "camera card"; empty for no interface.
std::string AcquireApiLabel(TOVAcquireApi api);

// One name per source, in the same order; names compare case-insensitively.
std::vector<std::string> DistinctSourceNames(const std::vector<TOVAcquireSource>& sources);
