// wks/wksdate.cpp: 1-2-3's day numbers: the value @DATE gives a year, month
// and day of 1900-2099, and the date of a day number. Nothing is printed:
// the conversion asks once for every date of a table.
#include <array>
#include <cstddef>
#include <cstdint>

#include "wks/calendar.h"
#include "wks/wks.h"

namespace {

// 1-2-3 counts a 29 February 1900, day 60, which the calendar lacks: every
// day from 1 March 1900 on is one more than the days since 31 December 1899.
constexpr std::int32_t kLeapDay1900 = calendar::kLeapDay1900;
constexpr int kFirstYear = WKS_FIRSTYEAR;
constexpr int kLastYear = WKS_LASTYEAR;
constexpr int kMonths = calendar::kMonths;

using calendar::civildays;
using calendar::monthdays;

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

// The calendar from days (wks/calendar.h).
int WKSDAYDATE(std::int32_t daynum, int* year, int* month, int* day) {
  if (daynum < 1 || daynum > WKS_LASTDAY) return -1;
  int y = kFirstYear, m = 2, d = 29;
  if (daynum != kLeapDay1900) {
    const calendar::Date date =
        calendar::civildate(daynum - (daynum > kLeapDay1900 ? 1 : 0) + kDayZero);
    y = date.year, m = date.month, d = date.day;
  }
  if (year != nullptr) *year = y;
  if (month != nullptr) *month = m;
  if (day != nullptr) *day = d;
  return 0;
}

}  // extern "C"
