/*
 * Writes a device's settable option values as settings text, puts a parsed list of values back,
 * and combines the two so that every session of a device name starts from the values recorded at
 * its first opening in this process. StartFromFirstSettings writes the current values, then either
 * records them, when the name has no record yet, or applies the recorded text when it differs from
 * the current one.
 */
#include "SaneDeviceSettings.h"

#include "SaneKeptDevices.h"

namespace sanecommon {

void WriteOptionValues(const SaneDevice& device, SettingsWriter& out) {
  const int count = device.OptionCount();
  // SANE's option 0 holds the option count, so the loop starts at 1.
  for (int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = device.Descriptor(i);
    if (d == nullptr || d->name == nullptr || d->name[0] == '\0' || !device.IsSettable(i)) continue;
    // Strings go out as text. Any other non-button, non-group option one SANE_Word wide (bool,
    // int, fixed) goes out as one number. Wider int and fixed options go out as a list of
    // elements.
    if (d->type == SANE_TYPE_STRING) {
      if (const auto text = device.GetString(i)) out.String(d->name, *text);
    } else if (d->type != SANE_TYPE_BUTTON && d->type != SANE_TYPE_GROUP &&
               d->size == static_cast<SANE_Int>(sizeof(SANE_Word))) {
      if (const auto number = device.GetNumber(i)) out.Number(d->name, *number);
    } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
      out.Numbers(d->name, device.GetNumbers(i));  // a list (a gamma table): every element
    }
  }
}

void ApplyOptionValues(SaneDevice& device, const std::vector<SavedOption>& options) {
  for (const auto& option : options) {
    const auto index = device.Find(option.name);
    if (!index || !device.IsSettable(*index)) continue;
    if (option.automatic) device.SetAutomatic(*index);
    else if (option.isString) device.SetString(*index, option.text);
    else if (!option.elements.empty()) device.SetNumbers(*index, option.elements);
    else device.SetNumber(*index, option.number);
  }
}

void StartFromFirstSettings(SaneDevice& device) {
  SettingsWriter writer;
  WriteOptionValues(device, writer);
  const std::string current = writer.Text();
  const auto first = FirstSettings(device.Name());
  if (!first) {
    RecordFirstSettings(device.Name(), current);
    return;
  }
  // Identical text means the values already match, so nothing is set again.
  if (*first == current) return;
  // Recorded text that does not parse leaves the device at its current values.
  if (const auto settings = ReadSettings(*first)) ApplyOptionValues(device, settings->options);
}

}  // namespace sanecommon
