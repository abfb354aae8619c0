// app/fieldtext.cpp: the label of a day outside 1900-2099, and 29
// February 1900, which the conversion writes as the label of its text.
#include "app/fieldtext.h"

#include <array>
#include <cstddef>
#include <cstdio>

#include "wks/wks.h"

// 29 February 1900, which 1-2-3 counts (day 60) and LibreOffice, Gnumeric
// and wks2csv do not.
bool leapday1900(int year, int month, int day) {
  return year == WKS_FIRSTYEAR && month == 2 && day == 29;
}

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void farday(char* out, std::size_t size, int year, int month, int day) {
  std::snprintf(out, size, "%02d-%s-%04d", day, kMonths[static_cast<std::size_t>(month - 1) % 12],
                year);
}
