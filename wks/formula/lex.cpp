// wks/formula/lex.cpp: the formula lexer. One class-table lookup per token
// start, then a small routine for each kind of token: operators, numbers,
// strings, @ function names, range names and cell or range references. Every
// cell address becomes the 16-bit address word of the encoded formula.
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pc/pc.h"
#include "wks/formula/formula.h"
#include "wks/formula/lex.h"

namespace wksf {

YYSTYPE yylval;
std::int16_t lexpending;
std::int16_t formcol;
std::int16_t formrow;

namespace {

// ---- Character tables

// What a character does at the start of a token. One-character tokens stand
// in the class table as their own token code; the other entries are these.
enum Class : std::int16_t {
  kBad,       // 01h-1Fh, 7Fh-FFh: status 4
  kCompare,   // < >
  kLogical,   // # (#AND# #OR# #NOT#, else a name or reference)
  kNumber,    // 0-9 .
  kString,    // "
  kFunction,  // @
  kName,      // the other printable characters: a range name or a reference
  kBang,      // ! (a single-cell range)
};

// Printable characters: 20h to 7Eh.
constexpr int kFirstPrintable = 0x20;
constexpr int kLastPrintable = 0x7E;

constexpr std::array<std::int16_t, 256> make_classes() {
  std::array<std::int16_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] = (c >= kFirstPrintable && c <= kLastPrintable) ? kName : kBad;
  }
  constexpr struct {
    char ch;
    std::int16_t cls;
  } kOwnClass[] = {
      {'(', T_LPAREN},  {')', T_RPAREN}, {',', T_COMMA},  {'+', T_PLUS},   {'-', T_MINUS},
      {'*', T_STAR},    {'/', T_DIV},    {'^', T_EXP},    {'&', T_CONCAT}, {'=', T_EQ},
      {'<', kCompare},  {'>', kCompare}, {'#', kLogical}, {'.', kNumber},  {'"', kString},
      {'@', kFunction}, {'!', kBang},
  };
  for (const auto& s : kOwnClass) t[static_cast<unsigned char>(s.ch)] = s.cls;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = kNumber;
  return t;
}

enum Flag : std::uint8_t {
  kDigit = 1,     // 0-9
  kFuncChar = 2,  // letters of either case, digits, @
  kStrChar = 4,   // 20h-7Eh
};

constexpr std::array<std::uint8_t, 256> make_flags() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    std::uint8_t f = 0;
    if (digit) f |= kDigit;
    if (digit || letter || c == '@') f |= kFuncChar;
    if (c >= kFirstPrintable && c <= kLastPrintable) f |= kStrChar;
    t[static_cast<std::size_t>(c)] = f;
  }
  return t;
}

constexpr std::array<std::int16_t, 256> kClasses = make_classes();
constexpr std::array<std::uint8_t, 256> kFlags = make_flags();

static_assert(kClasses['A'] == kName && kClasses[' '] == kName && kClasses['$'] == kName);
static_assert(kClasses['7'] == kNumber && kClasses[0x7F] == kBad && kClasses[0x1F] == kBad);
static_assert(kClasses['^'] == T_EXP && (kFlags['z'] & kFuncChar) && !(kFlags['$'] & kFuncChar));

bool ready = false;

