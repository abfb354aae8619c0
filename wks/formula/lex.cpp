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
#include "wks/formula/sheet.h"

namespace wksf {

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

constexpr std::array<std::int16_t, 256> make_classes() {
  std::array<std::int16_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] = wks::printable(static_cast<unsigned>(c)) ? kName : kBad;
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
    const bool letter = wks::letter_index(c) >= 0;
    std::uint8_t f = 0;
    if (digit) f |= kDigit;
    if (digit || letter || c == '@') f |= kFuncChar;
    if (wks::printable(static_cast<unsigned>(c))) f |= kStrChar;
    t[static_cast<std::size_t>(c)] = f;
  }
  return t;
}

constexpr std::array<std::int16_t, 256> kClasses = make_classes();
constexpr std::array<std::uint8_t, 256> kFlags = make_flags();

static_assert(kClasses['A'] == kName && kClasses[' '] == kName && kClasses['$'] == kName);
static_assert(kClasses['7'] == kNumber && kClasses[0x7F] == kBad && kClasses[0x1F] == kBad);
static_assert(kClasses['^'] == T_EXP && (kFlags['z'] & kFuncChar) && !(kFlags['$'] & kFuncChar));

// c is a cursor result: -1 at the end, else 0 to 255.
bool has(int c, Flag f) {
  return c >= 0 && (kFlags[static_cast<std::size_t>(c)] & f) != 0;
}
bool is_digit(int c) {
  return has(c, kDigit);
}
int upper(int c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// ---- The cursor

// Back to the first character of the current token.
void rewind_token(LexState& lex) {
  lex.cur.pos = lex.cur.start;
  lex.cur.end = false;
}

// ---- The token text buffer

// Appends c; false when the text would reach kTokenMax characters.
bool save(LexState& lex, int c) {
  if (lex.toklen >= kTokenMax - 1) return false;
  lex.tokbuf[lex.toklen++] = static_cast<char>(c);
  return true;
}

// A lexical failure: the status waits for the parser, which stops at T_BAD.
// at is where the failed part begins: the token's first character, or for
// a reference the cell or corner that could not be read.
std::int16_t bad_token(LexState& lex, std::int16_t status, std::size_t at) {
  lex.pending = status;
  lex.failure.at = at;
  return T_BAD;
}
std::int16_t bad_token(LexState& lex, std::int16_t status) {
  return bad_token(lex, status, lex.cur.start);
}

// ---- Addresses

// The second column and row of a range, after its one or two points.
std::int16_t range_end(LexState& lex, std::uint16_t col, std::uint16_t row) {
  std::uint16_t endcol = 0;
  std::uint16_t endrow = 0;
  const std::size_t at = lex.cur.pos;
  if (!lexcol(lex, &endcol)) return bad_token(lex, WKSE_BADCOL, at);
  if (!lexrow(lex, &endrow)) return bad_token(lex, WKSE_BADROW, at);
  lex.yylval.range[0] = col;
  lex.yylval.range[1] = row;
  lex.yylval.range[2] = endcol;
  lex.yylval.range[3] = endrow;
  return T_RANGE;
}

// A cell reference, or two joined by one or two points, from the cursor.
std::int16_t reference(LexState& lex) {
  std::uint16_t col = 0;
  std::uint16_t row = 0;
  const std::size_t at = lex.cur.pos;
  if (!lexcol(lex, &col)) return bad_token(lex, WKSE_BADCOL, at);
  if (!lexrow(lex, &row)) return bad_token(lex, WKSE_BADROW, at);
  if (lexgetc(lex) != '.') {
    lexungetc(lex);
    lex.yylval.cell[0] = col;
    lex.yylval.cell[1] = row;
    return T_CELL;
  }
  if (lexgetc(lex) != '.') lexungetc(lex);
  return range_end(lex, col, row);
}

// "!" and a cell reference: a range of that one cell.
std::int16_t single_range(LexState& lex) {
  std::uint16_t col = 0;
  std::uint16_t row = 0;
  const std::size_t at = lex.cur.pos;
  if (!lexcol(lex, &col)) return bad_token(lex, WKSE_BADCOL, at);
  if (!lexrow(lex, &row)) return bad_token(lex, WKSE_BADROW, at);
  lex.yylval.range[0] = lex.yylval.range[2] = col;
  lex.yylval.range[1] = lex.yylval.range[3] = row;
  return T_RANGE;
}

std::int16_t named_range(LexState& lex, const RNENTRY* e, bool absolute) {
  if (absolute) {
    lex.yylval.range[0] = static_cast<std::uint16_t>(e->startcol);
    lex.yylval.range[1] = static_cast<std::uint16_t>(e->startrow);
    lex.yylval.range[2] = static_cast<std::uint16_t>(e->endcol);
    lex.yylval.range[3] = static_cast<std::uint16_t>(e->endrow);
  } else {
    lex.yylval.range[0] = wks::relative_word(e->startcol, lex.formcol);
    lex.yylval.range[1] = wks::relative_word(e->startrow, lex.formrow);
    lex.yylval.range[2] = wks::relative_word(e->endcol, lex.formcol);
    lex.yylval.range[3] = wks::relative_word(e->endrow, lex.formrow);
  }
  return T_RANGE;
}

}  // namespace

