// dbf/dbfnumber.h: the value of a numeric or date field's text, for the reader's
// own files and the conversion's tests (not part of the public interface).
#pragma once

#include <cstdint>
#include <string_view>

#include "dbf/dbf.h"

namespace dbf {

// Whether the eight bytes of w (a field's text looked at as one word) are
// all digits: each byte's high half is 3, and adding 6 to its low half
// carries into the high half only above 9.
constexpr bool alldigits(std::uint64_t w) {
  constexpr std::uint64_t kHighs = 0xF0F0F0F0F0F0F0F0u;
  constexpr std::uint64_t kThrees = 0x3030303030303030u;
  constexpr std::uint64_t kSixes = 0x0606060606060606u;
  return (w & kHighs) == kThrees && ((w + kSixes) & kHighs) == kThrees;
}

// The value of a numeric field's text as atof reads decimal text: leading
// blanks skipped, then the longest decimal number (sign, digits, point,
// exponent); 0 when there is none. The text ends at its size or at a NUL.
// When whole is given, it tells whether the text is all read: nothing but
// blanks behind the number, or a field of blanks and * only (0).
double decimal(std::string_view text, bool* whole = nullptr);

// What the bytes of an N or F field hold, as dbfnumber tells it: DBF_BLANK
// (blanks, or nothing), DBF_VALUE, or DBF_PARTIAL (a number read in part);
// the value in *value (0 for blanks).
int decimalfield(std::string_view text, double* value);

// What the bytes of a D field hold, as dbfdate tells it: DBF_VALUE (a day,
// in *date), DBF_BLANK or DBF_NOVALUE.
int datefield(std::string_view text, DBFDATE* date);

}  // namespace dbf
