// What a run of the scan command asked of SANE, counted from the lines SANE's dll backend
// writes to stderr with SANE_DEBUG_DLL=3: one "sane_init:" line per set-up, one bare
// "sane_get_devices" line per device search, one "sane_open: trying" line per open.
#pragma once

#include <string>

namespace scantest {

struct SaneCalls {
  int inits = 0;
  int searches = 0;
  int opens = 0;
};

inline SaneCalls CountSaneCalls(const std::string& log) {
  SaneCalls calls;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    auto endsWith = [&](const std::string& tail) {
      return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (line.find("[dll] sane_init: ") != std::string::npos) ++calls.inits;
    if (endsWith("[dll] sane_get_devices")) ++calls.searches;
    if (line.find("[dll] sane_open: trying") != std::string::npos) ++calls.opens;
    start = end + 1;
  }
  return calls;
}

}  // namespace scantest
