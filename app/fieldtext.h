// app/fieldtext.h: the parsing of a field's text: a D field's digits, the
// decimal text of N and F, the label of a day outside 1900-2099.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbf/dbfnumber.h"

// What a date field's text is, as datefmla decides it.
enum class DateText {
  kBlank,  // no date: the placeholder "  /  /  "
  kDate,   // a day of 1900-2099 that readers show: an @DATE formula
  kFar,    // a calendar day of years 1-9999 outside 1900-2099, which no day number carries
  kOdd,    // anything else: the label of the text as it is
};

// The day of a kDate or kFar: the year in full, the month, the day and
// (kDate only) 1-2-3's day number (WKSDAYNUM); all 0 otherwise.
struct DateParts {
  int year = 0;
  int month = 0;
  int day = 0;
  std::int32_t daynum = 0;
};

// Decides what the text of a date field (its len bytes; a NUL among them
// ends it) is, and for a day fills *date.
DateText datefmla(const char* text, std::size_t len, DateParts* date);

// The value of a numeric field's text, as the reader reads N and F fields
// (dbf/dbfnumber.h).
inline double fieldnumber(std::string_view text, bool* whole = nullptr) {
  return dbf::decimal(text, whole);
}

// The label of a calendar day in the columns' day-month-year style with
// its whole year, "30-Jun-1870", into out (at least 12 bytes).
void farday(char* out, std::size_t size, int year, int month, int day);

// 29 February 1900, which 1-2-3 counts (day 60) and LibreOffice, Gnumeric
// and wks2csv do not.
bool leapday1900(int year, int month, int day);