// The lexer's choice between a name and a reference, for the lexer and for
// WKSFTEXT, which spells each reference so that no name takes it.
NameAt name_at(const RangeNames* names, const char* text) {
  const auto* name = reinterpret_cast<const unsigned char*>(text);
  const char probe[3] = {static_cast<char>(name[0]),
                         name[0] != 0 ? static_cast<char>(name[1]) : '\0', '\0'};
  switch (prefix_in(names, probe)) {
    case 2: {
      char word[wks::kRangeNameSize];
      int len = 0;
      while (len < static_cast<int>(wks::kRangeNameMax) && name[len] != 0) {
        word[len] = static_cast<char>(name[len]);
        ++len;
      }
      for (; len >= 2; --len) {
        word[len] = '\0';
        if (const RNENTRY* e = find_in(names, word)) return {e, len};
      }
      // Text that begins like a longer name but is none (AB5 where only ABC
      // exists) is read as a reference, as when no name begins so; this
      // keeps ordinary references working, and status 9 never arises.
      return {nullptr, 0};
    }
    case 1: {
      const char single[2] = {probe[0], '\0'};
      return {find_in(names, single), 1};  // null: the prefix sets and the table disagree
    }
    default:
      return {nullptr, 0};
  }
}

namespace {

// A range name, or else a cell or range reference, beginning at the token's
// first character (a "$" there makes a name absolute). Range names win: with
// a one-character name A, the text A1 is that name followed by the number 1.
std::int16_t name_or_reference(LexState& lex) {
  const unsigned char* first = lex.cur.text + lex.cur.start;
  const bool absolute = first[0] == '$';
  const unsigned char* name = absolute ? first + 1 : first;
  const NameAt found = name_at(lex.names, reinterpret_cast<const char*>(name));
  if (found.len > 0) {
    if (found.entry == nullptr) return bad_token(lex, WKSE_RANGE1);
    lex.cur.pos = static_cast<std::size_t>(name + found.len - lex.cur.text);
    return named_range(lex, found.entry, absolute);
  }
  rewind_token(lex);
  return reference(lex);
}

// ---- Operators

std::int16_t comparison(LexState& lex, int c) {
  const int next = lexgetc(lex);
  if (c == '<') {
    if (next == '=') return T_LE;
    if (next == '>') return T_NE;
    lexungetc(lex);
    return T_LT;
  }
  if (next == '=') return T_GE;
  lexungetc(lex);
  return T_GT;
}

// After "#": #AND#, #NOT# or #OR#, spelt exactly so; otherwise the "#" begins
// a name or reference.
std::int16_t logical(LexState& lex) {
  const int c = lexgetc(lex);
  if (c == 'A' || c == 'N' || c == 'O') {
    const int want = c == 'O' ? 3 : 4;
    char word[4];
    int n = 0;
    word[n++] = static_cast<char>(c);
    while (n < want) {
      const int d = lexgetc(lex);
      if (d < 0) break;
      word[n++] = static_cast<char>(d);
    }
    if (n == 4 && std::memcmp(word, "AND#", 4) == 0) return T_AND;
    if (n == 4 && std::memcmp(word, "NOT#", 4) == 0) return T_NOT;
    if (n == 3 && std::memcmp(word, "OR#", 3) == 0) return T_OR;
  }
  rewind_token(lex);
  return name_or_reference(lex);
}

// ---- Numbers

// Far beyond any double's decimal exponent; larger exponents count as this.
constexpr long kExponentCap = 100000;

// The double nearest to the decimal literal text[0..len), which has the form
// digits [. digits] [E [sign] digits]. Values beyond the doubles' range come
// out as infinity, values below it as 0, as the C library's conversion gives.
double real_value(const char* text, int len) {
  double value = 0;
  const auto result = std::from_chars(text, text + len, value);
  if (result.ec != std::errc::result_out_of_range) return value;
  // Out of range: the decimal exponent of the leading digit says which way.
  int i = 0;
  while (i < len && text[i] == '0') ++i;
  long magnitude = 0;
  int significant = 0;
  for (; i < len && is_digit(static_cast<unsigned char>(text[i])); ++i) ++significant;
  if (significant > 0) {
    magnitude = significant - 1;
  } else if (i < len && text[i] == '.') {
    for (++i; i < len && text[i] == '0'; ++i) --magnitude;
    --magnitude;
  }
  while (i < len && text[i] != 'E' && text[i] != 'e') ++i;
  long exponent = 0;
  bool negative = false;
  if (i < len) {
    ++i;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    for (; i < len; ++i) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
    }
  }
  return magnitude + (negative ? -exponent : exponent) > 0 ? HUGE_VAL : 0.0;
}

