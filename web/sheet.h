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
  std::string text;     // the label or the value as shown, UTF-8 (a label's code page 850)
  std::string formula;  // a formula cell's formula text; empty for other cells
};

struct Sheet {
  std::array<std::uint8_t, 256> widths{};  // characters, column A first
  std::vector<ShownCell> cells;            // by row, then by column
};

// Reads the worksheet `name` through the library's record stream. Labels
// are aligned by their prefix (' left, " right, ^ centred, \ repeated across
// the column); numbers are shown in their cell's format (the window's when
// the cell has the default one), as 1-2-3 shows them, with asterisks when
// they do not fit the column; a formula cell shows its stored value so (a
// total's sum, an @DATE's date) and keeps its formula text beside it. False
// when the worksheet cannot be read to its end: then `out` holds the cells
// read so far.
bool read_sheet(const char* name, Sheet* out);

// The text of a value in a 1-2-3 format byte (bits 6-4 the type, bits 3-0
// the decimals or the special format) for a column `width` characters wide.
std::string shown_number(double value, int format, int width);

// The grid as one block of bytes for the page (little-endian): the 256
// widths, the cell count (32 bits), then per cell its row (16 bits), column,
// alignment and formula flag (8 bits each), text length (16 bits) and text
// bytes; a formula cell (flag 1) then its formula text's length (16 bits)
// and bytes.
std::vector<std::uint8_t> pack(const Sheet& sheet);

}  // namespace web
