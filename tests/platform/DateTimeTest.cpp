/*
 * Checks that ShortDate and ShortTime give a month/day/two-digit-year date and a 24-hour time, for
 * local times built from their parts.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace platform;

namespace {

// A tm_isdst of -1 lets mktime decide whether daylight saving applies, so the result is the given
// wall-clock time in the local zone.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

}  // namespace

TEST(DateTime, LogFormsInThePosixLocale) {
  struct Case {
    std::chrono::system_clock::time_point when;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {LocalTime(2026, 12, 13, 0, 41, 7), "12/13/26", "00:41:07"},
      {LocalTime(2009, 1, 2, 23, 5, 59), "01/02/09", "23:05:59"},
      // Fractions of a second are cut, never rounded up into the next second.
      {LocalTime(2026, 12, 13, 0, 41, 7) + std::chrono::milliseconds(999), "12/13/26", "00:41:07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortDate(c.when), c.date);
    EXPECT_EQ(ShortTime(c.when), c.time);
  }
}
