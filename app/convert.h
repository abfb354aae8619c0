// app/convert.h: the conversion of an open table into a new worksheet, the
// tail of the program's entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/fieldtext.h"
#include "app/kinds.h"
#include "app/output.h"
#include "app/tabsheet.h"
#include "dbf/dbf.h"
#include "pc/pc.h"

// What one screen message holds (scrbufsize): a longer one is not shown.
inline constexpr std::uint16_t kMessageMax = 2048;

// The field buffer: field texts, column headings and formula texts.
inline constexpr std::size_t kFieldBufSize = 4000;

// A line that says why the run stopped or what was left out, or the
// overwrite question: on the screen, and where the screen does not go to a
// terminal also on standard error (pc::dos_report).
void stopline(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The line of a run stopped by a read of the table (its memo file, its
// .CPG) that the system refused, into line (size bytes): "Error reading FROM: reason;
// SHEET not written", the reason from why (EIO for 0).
void readerror(char* line, std::size_t size, const char* from, const char* sheetname, int why);

// An early stop: releases the field buffer and closes the table (the process
// would release them at its end, but the entry also runs many times in one
// process); returns kStatusStopped.
int stoprun(DBFFILE* db, char* fieldbuf);

// Creates the worksheet (or workbook, or CSV file) sheetname and fills it
// from the open table db; the field buffer (kFieldBufSize bytes from
// pc::heap_alloc) is released here and the table is closed. Returns the
// program's exit status. The output takes its name only when it is
// complete, and replaces only what `asked` found under the name (the file
// the user was asked about, or nothing): a run that fails leaves the file
// of that name as it was. codepage is the page the user gave for the
// table's text (CP_NONE: none), which decides over every sign the table
// gives. The format decides the writer; every format gets the same
// conversion.
int convert(DBFFILE* db, char* fieldbuf, const char* tablename, const char* sheetname,
            const pc::DosTarget& asked, int codepage, Format format);
