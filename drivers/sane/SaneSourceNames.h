// The names under which the SANE source lists SANE's devices to TWAIN applications: "Vendor
// Model", cut to what a TWAIN identity holds, devices that would share a name told apart by a
// number. Programs that know a device by SANE's name ("test:0") find its TWAIN source by the
// same rule.
#pragma once

#include "SaneRuntime.h"

#include <string>
#include <vector>

namespace sanecommon {

// The source that stands for the whole library under a manager that sees one source per file;
// no device is given this name.
inline constexpr const char* kSaneChooserSourceName = "SANE";

// One name per device, in the order of `devices`.
std::vector<std::string> TwainSourceNames(const std::vector<SaneDeviceInfo>& devices);

}  // namespace sanecommon
