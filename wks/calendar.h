// wks/calendar.h: the Gregorian calendar (proleptic, years 0 to 9999) as
// the day numbers and the dBASE reader count it: leap years, the days of
// a month, and days counted from 1 March of year 0 in both directions.
// Shared by the library's own files (not part of the public interface).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace calendar {

inline constexpr int kMonths = 12;
inline constexpr std::int32_t kDaysPer400Years = 146097;
// 29 February 1900: 1-2-3 counts it as day 60, though the calendar lacks it.
inline constexpr int kLeapDayYear = 1900;
inline constexpr std::int32_t kLeapDay1900 = 60;

constexpr bool leapyear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int monthdays(int year, int month) {
  constexpr std::array<int, kMonths> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapyear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Whether the calendar has the day (any year; months 1-12).
constexpr bool isday(int year, int month, int day) {
  return month >= 1 && month <= kMonths && day >= 1 && day <= monthdays(year, month);
}

// Days from 1 March of year 0 to the date (years from 1 on, or January and
// February of year 0 excepted, so that no era before year 0 arises).
constexpr std::int32_t civildays(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPer400Years + doe;
}

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The date of a count of days from 1 March of year 0 (0 or more): the
// years of 400, 100 and 4 of the cycle, counted from 1 March so that the
// leap day ends the year.
constexpr Date civildate(std::int64_t z) {
  const std::int64_t era = z / kDaysPer400Years;
  const std::int64_t doe = z - era * kDaysPer400Years;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  Date d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

static_assert(civildate(civildays(1987, 6, 11)).day == 11 &&
              civildate(civildays(2000, 2, 29)).month == 2 &&
              civildate(civildays(1, 1, 1)).year == 1);

}  // namespace calendar
