// app/fieldtext.cpp: the parsing of a field's text: a D field's digits
// into 1-2-3's day number, a far day or a label, and a far day's label.
#include "app/fieldtext.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "wks/wks.h"

namespace {

constexpr std::string_view kZeroDate = "00000000";
constexpr std::size_t kDateDigits = 8;

bool isdigits(const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

int number(const char* digits, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (digits[i] - '0');
  return v;
}

}  // namespace

// 29 February 1900, which 1-2-3 counts (day 60) and LibreOffice, Gnumeric
// and wks2csv do not.
bool leapday1900(int year, int month, int day) {
  return year == WKS_FIRSTYEAR && month == 2 && day == 29;
}

namespace {

// The day number of a date, or 0 for one that no reader shows right: a day
// the calendar lacks, a year outside 1900-2099, and 29 February 1900.
std::int32_t shownday(int year, int month, int day) {
  return leapday1900(year, month, day) ? 0 : WKSDAYNUM(year, month, day);
}

// Whether a date is a day of the calendar (proleptic Gregorian) of years
// 1-9999 outside 1900-2099: one that no day number of 1-2-3 carries.
bool isfar(int year, int month, int day) {
  if (year < 1 || year > 9999 || (year >= WKS_FIRSTYEAR && year <= WKS_LASTYEAR)) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
}

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void farday(char* out, std::size_t size, int year, int month, int day) {
  std::snprintf(out, size, "%02d-%s-%04d", day, kMonths[static_cast<std::size_t>(month - 1) % 12],
                year);
}

DateText datefmla(const char* text, std::size_t len, DateParts* date) {
  *date = DateParts{};
  // Year, month and day are the digits 4, 2 and 2 of the text, which is
  // what "%4d%02d%02d" reads from eight digits; what follows them does not
  // count.
  if (len >= kDateDigits && isdigits(text, kDateDigits)) {
    date->year = number(text, 4);
    date->month = number(text + 4, 2);
    date->day = number(text + 6, 2);
    date->daynum = shownday(date->year, date->month, date->day);
    if (date->daynum != 0) return DateText::kDate;
    if (isfar(date->year, date->month, date->day)) return DateText::kFar;
    *date = DateParts{};
  }
  // The text ends at a NUL among its bytes, as a field's text read as a
  // string does. Some writers store an empty date as eight zeros, which as
  // @DATE(-1900,0,0) would be an error cell in every reader: it is a blank
  // date too.
  const std::size_t n = strnlen(text, len);
  if (n == 0 || text[0] == ' ' || std::string_view(text, n) == kZeroDate) return DateText::kBlank;
  return DateText::kOdd;
}