// c is a cursor result: -1 at the end, else 0 to 255.
bool has(int c, Flag f) {
  return c >= 0 && (kFlags[static_cast<std::size_t>(c)] & f) != 0;
}
bool is_digit(int c) {
  return has(c, kDigit);
}
// Cell references use the plain ASCII letters.
bool is_letter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
int upper(int c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// ---- The cursor

struct Cursor {
  const unsigned char* text = nullptr;
  std::size_t pos = 0;    // the next character to read
  std::size_t start = 0;  // the first character of the token being read
  bool end = false;       // the terminating NUL has been read
};
Cursor cur;

// Back to the first character of the current token.
void rewind_token() {
  cur.pos = cur.start;
  cur.end = false;
}

// ---- The token text buffer

char tokbuf[kTokenMax];
int toklen = 0;

// Appends c; false when the text would reach kTokenMax characters.
bool save(int c) {
  if (toklen >= kTokenMax - 1) return false;
  tokbuf[toklen++] = static_cast<char>(c);
  return true;
}

std::int16_t fail(std::int16_t status) {
  lexpending = status;
  return T_BAD;
}

// ---- Addresses

// Row numbers run from 1 to kRows, columns from A to IV.
constexpr int kRows = 8192;
constexpr int kLastColumn = 255;
constexpr int kLetters = 26;

// The second column and row of a range, after its one or two points.
std::int16_t range_end(std::uint16_t col, std::uint16_t row) {
  std::uint16_t endcol = 0;
  std::uint16_t endrow = 0;
  if (!lexcol(&endcol)) return fail(WKSE_BADCOL);
  if (!lexrow(&endrow)) return fail(WKSE_BADROW);
  yylval.range[0] = col;
  yylval.range[1] = row;
  yylval.range[2] = endcol;
  yylval.range[3] = endrow;
  return T_RANGE;
}

// A cell reference, or two joined by one or two points, from the cursor.
std::int16_t reference() {
  std::uint16_t col = 0;
  std::uint16_t row = 0;
  if (!lexcol(&col)) return fail(WKSE_BADCOL);
  if (!lexrow(&row)) return fail(WKSE_BADROW);
  if (lexgetc() != '.') {
    lexungetc();
    yylval.cell[0] = col;
    yylval.cell[1] = row;
    return T_CELL;
  }
  if (lexgetc() != '.') lexungetc();
  return range_end(col, row);
}

// "!" and a cell reference: a range of that one cell.
std::int16_t single_range() {
  std::uint16_t col = 0;
  std::uint16_t row = 0;
  if (!lexcol(&col)) return fail(WKSE_BADCOL);
  if (!lexrow(&row)) return fail(WKSE_BADROW);
  yylval.range[0] = yylval.range[2] = col;
  yylval.range[1] = yylval.range[3] = row;
  return T_RANGE;
}

std::int16_t named_range(const RNENTRY* e, bool absolute) {
  if (absolute) {
    yylval.range[0] = static_cast<std::uint16_t>(e->startcol);
    yylval.range[1] = static_cast<std::uint16_t>(e->startrow);
    yylval.range[2] = static_cast<std::uint16_t>(e->endcol);
    yylval.range[3] = static_cast<std::uint16_t>(e->endrow);
  } else {
    yylval.range[0] = relref(e->startcol, formcol);
    yylval.range[1] = relref(e->startrow, formrow);
    yylval.range[2] = relref(e->endcol, formcol);
    yylval.range[3] = relref(e->endrow, formrow);
  }
  return T_RANGE;
}

}  // namespace

// The lexer's choice between a name and a reference, for the lexer and for
// WKSFTEXT, which spells each reference so that no name takes it.
NameAt name_at(const char* text) {
  const auto* name = reinterpret_cast<const unsigned char*>(text);
  const char probe[3] = {static_cast<char>(name[0]),
                         name[0] != 0 ? static_cast<char>(name[1]) : '\0', '\0'};
  switch (rnprefix(probe)) {
    case 2: {
      char word[kRangeNameMax + 1];
      int len = 0;
      while (len < kRangeNameMax && name[len] != 0) {
        word[len] = static_cast<char>(name[len]);
        ++len;
      }
      for (; len >= 2; --len) {
        word[len] = '\0';
        if (const RNENTRY* e = rnfind(word)) return {e, len};
      }
      // Text that begins like a longer name but is none (AB5 where only ABC
      // exists) is read as a reference, as when no name begins so; this
      // keeps ordinary references working, and status 9 never arises.
      return {nullptr, 0};
    }
    case 1: {
      const char single[2] = {probe[0], '\0'};
      return {rnfind(single), 1};  // null: the prefix sets and the table disagree
    }
    default:
      return {nullptr, 0};
  }
}

