// web/sheet.h: a worksheet as the page's grid shows it: the width of every
// column and the text of every cell as 1-2-3 displays it, with its alignment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "wks/formula/sheet.h"

namespace web {

enum class Align : std::uint8_t { kLeft, kRight, kCentre, kRepeat };

struct ShownCell {
  std::int16_t col = 0;
  std::int16_t row = 0;
  Align align = Align::kLeft;
  std::string text;     // the label or the value as shown, UTF-8 (a label's code page 850)
  std::string formula;  // a formula cell's formula text; empty for other cells
  // What the cell holds beyond what it shows, for copying and the page's
  // cell bar: a number or formula cell's value, and whether its format shows
  // it as a date.
  bool number = false;
  bool date = false;
  double value = 0;
};

struct Sheet {
  std::array<std::uint8_t, wks::kColumns> widths{};  // characters, column A first
  std::int16_t title_rows = 0;   // kept in view at the top, from the window record
  std::int16_t title_cols = 0;   // and at the left
  std::vector<ShownCell> cells;  // by row, then by column
};

// Reads the worksheet `name` through the library's record stream. Labels
// are aligned by their prefix (' left, " right, ^ centred, \ repeated across
// the column); numbers are shown in their cell's format (the window's when
// the cell has the default one), as 1-2-3 shows them, with asterisks when
// they do not fit the column; a formula cell shows its stored value so (a
// total's sum, an @DATE's date) and keeps its formula text beside it. False
// when the worksheet cannot be read to its end: then `out` holds the cells
// read so far. With `computed`, a formula cell shows the value the library
// computes for it instead (WKSCALC): a stored 0 cannot be told from a value
// never computed, so the grid computes only when asked.
bool read_sheet(const char* name, Sheet* out, bool computed = false);

// The text of a value in a 1-2-3 format byte (bits 6-4 the type, bits 3-0
// the decimals or the special format) for a column `width` characters wide.
std::string shown_number(double value, int format, int width);

// The grid as one block of bytes for the page (little-endian): the 256
// widths, the title rows and columns (16 bits each), the cell count (32
// bits), then per cell its row (16 bits), column, alignment and flags (8
// bits each: 1 a formula, 2 a value, 4 shown as a date), the value (a 64-bit
// double, 0 for a label), the text's length (16 bits) and bytes; a formula
// cell (flag 1) then its formula text's length (16 bits) and bytes.
std::vector<std::uint8_t> pack(const Sheet& sheet);

}  // namespace web
