// app/convert.h: the conversion of an open table into a new worksheet, the
// tail of the program's entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbf/dbf.h"
#include "pc/pc.h"

// The field buffer: field texts, column headings and formula texts.
inline constexpr std::size_t kFieldBufSize = 4000;

// Exit statuses of the program.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusStopped = 1;
inline constexpr int kStatusIncomplete = 2;  // written, but not all of the table fits
inline constexpr int kStatusFailed = 255;    // the worksheet could not be written

// What datefmla made of a date field's text.
enum class DateText {
  kBlank,    // the placeholder "  /  /  "
  kFormula,  // an @DATE formula
  kOdd,      // no date of 1900-2099 readers show: the text is left as it was
};

// Turns the text of a date field, in place, into the text the conversion
// writes; size is the room of the buffer that holds it. For a formula,
// *daynum is its value, 1-2-3's day number (WKSDAYNUM); 0 otherwise.
DateText datefmla(char* text, std::size_t size, std::int32_t* daynum);

// The value of a numeric field's text as atof reads decimal text: leading
// blanks skipped, then the longest decimal number (sign, digits, point,
// exponent); 0 when there is none.
double fieldnumber(const char* text);

// An early stop: releases the field buffer and closes the table (the process
// would release them at its end, but the entry also runs many times in one
// process); returns kStatusStopped.
int stoprun(DBFFILE* db, char* fieldbuf);

// Creates the worksheet sheetname and fills it from the open table db; the
// field buffer (kFieldBufSize bytes from pc::heap_alloc) is released here and
// the table is closed. Returns the program's exit status. The worksheet
// takes its name only when it is complete, and replaces only what `asked`
// found under the name (the file the user was asked about, or nothing): a
// run that fails leaves the file of that name as it was.
int convert(DBFFILE* db, char* fieldbuf, const char* tablename, const char* sheetname,
            const pc::DosTarget& asked);
