/*
 * Takes the messages locale from the first non-empty of LC_ALL, LC_MESSAGES and LANG, and counts
 * an unset, C, C.*, POSIX or English locale as English.
 */
#include "settings/SystemLanguage.h"

#include <cstdlib>

std::string SystemMessagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

bool SystemLanguageIsEnglish() {
  const std::string locale = SystemMessagesLocale();
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return true;
  // "en" must be a whole language code: "en", "en_GB.UTF-8", "en.UTF-8" and "en@euro" pass, but
  // "eng" does not.
  return locale.rfind("en", 0) == 0 && (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
}
