// How long a SANE call may take before the device counts as no longer answering. Generous:
// a network scanner warms up, a search walks every backend, a page start may wait for the
// lamp. SCANBENCH_SANE_PATIENCE_MS, when set to a positive number of milliseconds, replaces
// every limit (tests use a short one).
#pragma once

#include <chrono>

namespace sanecommon {

enum class SaneCallKind {
  Search,    // sane_get_devices
  Open,      // sane_open
  Scan,      // sane_start, sane_read
  Settings,  // sane_control_option, sane_get_parameters, sane_close
};

std::chrono::milliseconds PatienceFor(SaneCallKind kind);

}  // namespace sanecommon