// A number literal: the longest decimal form at the token's start. An E that
// no digit follows (after an optional sign) is not part of it.
std::int16_t number(LexState& lex, int c) {
  lex.toklen = 0;
  bool integer = true;
  int digits = 0;
  for (; is_digit(c); c = lexgetc(lex), ++digits) {
    if (!save(lex, c)) return bad_token(lex, WKSE_BADREAL);
  }
  if (c == '.') {
    integer = false;
    if (!save(lex, c)) return bad_token(lex, WKSE_BADREAL);
    for (c = lexgetc(lex); is_digit(c); c = lexgetc(lex), ++digits) {
      if (!save(lex, c)) return bad_token(lex, WKSE_BADREAL);
    }
  }
  if (digits == 0) return bad_token(lex, WKSE_BADREAL);  // a point with no digit after it
  if (c == 'E' || c == 'e') {
    const int e = c;
    int sign = lexgetc(lex);
    int d = sign;
    if (sign == '+' || sign == '-') {
      d = lexgetc(lex);
    } else {
      sign = 0;
    }
    if (is_digit(d)) {
      integer = false;
      if (!save(lex, e) || (sign != 0 && !save(lex, sign))) return bad_token(lex, WKSE_BADREAL);
      for (; is_digit(d); d = lexgetc(lex)) {
        if (!save(lex, d)) return bad_token(lex, WKSE_BADREAL);
      }
      c = d;
    } else {
      lexungetc(lex);                 // d
      if (sign != 0) lexungetc(lex);  // the sign
    }
  }
  lexungetc(lex);  // the character behind the literal (or the E not taken)

  if (integer) {
    long value = 0;
    for (int i = 0; i < lex.toklen && value <= INT16_MAX; ++i) {
      value = value * 10 + (lex.tokbuf[i] - '0');
    }
    if (value <= INT16_MAX) {
      lex.yylval.ival = static_cast<std::int16_t>(value);
      return T_INT;
    }
  }
  lex.yylval.real = real_value(lex.tokbuf, lex.toklen);
  return T_REAL;
}

// ---- Strings and function names

// After the opening quote: the text up to the closing quote, "" standing for
// one quote. The end of the formula, or a character outside 20h-7Eh (left for
// the next token), also ends it.
std::int16_t string(LexState& lex) {
  lex.toklen = 0;
  for (;;) {
    int c = lexgetc(lex);
    if (c < 0) break;
    if (!has(c, kStrChar)) {
      lexungetc(lex);
      break;
    }
    if (c == '"') {
      if (lexgetc(lex) != '"') {
        lexungetc(lex);
        break;
      }
    }
    if (!save(lex, c)) return bad_token(lex, WKSE_LONGSTR);
  }
  auto* copy = static_cast<char*>(pc::heap_alloc(static_cast<std::size_t>(lex.toklen) + 1));
  if (copy == nullptr) return bad_token(lex, WKSE_NOSTRING);
  std::memcpy(copy, lex.tokbuf, static_cast<std::size_t>(lex.toklen));
  copy[lex.toklen] = '\0';
  lex.yylval.str = copy;
  return T_STRING;
}