namespace {

// A range name, or else a cell or range reference, beginning at the token's
// first character (a "$" there makes a name absolute). Range names win: with
// a one-character name A, the text A1 is that name followed by the number 1.
std::int16_t name_or_reference() {
  const unsigned char* first = cur.text + cur.start;
  const bool absolute = first[0] == '$';
  const unsigned char* name = absolute ? first + 1 : first;
  const NameAt found = name_at(reinterpret_cast<const char*>(name));
  if (found.len > 0) {
    if (found.entry == nullptr) return fail(WKSE_RANGE1);
    cur.pos = static_cast<std::size_t>(name + found.len - cur.text);
    return named_range(found.entry, absolute);
  }
  rewind_token();
  return reference();
}

// ---- Operators

std::int16_t comparison(int c) {
  const int next = lexgetc();
  if (c == '<') {
    if (next == '=') return T_LE;
    if (next == '>') return T_NE;
    lexungetc();
    return T_LT;
  }
  if (next == '=') return T_GE;
  lexungetc();
  return T_GT;
}

// After "#": #AND#, #NOT# or #OR#, spelt exactly so; otherwise the "#" begins
// a name or reference.
std::int16_t logical() {
  const int c = lexgetc();
  if (c == 'A' || c == 'N' || c == 'O') {
    const int want = c == 'O' ? 3 : 4;
    char word[4];
    int n = 0;
    word[n++] = static_cast<char>(c);
    while (n < want) {
      const int d = lexgetc();
      if (d < 0) break;
      word[n++] = static_cast<char>(d);
    }
    if (n == 4 && std::memcmp(word, "AND#", 4) == 0) return T_AND;
    if (n == 4 && std::memcmp(word, "NOT#", 4) == 0) return T_NOT;
    if (n == 3 && std::memcmp(word, "OR#", 3) == 0) return T_OR;
  }
  rewind_token();
  return name_or_reference();
}

// ---- Numbers

// Far beyond any double's decimal exponent; larger exponents count as this.
constexpr long kExponentCap = 100000;

// The double nearest to the decimal literal in tokbuf, which has the form
// digits [. digits] [E [sign] digits]. Values beyond the doubles' range come
// out as infinity, values below it as 0, as the C library's conversion gives.
double real_value() {
  double value = 0;
  const auto result = std::from_chars(tokbuf, tokbuf + toklen, value);
  if (result.ec != std::errc::result_out_of_range) return value;
  // Out of range: the decimal exponent of the leading digit says which way.
  int i = 0;
  while (i < toklen && tokbuf[i] == '0') ++i;
  long magnitude = 0;
  int significant = 0;
  for (; i < toklen && is_digit(static_cast<unsigned char>(tokbuf[i])); ++i) ++significant;
  if (significant > 0) {
    magnitude = significant - 1;
  } else if (i < toklen && tokbuf[i] == '.') {
    for (++i; i < toklen && tokbuf[i] == '0'; ++i) --magnitude;
    --magnitude;
  }
  while (i < toklen && tokbuf[i] != 'E' && tokbuf[i] != 'e') ++i;
  long exponent = 0;
  bool negative = false;
  if (i < toklen) {
    ++i;
    if (tokbuf[i] == '+' || tokbuf[i] == '-') negative = tokbuf[i++] == '-';
    for (; i < toklen; ++i) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (tokbuf[i] - '0');
    }
  }
  return magnitude + (negative ? -exponent : exponent) > 0 ? HUGE_VAL : 0.0;
}

// A number literal: the longest decimal form at the token's start. An E that
// no digit follows (after an optional sign) is not part of it.
std::int16_t number(int c) {
  toklen = 0;
  bool integer = true;
  int digits = 0;
  for (; is_digit(c); c = lexgetc(), ++digits) {
    if (!save(c)) return fail(WKSE_BADREAL);
  }
  if (c == '.') {
    integer = false;
    if (!save(c)) return fail(WKSE_BADREAL);
    for (c = lexgetc(); is_digit(c); c = lexgetc(), ++digits) {
      if (!save(c)) return fail(WKSE_BADREAL);
    }
  }
  if (digits == 0) return fail(WKSE_BADREAL);  // a point with no digit after it
  if (c == 'E' || c == 'e') {
    const int e = c;
    int sign = lexgetc();
    int d = sign;
    if (sign == '+' || sign == '-') {
      d = lexgetc();
    } else {
      sign = 0;
    }
    if (is_digit(d)) {
      integer = false;
      if (!save(e) || (sign != 0 && !save(sign))) return fail(WKSE_BADREAL);
      for (; is_digit(d); d = lexgetc()) {
        if (!save(d)) return fail(WKSE_BADREAL);
      }
      c = d;
    } else {
      lexungetc();                 // d
      if (sign != 0) lexungetc();  // the sign
    }
  }
  lexungetc();  // the character behind the literal (or the E not taken)

  if (integer) {
    long value = 0;
    for (int i = 0; i < toklen && value <= INT16_MAX; ++i) value = value * 10 + (tokbuf[i] - '0');
    if (value <= INT16_MAX) {
      yylval.ival = static_cast<std::int16_t>(value);
      return T_INT;
    }
  }
  yylval.real = real_value();
  return T_REAL;
}

// ---- Strings and function names

