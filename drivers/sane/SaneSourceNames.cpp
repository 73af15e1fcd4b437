/*
 * Gives each SANE device one TWAIN source name, in the order of `devices`. The name is vendor and
 * model joined, or the SANE name when that is blank. It is cut to the TW_STR32 length and numbered
 * when an earlier device, or the chooser source, already holds it.
 */
#include "SaneSourceNames.h"

#include "twain/protocol/TwainProtocol.h"

#include <algorithm>

namespace sanecommon {
namespace {

constexpr std::size_t kNameLimit = sizeof(TW_STR32) - 1;

}  // namespace

std::vector<std::string> TwainSourceNames(const std::vector<SaneDeviceInfo>& devices) {
  std::vector<std::string> names;
  auto taken = [&](const std::string& name) {
    return name == kSaneChooserSourceName || std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const auto& device : devices) {
    std::string base = device.vendor.empty() ? device.model : device.vendor + " " + device.model;
    // Vendor and model both empty or all spaces: the SANE name, such as "test:0", is used instead.
    if (base.find_first_not_of(' ') == std::string::npos) base = device.name;
    std::string name = base.substr(0, kNameLimit);
    // Numbering starts at " #2", and the base is shortened so that base plus suffix still fits.
    // Two "Acme X" devices become "Acme X" and "Acme X #2".
    for (int n = 2; taken(name); ++n) {
      const std::string suffix = " #" + std::to_string(n);
      name = base.substr(0, kNameLimit - suffix.size()) + suffix;
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace sanecommon
