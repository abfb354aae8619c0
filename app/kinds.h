// app/kinds.h: the field kinds: what the conversion makes of a field by
// its type letter (and the table's format): how it is read into a cell's
// value, its cells, its column's width and whether it is totalled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/output.h"
#include "dbf/dbf.h"

// How the reader of a kind reads the field: its text, or its value as
// the table reader types it (dbf/dbf.h).
enum class Read : std::uint8_t {
  kText,
  kVarchar,
  kNumber,    // N, F: decimal text, blank or read in part
  kInteger,   // I, +: zero bytes in dBASE 7 are a null
  kCurrency,  // Y
  kDouble,    // B of Visual FoxPro, O: a double that is no number is counted
  kDate,      // D
  kStamp,     // T, @
  kLogical,
  kMemo,
  kHidden
};

// How a column's width is settled: the field's length plus the kind's
// width, the kind's width alone, or the width of the column before.
enum class Width { kLength, kFixed, kBefore };

// What the conversion makes of a field, by its type letter (and, where the
// versions differ, the table's format): what its cells hold and how they
// are read, the column's width, and whether the column gets a total.
struct FieldKind {
  char type;
  int format;  // DBF_VFP, ..., or kAnyFormat
  Width rule;
  std::int16_t width;
  Kind kind;
  Read read;
  bool totalled;
};

// The kind of a type letter in a table of the given format.
const FieldKind* kindof(char type, int format);

// The worksheet's default column width (its window record's), which a first
// column whose field's type sets no width of its own starts from.
constexpr std::int16_t kDefaultWidth = 12;

// The width of a column of the kind for a field of len bytes, or `before`
// (the column before's) for a kind of no width of its own.
std::int16_t kindwidth(const FieldKind* kind, std::size_t len, std::int16_t before);

// The width of a column of numbers in comma format with 2 decimals for a
// field of len characters: wide enough for its widest value.
std::int16_t numberwidth(std::uint8_t len);

// Cells that do not show all of their field, by the reason: memo cells
// whose text could not be read, binary values that read as no number or
// date. (Texts cut to what a cell holds are counted by the writer.)
struct Tally {
  std::uint32_t nofile = 0;   // the memo file was not found
  std::uint32_t damaged = 0;  // the memo file or the memo's block is damaged
  int readfault = 0;          // errno of a read of the memo file the system refused
  std::uint32_t novalue = 0;  // a double that is no number, a date-time that is no day
  std::uint32_t partial = 0;  // numbers whose text is not wholly a number
};

// What the read of the records before the headings finds of the
// date-time fields (T, @) the reader delivers: whether any value holds a
// time of day other than 00:00:00, and whether every value is on 30
// December 1899 (Visual FoxPro's time with no date).
struct StampLook {
  std::vector<bool> stamp, times, anyday, otherday;
  bool any = false;

  void prepare(const DBFFILE* db, const std::vector<bool>& isstamp);
  void see(const DBFFILE& db);

  bool timeonly(std::size_t k) const { return k < stamp.size() && anyday[k] && !otherday[k]; }
  bool withtimes(std::size_t k) const { return k < stamp.size() && times[k]; }
};

// The value of one cell of field index (from 1), read by `how` (any but
// text) from its len bytes at text; a null field is left out before.
void readother(Read how, const DBFFILE* db, std::int16_t index, const char* text, std::size_t len,
               OutValue* v, Tally* tally);

// The same for every way of reading: a text field, the most usual, is its
// bytes where they lie, without a call.
inline void readvalue(Read how, const DBFFILE* db, std::int16_t index, const char* text,
                      std::size_t len, OutValue* v, Tally* tally) {
  if (how == Read::kText) {
    v->is = OutValue::Is::kText;
    v->text = text;
    v->len = len;
    return;
  }
  readother(how, db, index, text, len, v, tally);
}
