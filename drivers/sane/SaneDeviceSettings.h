// A device's option values written as settings text (SaneSettingsText.h) and put back, and the
// rule every session of a device follows in this process, whoever opens it (the SANE source, the
// WIA service): it starts from the values the device had when it was first opened, not from
// what the previous session left, since SANE keeps option values for as long as it runs.
#pragma once

#include "SaneDevice.h"
#include "SaneSettingsText.h"

#include <vector>

namespace sanecommon {

// Every settable option's value, in SANE's order (buttons and values holding a line break left out).
void WriteOptionValues(const SaneDevice& device, SettingsWriter& out);

// Puts `options` back in their order (options that select others, such as mode and source, come
// first in SANE's order); an option the device lacks or no longer lets be set is left alone, and
// a value it refuses stays at the device's own.
void ApplyOptionValues(SaneDevice& device, const std::vector<SavedOption>& options);

// The first session of the device's name in this process records its option values (through
// SaneKeptDevices.h); every later one puts them back. Callers whose settings hold more than the
// options (the SANE source) apply the recorded text their own way; it reads the same.
void StartFromFirstSettings(SaneDevice& device);

}  // namespace sanecommon