// After the opening quote: the text up to the closing quote, "" standing for
// one quote. The end of the formula, or a character outside 20h-7Eh (left for
// the next token), also ends it.
std::int16_t string() {
  toklen = 0;
  for (;;) {
    int c = lexgetc();
    if (c < 0) break;
    if (!has(c, kStrChar)) {
      lexungetc();
      break;
    }
    if (c == '"') {
      if (lexgetc() != '"') {
        lexungetc();
        break;
      }
    }
    if (!save(c)) return fail(WKSE_LONGSTR);
  }
  auto* copy = static_cast<char*>(pc::heap_alloc(static_cast<std::size_t>(toklen) + 1));
  if (copy == nullptr) return fail(WKSE_NOSTRING);
  std::memcpy(copy, tokbuf, static_cast<std::size_t>(toklen));
  copy[toklen] = '\0';
  yylval.str = copy;
  return T_STRING;
}

// "@" and the letters, digits and "@" after it, in capitals, found in the
// function-name table.
std::int16_t function() {
  toklen = 0;
  save('@');
  int c = lexgetc();
  for (; has(c, kFuncChar); c = lexgetc()) {
    if (!save(upper(c))) return fail(WKSE_BADFUNC);
  }
  lexungetc();
  tokbuf[toklen] = '\0';
  const WKSFUNC* f = wksfuncbyname(tokbuf);
  if (f == nullptr) return fail(WKSE_BADFUNC);
  yylval.func = FuncValue{f->opcode, f->nargs, 0};
  return T_FUNC;
}

}  // namespace

// ---- Public routines

void lexinit() {
  ready = true;
}

void lexinput(const char* text) {
  static constexpr unsigned char kEmpty[] = "";
  cur = Cursor{text != nullptr ? reinterpret_cast<const unsigned char*>(text) : kEmpty};
  lexpending = 0;
}

int lexgetc() {
  if (cur.end) return -1;
  const int c = cur.text[cur.pos];
  if (c == 0) {
    cur.end = true;
    return -1;
  }
  ++cur.pos;
  return c;
}

void lexungetc() {
  if (cur.end) {
    cur.end = false;
  } else if (cur.pos > cur.start) {
    --cur.pos;
  }
}

std::uint16_t relref(std::int16_t target, std::int16_t base) {
  // Bit 15 set, bit 14 clear, bits 13-0 the offset as a 14-bit two's
  // complement number.
  const auto d = static_cast<std::uint16_t>(target - base);
  return static_cast<std::int16_t>(d) >= 0 ? static_cast<std::uint16_t>(d | 0x8000u)
                                           : static_cast<std::uint16_t>(d & 0xBFFFu);
}

bool lexcol(std::uint16_t* word) {
  int c = lexgetc();
  const bool absolute = c == '$';
  if (absolute) c = lexgetc();
  if (!is_letter(c)) return false;
  int col = upper(c) - 'A';
  const int second = lexgetc();
  if (is_letter(second)) {
    col = (col + 1) * kLetters + (upper(second) - 'A');
    if (col > kLastColumn) return false;
  } else {
    lexungetc();
  }
  *word =
      absolute ? static_cast<std::uint16_t>(col) : relref(static_cast<std::int16_t>(col), formcol);
  return true;
}

bool lexrow(std::uint16_t* word) {
  int c = lexgetc();
  const bool absolute = c == '$';
  if (absolute) c = lexgetc();
  if (!is_digit(c)) return false;
  int number = 0;
  for (; is_digit(c); c = lexgetc()) {
    if (number <= kRows) number = number * 10 + (c - '0');  // stays above kRows once there
  }
  lexungetc();
  if (number == 0 || number > kRows) return false;
  const auto index = static_cast<std::int16_t>(number - 1);
  *word = absolute ? static_cast<std::uint16_t>(index) : relref(index, formrow);
  return true;
}

std::int16_t yylex() {
  if (!ready) lexinit();
  cur.start = cur.pos;
  const int c = lexgetc();
  if (c < 0) return T_END;
  const std::int16_t cls = kClasses[static_cast<std::size_t>(c)];
  if (cls >= T_AND) return cls;  // a one-character token
  switch (cls) {
    case kCompare:
      return comparison(c);
    case kLogical:
      return logical();
    case kNumber:
      return number(c);
    case kString:
      return string();
    case kFunction:
      return function();
    case kName:
      rewind_token();
      return name_or_reference();
    case kBang:
      return single_range();
    default:
      return fail(WKSE_BADCHAR);
  }
}

}  // namespace wksf
