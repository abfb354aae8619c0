// web/sheet.h: a worksheet as the page's grid shows it: the width of every
// column and the text of every cell as 1-2-3 displays it, with its alignment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wks/formula/sheet.h"

namespace web {

// The page names them as pack_layout does: "left", "right", "centre", "repeat".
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

// The grid as one block of bytes for the page (little-endian), laid out
// as `packed` says below.
std::vector<std::uint8_t> pack(const Sheet& sheet);

// Where pack puts each part of the grid, in bytes. The page reads the same
// numbers from the module (pack_layout), not a copy of its own.
namespace packed {
// The head, from the block's start: the 256 widths (a byte each, column A
// first), the title rows and columns (16 bits each), the cell count (32
// bits); the first cell follows.
inline constexpr std::size_t kWidths = 0;
inline constexpr std::size_t kTitleRows = kWidths + wks::kColumns;
inline constexpr std::size_t kTitleCols = kTitleRows + 2;
inline constexpr std::size_t kCount = kTitleCols + 2;
inline constexpr std::size_t kCells = kCount + 4;
// A cell, from its start: its row (16 bits), column, alignment (Align) and
// flags (8 bits each), its value (a 64-bit double, 0 for a label), its
// text's length (16 bits) and the text's bytes.
inline constexpr std::size_t kRow = 0;
inline constexpr std::size_t kCol = kRow + 2;
inline constexpr std::size_t kAlign = kCol + 1;
inline constexpr std::size_t kFlags = kAlign + 1;
inline constexpr std::size_t kValue = kFlags + 1;
inline constexpr std::size_t kTextLength = kValue + 8;
inline constexpr std::size_t kText = kTextLength + 2;
// After the text, a formula cell's formula text: its length (16 bits) and
// bytes, from the end of the cell's text.
inline constexpr std::size_t kSourceLength = 0;
inline constexpr std::size_t kSource = kSourceLength + 2;
// The flags.
inline constexpr std::uint8_t kFormula = 1;  // a formula cell: its formula text follows
inline constexpr std::uint8_t kNumber = 2;   // the cell holds a value (ShownCell::number)
inline constexpr std::uint8_t kDate = 4;     // its format shows the value as a date
}  // namespace packed

// The layout above as a JSON object, for the page: {"head": {...},
// "cell": {...}, "flags": {...}, "align": [the names of Align's values]}.
std::string pack_layout();

}  // namespace web
