// A SANE device's own options on the command line, as the established command takes them
// (--test-picture Grid, --three-pass=yes, --hand-scanner), and its -A listing of them. The values
// are checked by setting them on the device, in the order given (one option can make the next
// one active), and handed to the SANE source as its settings text, which it applies when each
// session opens.
#pragma once

#include "sane/SaneDevice.h"

#include <optional>
#include <string>
#include <vector>

struct TBackendOption {
  std::string name;  // without the leading "--"
  std::optional<std::string> value;
  // One of the command's own (--mode, --depth, --resolution) in its place among the device's,
  // as the options it makes active need it before them; the device may not have it by this name
  // or value, which is then left to the negotiation rather than an error.
  bool standard = false;
};

// Whether any option is the device's own rather than one of the command's.
bool HasDeviceOptions(const std::vector<TBackendOption>& options);

struct TBackendSettings {
  std::string settingsText;  // the SANE source's settings text with the options' values
  std::string error;         // names the option and the reason when not empty
};

TBackendSettings ApplyBackendOptions(sanecommon::SaneDevice& device, const std::vector<TBackendOption>& options);

// "All options specific to device `test:0':" and each option with its values, current value
// and description, grouped as the device groups them.
std::string DescribeSaneOptions(const sanecommon::SaneDevice& device, const std::string& deviceName);
