// dbf/dbfnumber.h: the value of a numeric or date field's text, for the reader's
// own files and the conversion's tests (not part of the public interface).
#pragma once

#include <string_view>

#include "dbf/dbf.h"

namespace dbf {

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
