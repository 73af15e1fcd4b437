/*
 * Picks the time limit for one kind of SANE call. A valid override from the environment wins over
 * every kind; otherwise each kind has its own fixed limit.
 */
#include "SanePatience.h"

#include <cstdlib>

namespace sanecommon {

std::chrono::milliseconds PatienceFor(SaneCallKind kind) {
  if (const char* text = std::getenv("SCANBENCH_SANE_PATIENCE_MS")) {
    char* end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    // The override is taken only when the whole text parses as a positive number. "500ms" stops at
    // the 'm' and "0" is not positive, so both fall through to the per-kind limits.
    if (end != text && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  switch (kind) {
    case SaneCallKind::Search:
      return std::chrono::seconds(30);
    case SaneCallKind::Open:
    case SaneCallKind::Scan:
      return std::chrono::seconds(60);
    case SaneCallKind::Settings:
      break;
  }
  // Settings calls, and any value outside the listed kinds, get 30 seconds.
  return std::chrono::seconds(30);
}

}  // namespace sanecommon
