// The established command's test mode (-T): one scan of a SANE device read with many buffer
// sizes (a scanline, one byte, growing and shrinking steps) to check that the backend's reads
// keep to the SANE API, each step reported on the error stream as PASS or FAIL.
#pragma once

#include "sane/SaneDevice.h"

#include <ostream>
#include <string>

// The device's SANE status at the first step that fails (SANE_STATUS_GOOD when every step
// passes), which the command exits with as the established command does. The scan is cancelled
// before returning.
SANE_Status RunSaneReadTest(sanecommon::SaneDevice& device, const std::string& programName, std::ostream& err);
