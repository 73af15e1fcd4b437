/*
 * Resolves a name the user gave to a source or to a SANE device. ChooseSource prefers an exact,
 * case-sensitive match and falls back to a unique case-insensitive prefix. ChooseSaneDevice
 * accepts a full SANE device name, or a backend's name for that backend's first device.
 * SaneSourceNameOf applies ChooseSaneDevice to the known SANE devices and, if that fails, searches
 * once more after opening the device by name.
 */
#include "scan/SourceChoice.h"

#include "sane/SaneDeviceList.h"
#include "sane/SaneSourceNames.h"

#include <algorithm>
#include <cctype>

namespace {

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return prefix.size() <= text.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
  return text.empty() ? "(none)" : text;
}

}  // namespace

TSourceChoice ChooseSource(const std::vector<std::string>& names, const std::string& requested) {
  TSourceChoice choice;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == requested) {
      choice.index = static_cast<int>(i);
      return choice;
    }
  std::vector<std::string> matches;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!requested.empty() && StartsWithIgnoringCase(names[i], requested)) {
      matches.push_back(names[i]);
      choice.index = static_cast<int>(i);
    }
  if (matches.size() == 1) return choice;
  choice.index = -1;
  if (matches.empty()) choice.error = "no source named \"" + requested + "\"; the sources are: " + Listed(names);
  else choice.error = "the name \"" + requested + "\" fits several sources: " + Listed(matches);
  return choice;
}

int ChooseSaneDevice(const std::vector<std::string>& saneNames, const std::string& requested) {
  if (requested.empty()) return -1;
  for (std::size_t i = 0; i < saneNames.size(); ++i)
    if (saneNames[i] == requested) return static_cast<int>(i);
  // A name with a colon that is not an exact match is not widened to a backend prefix: "test:9"
  // does not fall back to "test:0".
  if (requested.find(':') != std::string::npos) return -1;
  const std::string backend = requested + ":";
  for (std::size_t i = 0; i < saneNames.size(); ++i)
    if (saneNames[i].compare(0, backend.size(), backend) == 0) return static_cast<int>(i);
  return -1;
}

std::optional<std::string> SaneSourceNameOf(const std::string& requested) {
  const auto find = [&]() -> std::optional<std::string> {
    const std::vector<sanecommon::SaneDeviceInfo> devices =
        sanecommon::KnownDevices().value_or(std::vector<sanecommon::SaneDeviceInfo>{});
    std::vector<std::string> saneNames;
    for (const auto& device : devices) saneNames.push_back(device.name);
    const int index = ChooseSaneDevice(saneNames, requested);
    if (index < 0) return std::nullopt;
    // TwainSourceNames is indexed by the device's position, so its list is taken to run parallel
    // to devices.
    return sanecommon::TwainSourceNames(devices)[static_cast<std::size_t>(index)];
  };
  if (auto found = find()) return found;
  SANE_Status status = SANE_STATUS_GOOD;
  // The open's status is not read: a failed open ends with nullopt, and a successful one is
  // followed by a second search.
  if (!sanecommon::OpenDeviceByName(requested, status)) return std::nullopt;
  return find();
}
