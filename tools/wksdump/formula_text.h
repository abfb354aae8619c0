// tools/wksdump/formula_text.h: 1-2-3 formula text rebuilt from the postfix
// code of an encoded formula, so that the text compiles back to that code.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace wksdump {

struct Rebuilt {
  bool ok;           // true: text holds the formula
  std::string text;  // the formula text ("@SUM(B2.B6)"); empty for the empty formula
  std::string why;   // when !ok: where and why the code cannot be rebuilt
};

// Rebuilds formula text from code, the bytes that follow an encoded
// formula's length word, for the formula cell (col, row): relative address
// words are resolved against it, absolute ones are written with "$".
// Parentheses stand where the code has its paren opcode, and also where an
// operand would otherwise regroup (code that no compiler of this library
// wrote). Nothing outside code is read.
Rebuilt formula_text(std::span<const std::uint8_t> code, std::int16_t col, std::int16_t row);

// The shortest decimal text that reads back as the same double ("12.5",
// "1e+20", "nan").
std::string shortest_text(double value);

// The address text of a cell, column letters then the 1-based row ("B7");
// col must lie in 0-255 and row be 0 or more.
std::string cell_name(int col, int row);

}  // namespace wksdump
