// wks/wksdate.cpp: 1-2-3's day numbers: the value @DATE gives a year, month
// and day of 1900-2099, and the date of a day number. Nothing is printed:
// the conversion asks once for every date of a table.
#include <array>
#include <cstddef>
#include <cstdint>

#include "wks/wks.h"

namespace {

// 1-2-3 counts a 29 February 1900, day 60, which the calendar lacks: every
// day from 1 March 1900 on is one more than the days since 31 December 1899.
constexpr std::int32_t kLeapDay1900 = 60;
constexpr int kFirstYear = WKS_FIRSTYEAR;
constexpr int kLastYear = WKS_LASTYEAR;
constexpr int kMonths = 12;
constexpr std::int32_t kDaysPer400Years = 146097;

constexpr std::array<int, kMonths> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr bool leapyear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int monthdays(int year, int month) {
  return month == 2 && leapyear(year) ? 29 : kMonthDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1 March of year 0 of the Gregorian calendar to the date (years
// from 1900 on only, so no era before year 0 arises).
constexpr std::int32_t civildays(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPer400Years + doe;
}

constexpr std::int32_t kDayZero = civildays(1899, 12, 31);

constexpr std::int32_t daynumber(int year, int month, int day) {
  const std::int32_t days = civildays(year, month, day) - kDayZero;
  return days >= kLeapDay1900 ? days + 1 : days;
}

static_assert(daynumber(1900, 1, 1) == 1 && daynumber(1900, 2, 28) == 59);
static_assert(daynumber(1900, 3, 1) == 61 && daynumber(1987, 6, 11) == 31939);
static_assert(daynumber(kLastYear, 12, 31) == WKS_LASTDAY);

// The day number of the last day before each month of each year, so that a
// date's is one look and an addition (the conversion asks for every date of
// a table, more than once).
constexpr int kYears = kLastYear - kFirstYear + 1;
constexpr std::array<std::array<std::int32_t, kMonths>, kYears> kMonthStarts = [] {
  std::array<std::array<std::int32_t, kMonths>, kYears> starts{};
  for (int y = 0; y < kYears; ++y) {
    for (int m = 0; m < kMonths; ++m)
      starts[static_cast<std::size_t>(y)][static_cast<std::size_t>(m)] =
          daynumber(kFirstYear + y, m + 1, 1) - 1;
  }
  return starts;
}();

}  // namespace

extern "C" {

// 29 February 1900 is day 60, as 1-2-3 counts it; no other day that the
// calendar lacks has a number.
std::int32_t WKSDAYNUM(int year, int month, int day) {
  if (year < kFirstYear || year > kLastYear || month < 1 || month > kMonths || day < 1) return 0;
  if (year == kFirstYear && month == 2 && day == 29) return kLeapDay1900;
  if (day > monthdays(year, month)) return 0;
  return kMonthStarts[static_cast<std::size_t>(year - kFirstYear)]
                     [static_cast<std::size_t>(month - 1)] +
         day;
}

// The calendar from days: the years of 400, 100 and 4 of the Gregorian
// cycle, counted from 1 March so that the leap day ends the year.
int WKSDAYDATE(std::int32_t daynum, int* year, int* month, int* day) {
  if (daynum < 1 || daynum > WKS_LASTDAY) return -1;
  int y = kFirstYear, m = 2, d = 29;
  if (daynum != kLeapDay1900) {
    const std::int32_t z = daynum - (daynum > kLeapDay1900 ? 1 : 0) + kDayZero;
    const std::int32_t era = z / kDaysPer400Years;
    const std::int32_t doe = z - era * kDaysPer400Years;
    const std::int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int32_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  }
  if (year != nullptr) *year = y;
  if (month != nullptr) *month = m;
  if (day != nullptr) *day = d;
  return 0;
}

}  // extern "C"
