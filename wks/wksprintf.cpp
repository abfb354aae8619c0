// wks/wksprintf.cpp: the formatted cell writer: a printf-like format string
// writes one cell per conversion, left to right, and a newline moves to the
// start column of the next row. Literal text in the format is not written.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wks/wks.h"
#include "wks/wksprivate.h"

namespace {

// The conversions that end a percent directive (the NUL that ends the string
// ends it too).
constexpr std::string_view kConversions = "diuoxXfeEgGcs";
constexpr char kBlank = ' ';
constexpr int kPrecisionDigits = 8;  // further precision digits are ignored
constexpr std::int16_t kNoPrecision = -1;
constexpr std::int16_t kMaxDecimals = 15;
constexpr int kProtectedFixed = 0x80;  // protected, fixed, decimals in the low bits

// A label made from one argument: a prefix character, up to 241 characters
// of the argument and the NUL. WKSLABEL keeps the first 240 of them.
constexpr std::size_t kArgChars = 241;
constexpr std::size_t kLabelBuffer = 1 + kArgChars + 1;
constexpr char kRightPrefix = '"';
constexpr char kUnrecognized[] = ": UNRECOGNIZED TYPE";

// Appends at most max characters of text to label at n; returns the new n.
std::size_t append(char* label, std::size_t n, const char* text, std::size_t max) {
  for (std::size_t i = 0; i < max && text[i] != '\0'; ++i) label[n++] = text[i];
  label[n] = '\0';
  return n;
}

std::int16_t next(std::int16_t v) {
  return static_cast<std::int16_t>(v + 1);
}

}  // namespace

extern "C" {

int wksprecfmt(std::int16_t precision) {
  if (precision < 0 || precision > kMaxDecimals) return wks::kDefaultFormat;
  return kProtectedFixed + precision;
}

// The scanner never steps past the NUL that ends the string, so calling it
// again after any result is safe and yields 0. The precision saturates at
// 32767 instead of wrapping in its 16 bits: a long run of digits stays a
// precision above 15, never a small or negative one.
int wksnextconv(const char** cursor, char* conversion, char* flag, char* size,
                std::int16_t* precision) {
  const char* p = *cursor;
  *precision = kNoPrecision;
  while (*p != '\0' && *p != '%' && *p != '\n') ++p;
  if (*p == '\n') {
    *conversion = '\n';
    *cursor = p + 1;
    return 1;
  }
  if (*p == '\0' || *++p == '\0') {  // the end, or a lone percent sign at the end
    *cursor = p;
    return 0;
  }
  *flag = kBlank;
  *size = kBlank;
  bool indigits = false;  // between a full stop and the next other character
  int ndigits = 0;
  long value = 0;
  for (;;) {
    const char c = *p;
    if (c != '\0') ++p;
    *conversion = c;
    if (c == '\0' || kConversions.find(c) != std::string_view::npos) {
      *cursor = p;
      return 1;
    }
    if (indigits && c >= '0' && c <= '9') {
      if (ndigits < kPrecisionDigits) {
        ++ndigits;
        value = value * 10 + (c - '0');
        *precision = static_cast<std::int16_t>(value > INT16_MAX ? INT16_MAX : value);
      }
      continue;
    }
    indigits = false;
    if (c == '-') {
      *flag = '-';
    } else if (c == 'l' || c == 'h') {
      *size = c;
    } else if (c == '.') {
      indigits = true;  // a new, empty run of digits; the precision stays until one comes
      ndigits = 0;
      value = 0;
    }
    // Every other character is ignored: width digits, +, #, blank, *, %.
  }
}

int wksnextspec(const char** cursor, char* conversion, char* flag, char* size,
                std::int16_t* precision) {
  return wksnextconv(cursor, conversion, flag, size, precision);
}

// Always returns 0; a cell that fails has printed its line and the next
// conversion goes on. A null format writes nothing; a null string argument
// writes an empty text.
int WKSPRINTF(WKSFILE* wk, std::int16_t* col, std::int16_t* row, std::int16_t startcol,
              const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const char* cursor = format != nullptr ? format : "";
  char conversion = '\0', flag = kBlank, size = kBlank;
  std::int16_t precision = kNoPrecision;
  char label[kLabelBuffer];
  while (wksnextconv(&cursor, &conversion, &flag, &size, &precision)) {
    switch (conversion) {
      case 's': {
        const char* text = va_arg(ap, const char*);
        std::size_t n = 0;
        if (flag != '-') label[n++] = kRightPrefix;
        append(label, n, text != nullptr ? text : "", kArgChars);
        WKSLABEL(wk, wks::kDefaultFormat, *col, *row, label);
        *col = next(*col);
        break;
      }
      case 'd':
      case 'i': {
        // Of a long only the low 16 bits are kept.
        const long value = size == 'l' ? va_arg(ap, long) : va_arg(ap, int);
        WKSINT(wk, wks::kDefaultFormat, *col, *row, static_cast<std::int16_t>(value));
        *col = next(*col);
        break;
      }
      case 'f':
        WKSNUM(wk, wksprecfmt(precision), *col, *row, va_arg(ap, double));
        *col = next(*col);
        break;
      case 'c':
        label[0] = kRightPrefix;
        label[1] = static_cast<char>(va_arg(ap, int));
        label[2] = '\0';
        WKSLABEL(wk, wks::kDefaultFormat, *col, *row, label);
        *col = next(*col);
        break;
      case '\n':
        *col = startcol;
        *row = next(*row);
        break;
      default: {
        // Unrecognised: the conversion's letter and the words, in place of
        // a cell; the column stays and the rest of the format is not read.
        std::size_t n = 0;
        if (conversion != '\0') label[n++] = conversion;
        append(label, n, kUnrecognized, sizeof kUnrecognized);
        WKSLABEL(wk, wks::kDefaultFormat, *col, *row, label);
        va_end(ap);
        return 0;
      }
    }
  }
  va_end(ap);
  return 0;
}

}  // extern "C"
