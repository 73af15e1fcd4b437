// The capabilities a SANE device offers, derived from its options (see SaneOptionMap), and
// how they follow the device after a change: constraints and current values are read from
// the options again, so what the application reads back is what the device will scan.
#pragma once

#include "CapabilityTable.h"
#include "sane/SaneOptionMap.h"

namespace sanesource {

virtualscanner::CapabilityTable BuildCapabilities(const SaneOptionMap& options, const sanecommon::SaneDevice& device);

// Brings the device-backed capabilities in line with the options (defaults stay).
void SyncCapabilities(virtualscanner::CapabilityTable& caps, const SaneOptionMap& options,
                      const sanecommon::SaneDevice& device);

// The device-backed capabilities: a change of one goes to the device.
bool IsDeviceCapability(TW_UINT16 code);

}  // namespace sanesource
