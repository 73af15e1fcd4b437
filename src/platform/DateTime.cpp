/*
 * Formats a time point as local date or time text through strftime, so LC_TIME decides the form.
 */
#include "platform/DateTime.h"

#include <ctime>

namespace platform {
namespace {

std::string Format(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // A time localtime_r cannot convert gives an empty string.
  if (!localtime_r(&seconds, &local)) return std::string();
  char text[128];
  // strftime returns 0 when the text would not fit in 128 bytes, which also gives an empty string.
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace

std::string ShortDate(std::chrono::system_clock::time_point when) { return Format(when, "%x"); }

std::string ShortTime(std::chrono::system_clock::time_point when) { return Format(when, "%X"); }

}  // namespace platform
