/*
 * Reads the sectioned format line by line. Each line is trimmed, blank lines and '#' lines are
 * skipped, and section names and key/value pairs are passed to the caller's callbacks. Reading
 * stops at the first layout fault or rejected key, and the reason comes back prefixed with the
 * line number, counted from 1. Also provides the shared helpers for trimming text and parsing
 * flags and inch lengths.
 */
#include "SectionedConfig.h"

#include <algorithm>
#include <cctype>
#include <locale>
#include <set>
#include <sstream>

namespace virtualscanner {
namespace {

// Each char is cast to unsigned char first, because tolower is undefined for negative values other
// than EOF.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

// Trimming carriage returns too lets files with CRLF line ends read like LF ones. A line of
// nothing but blanks gives an empty string.
std::string TrimConfigText(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::optional<bool> ParseConfigFlag(const std::string& value) {
  const auto s = Lower(value);
  if (s == "yes" || s == "true" || s == "1" || s == "on") return true;
  if (s == "no" || s == "false" || s == "0" || s == "off") return false;
  return std::nullopt;
}

// The eof test rejects anything after the number, such as "8.5in".
std::optional<double> ParseConfigInches(const std::string& value) {
  std::istringstream in(value);
  in.imbue(std::locale::classic());
  double inches = 0;
  if (!(in >> inches) || !in.eof() || !(inches >= 0.5 && inches <= 100.0)) return std::nullopt;
  return inches;
}

std::string SectionedConfigReader::Read(const std::string& text) const {
  std::istringstream in(text);
  std::set<std::string> names;
  std::string line;
  int lineNumber = 0;
  // Captures lineNumber by reference, so each message names the line being read.
  auto at = [&](const std::string& why) { return "line " + std::to_string(lineNumber) + ": " + why; };
  while (std::getline(in, line)) {
    ++lineNumber;
    line = TrimConfigText(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      // A lone "[" fails here, before the substring is taken.
      if (line.back() != ']') return at("a device name must end with ']'");
      const std::string name = TrimConfigText(line.substr(1, line.size() - 2));
      if (name.empty() || name.size() > maxNameLength)
        return at("a device name must have 1 to " + std::to_string(maxNameLength) + " characters");
      // Names are compared exactly, so "Scanner" and "scanner" are two devices.
      if (!names.insert(name).second) return at("device '" + name + "' is listed twice");
      if (onSection) onSection(name);
      continue;
    }
    // Only the first '=' splits the line, so a value may itself contain '='. The key is
    // lower-cased and the value keeps its case.
    const auto equals = line.find('=');
    if (equals == std::string::npos) return at("expected key = value");
    // Without an onKey callback, every key line is rejected.
    const std::string why =
        onKey ? onKey(Lower(TrimConfigText(line.substr(0, equals))), TrimConfigText(line.substr(equals + 1)))
              : std::string("unknown key");
    if (!why.empty()) return at(why);
  }
  return {};
}

}  // namespace virtualscanner
