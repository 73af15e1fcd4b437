// Process-wide number format of the framework. The decimal separator is read from the C
// library's current locale when the program first asks, and tests may set it.
#pragma once

struct TFormatSettings {
  char DecimalSeparator = '.';
};

TFormatSettings& FormatSettings();
// Reads the separator of the C library's current numeric locale again.
void ReloadFormatSettingsFromLocale();
