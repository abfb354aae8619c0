// app/fieldtext.h: the conversion's rules of a field's text beside the
// reader's typed values (dbf/dbf.h): the label of a day outside 1900-2099,
// and 29 February 1900.
#pragma once

#include <cstddef>
#include <cstdint>

// The label of a calendar day in the columns' day-month-year style with
// its whole year, "30-Jun-1870", into out (at least 12 bytes).
void farday(char* out, std::size_t size, int year, int month, int day);

// 29 February 1900, which 1-2-3 counts (day 60) and LibreOffice, Gnumeric
// and wks2csv do not.
bool leapday1900(int year, int month, int day);
