// app/convert.h: the conversion of an open table into a new worksheet, the
// tail of the program's entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbf/dbf.h"
#include "pc/pc.h"

// What one screen message holds (scrbufsize): a longer one is not shown.
inline constexpr std::uint16_t kMessageMax = 2048;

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

// A text that begins with a label prefix character (' " ^ \ |) gets the
// conversion's own left-aligned prefix before it, in place, so the label
// shows the text exactly and keeps its first character; other texts stay as
// they are. It runs on the text as it goes into the sheet (after any code-page
// conversion); the label writer's cut at 240 characters counts the prefix.
// size is the room of the buffer that holds the text.
void labelprefix(char* text, std::size_t size);

// The width of a column of numbers in comma format with 2 decimals for a
// field of len characters: wide enough for its widest value (below).
std::int16_t numberwidth(std::uint8_t len);

// A line that says why the run stopped or what was left out, or the
// overwrite question: on the screen, and where the screen does not go to a
// terminal also on standard error (pc::dos_report).
void stopline(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The value of a numeric field's text as atof reads decimal text: leading
// blanks skipped, then the longest decimal number (sign, digits, point,
// exponent); 0 when there is none.
double fieldnumber(const char* text);

// The line of a run stopped by a read of the table (its memo file, its
// .CPG) that the system refused, into line (size bytes): "Error reading FROM: reason;
// SHEET not written", the reason from why (EIO for 0).
void readerror(char* line, std::size_t size, const char* from, const char* sheetname, int why);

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
