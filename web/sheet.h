// web/sheet.h: a worksheet as the page's grid shows it: the width of every
// column and the text of every cell as 1-2-3 displays it, with its alignment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace web {

enum class Align : std::uint8_t { kLeft, kRight, kCentre, kRepeat };

struct ShownCell {
  std::int16_t col = 0;
  std::int16_t row = 0;
  Align align = Align::kLeft;
  bool formula = false;  // text is formula text rather than a value or label
  std::string text;      // code page 437 bytes
  // What the cell holds beyond what it shows, for copying and the page's
  // cell bar: a number or formula cell's value (a formula's as stored), and
  // a formula cell's formula text.
  bool number = false;
  double value = 0;
  std::string source;
};

struct Sheet {
  std::array<std::uint8_t, 256> widths{};  // characters, column A first
  std::int16_t title_rows = 0;             // kept in view at the top, from the window record
  std::int16_t title_cols = 0;             // and at the left
  std::vector<ShownCell> cells;            // by row, then by column
};

// Reads the worksheet `name` through the library's record stream. Labels
// are aligned by their prefix (' left, " right, ^ centred, \ repeated across
// the column); numbers are shown in their cell's format (the window's when
// the cell has the default one), as 1-2-3 shows them, with asterisks when
// they do not fit the column; an @DATE formula shows its date in its cell's
// format, any other formula its formula text. False when the worksheet
// cannot be read to its end: then `out` holds the cells read so far.
bool read_sheet(const char* name, Sheet* out);

// The text of a value in a 1-2-3 format byte (bits 6-4 the type, bits 3-0
// the decimals or the special format) for a column `width` characters wide.
std::string shown_number(double value, int format, int width);

// The grid as one block of bytes for the page (little-endian): the 256
// widths, the title rows and columns (16 bits each), the cell count (32
// bits), then per cell its row (16 bits), column, alignment and flags (8
// bits each: 1 the text is formula text, 2 the cell has a value, 4 it is a
// formula), the value (a 64-bit double, 0 when it has none), the text's
// length (16 bits) and bytes, and the formula text's length and bytes.
std::vector<std::uint8_t> pack(const Sheet& sheet);

}  // namespace web
