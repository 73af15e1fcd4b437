#include "framework/FormatSettings.h"

#include <clocale>

namespace {

char SeparatorOfCurrentLocale() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->decimal_point == nullptr) return '.';
  const char separator = conventions->decimal_point[0];
  // Multi-byte separators (rare: some Arabic locales) cannot be a single char; keep '.'.
  if (separator == '\0' || conventions->decimal_point[1] != '\0') return '.';
  return separator;
}

}  // namespace

TFormatSettings& FormatSettings() {
  static TFormatSettings settings{SeparatorOfCurrentLocale()};
  return settings;
}

void ReloadFormatSettingsFromLocale() { FormatSettings().DecimalSeparator = SeparatorOfCurrentLocale(); }
