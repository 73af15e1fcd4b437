// The small text format both kinds of virtual device are configured with: sections headed by
// a device name in brackets, `key = value` lines, blank lines and '#' comments ignored. The
// reader checks the layout (names, brackets, duplicates, the '='); what a key means belongs to
// its caller. Also the value readers both callers share.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace virtualscanner {

struct SectionedConfigReader {
  std::size_t maxNameLength = 33;
  // A section starts with this name (already checked: 1..maxNameLength characters, unique).
  std::function<void(const std::string& name)> onSection;
  // A key (trimmed, lower case) and its trimmed value; an empty result means accepted,
  // otherwise the reason it is not.
  std::function<std::string(const std::string& key, const std::string& value)> onKey;

  // Empty when the whole text was read, otherwise "line N: reason" for the first fault.
  std::string Read(const std::string& text) const;
};

std::string TrimConfigText(const std::string& text);
// yes/true/1/on and no/false/0/off, in any case.
std::optional<bool> ParseConfigFlag(const std::string& value);
// A length in inches from 0.5 to 100, with '.' as decimal point whatever the locale.
std::optional<double> ParseConfigInches(const std::string& value);

}  // namespace virtualscanner