// "@" and the letters, digits and "@" after it, in capitals, found in the
// function-name table.
std::int16_t function(LexState& lex) {
  lex.toklen = 0;
  save(lex, '@');
  int c = lexgetc(lex);
  for (; has(c, kFuncChar); c = lexgetc(lex)) {
    if (!save(lex, upper(c))) return bad_token(lex, WKSE_BADFUNC);
  }
  lexungetc(lex);
  lex.tokbuf[lex.toklen] = '\0';
  const WKSFUNC* f = wksfuncbyname(lex.tokbuf);
  if (f == nullptr) return bad_token(lex, WKSE_BADFUNC);
  lex.yylval.func = FuncValue{f->opcode, f->nargs, 0};
  return T_FUNC;
}

}  // namespace

// ---- Public routines

void lexinput(LexState& lex, std::int16_t col, std::int16_t row, const char* text) {
  static constexpr unsigned char kEmpty[] = "";
  lex.formcol = col;
  lex.formrow = row;
  lex.names = thread_names();
  lex.cur =
      LexState::Cursor{text != nullptr ? reinterpret_cast<const unsigned char*>(text) : kEmpty};
  lex.pending = 0;
  lex.failure = LexState::Failure{};
}

int lexgetc(LexState& lex) {
  if (lex.cur.end) return -1;
  const int c = lex.cur.text[lex.cur.pos];
  if (c == 0) {
    lex.cur.end = true;
    return -1;
  }
  ++lex.cur.pos;
  return c;
}

void lexungetc(LexState& lex) {
  if (lex.cur.end) {
    lex.cur.end = false;
  } else if (lex.cur.pos > lex.cur.start) {
    --lex.cur.pos;
  }
}

bool lexcol(LexState& lex, std::uint16_t* word) {
  int c = lexgetc(lex);
  const bool absolute = c == '$';
  if (absolute) c = lexgetc(lex);
  const int first = wks::letter_index(c);
  if (first < 0) return false;
  const int second = wks::letter_index(lexgetc(lex));
  if (second < 0) lexungetc(lex);
  const int col = wks::column_of(first, second);
  if (col < 0) return false;
  *word = absolute ? static_cast<std::uint16_t>(col)
                   : wks::relative_word(static_cast<std::int16_t>(col), lex.formcol);
  return true;
}

bool lexrow(LexState& lex, std::uint16_t* word) {
  int c = lexgetc(lex);
  const bool absolute = c == '$';
  if (absolute) c = lexgetc(lex);
  if (!is_digit(c)) return false;
  int number = 0;
  for (; is_digit(c); c = lexgetc(lex)) {
    if (number <= wks::kRows) number = number * 10 + (c - '0');  // stays above the last once there
  }
  lexungetc(lex);
  // Row numbers run from 1 to 8192.
  if (number == 0 || number > wks::kRows) return false;
  const auto index = static_cast<std::int16_t>(number - 1);
  *word = absolute ? static_cast<std::uint16_t>(index) : wks::relative_word(index, lex.formrow);
  return true;
}

std::int16_t yylex(LexState& lex) {
  lex.cur.start = lex.cur.pos;
  const int c = lexgetc(lex);
  if (c < 0) return T_END;
  const std::int16_t cls = kClasses[static_cast<std::size_t>(c)];
  if (cls >= T_AND) return cls;  // a one-character token
  switch (cls) {
    case kCompare:
      return comparison(lex, c);
    case kLogical:
      return logical(lex);
    case kNumber:
      return number(lex, c);
    case kString:
      return string(lex);
    case kFunction:
      return function(lex);
    case kName:
      rewind_token(lex);
      return name_or_reference(lex);
    case kBang:
      return single_range(lex);
    default:
      return bad_token(lex, WKSE_BADCHAR);
  }
}

}  // namespace wksf
