// The language of the user's interface as the system reports it.
#pragma once

#include <string>

// The messages locale from the environment, in POSIX precedence: LC_ALL, LC_MESSAGES, LANG.
std::string SystemMessagesLocale();
// English when that locale is unset, "C", "POSIX" or starts with "en".
bool SystemLanguageIsEnglish();
