// app/textpage.h: the code page of a table's text, as the conversion
// decides it, and the conversion of labels and headings into code page
// 850, the page the worksheet's readers read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cp/cp.h"
#include "dbf/dbf.h"

// The bytes of the whole UTF-8 character of two to four bytes that starts
// at text[i] (of n bytes), or 0 where none does: a memo in UTF-8 keeps
// such a character as it is, whatever bytes it holds.
inline std::size_t utf8char(const char* text, std::size_t i, std::size_t n) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0xC2 || b > 0xF4) return 0;
  const std::size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return i + len <= n && cputf8(text + i, len) == CPU8_MULTI ? len : 0;
}

// The table's code page and why.
struct TextPage {
  int page = CP_NONE;   // what labels are converted from; CP_NONE: the bytes are kept
  char line[400] = "";  // the screen's line on the decision ("" for none), CR LF ended
  CPCOUNT count{};      // characters replaced so far
  // A .CPG beside the table, or a memo file, that the system would not read
  // before the headings: its name, and errno (0 when there was none), so
  // that the run stops as on any refused read.
  int readfault = 0;
  char cpgname[sizeof(DBFFILE::name) + 4] = "";
};

// What a caller looks at in each record of the read before the headings
// (the record loaded in the handle); empty for nothing.
using RecordLook = std::function<void(const DBFFILE&)>;

// Decides the code page of the open table's text as the reader's
// dbfcodepage does, in this order: the .CPG file beside it; text that is
// valid UTF-8 with at least one multi-byte sequence (the first `records`
// records read once, the text fields, the memo texts and the field names);
// a language driver byte (a dBASE 7 driver name) that names a page, 57h
// ("ANSI") last, as 1252; otherwise the bytes are kept, as on the PC. A page the library does not
// know keeps the bytes too, and the line says so. A .CPG the system will not read decides nothing:
// the result's readfault says why. When look is given, the first `records` records are read once
// however the page is decided, and look sees each of them. A page given (--codepage, any name a
// .CPG may hold; CP_NONE for none) decides over every sign. Text with no sign at all (no .CPG,
// language byte 00h) that is not UTF-8 is read as 1252 on clear evidence of its letters, else kept
// with a line that says so. The text read for UTF-8 and for that evidence includes the memo texts
// of the records read; a memo the system will not read stops the run like a .CPG it will not read
// (readfault, cpgname the memo file's name).
TextPage tablepage(DBFFILE* db, std::uint32_t records, const RecordLook& look = {},
                   int given = CP_NONE);

// The name of the .CPG that tablepage reads for the open table, as dbfcpg
// tries it: the first of its spellings that reaches a file, or the first
// when none does, into name (size bytes). False when it has no room. The
// .CPG is part of the table, as its memo file is: never the worksheet.
bool cpgbeside(const DBFFILE* db, char* name, std::size_t size);

// True when the table's text needs no conversion: no page (the bytes are
// kept), or code page 850 itself, which converts into itself byte for byte.
bool keepsbytes(const TextPage& tp);

// Converts the NUL-terminated text (at most 255 bytes) in place from the
// table's page into code page 850, counting what is replaced.
void totext(TextPage* tp, char* text);

// A field's n bytes at text (room for n + 1), in place: up to a NUL among
// them, converted from the table's page into code page 850 as totext
// converts, a NUL behind them. Returns their length.
std::size_t labeltext(TextPage* tp, char* text, std::size_t n);

// A memo's n bytes at text (a NUL behind them), in place: converted from the
// table's page into code page 850 as totext converts, each line break (CR
// LF, the soft return 8Dh 0Ah, a lone CR or LF) one space, at most max
// characters. Line breaks are found in the decoded text: in UTF-8 the 8Dh
// inside a character (D1h 8Dh is "э") is no soft return. Returns the
// characters written (no NUL is written).
std::size_t memotext(TextPage* tp, char* text, std::size_t n, std::size_t max);
