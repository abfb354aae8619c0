// wks/formula/functions.cpp: the 93 worksheet functions the formula compiler
// knows, with their opcodes and argument counts, and the two lookups: by name
// (the lexer's binary search) and by opcode (the decoder's scan from the top).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wks/formula/formula.h"

namespace {

// Rows whose argument count is kAny take any number of arguments; the
// encoded call then carries the number given in a count byte.
constexpr std::uint8_t kAny = WKS_ANYARGS;
// A name holds at most this many characters before its NUL.
constexpr std::size_t kNameMax = sizeof(WKSFUNC::name) - 1;
// Every opcode in this range belongs to at least one row.
constexpr unsigned kFirstFuncOp = 31;
constexpr unsigned kLastFuncOp = 121;

}  // namespace

// The rows stand in ascending byte order of their names ("@" sorts below the
// letters, a name before every longer name it begins): the binary search
// relies on it. 114 is both "@APP" and "@CALL", 55 both "@NOW" and "@TODAY";
// the opcode scan finds the earlier row of each pair.
extern "C" constexpr WKSFUNC wksfuncs[WKS_NFUNCS] = {
    {"@@", 115, 1},        {"@ABS", 33, 1},      {"@ACOS", 45, 1},        {"@APP", 114, 1},
    {"@ASIN", 44, 1},      {"@ATAN", 43, 1},     {"@ATAN2", 42, 2},       {"@AVG", 81, kAny},
    {"@CALL", 114, 1},     {"@CELL", 108, 2},    {"@CELLPOINTER", 79, 1}, {"@CHAR", 74, 1},
    {"@CHOOSE", 48, kAny}, {"@CLEAN", 110, 1},   {"@CODE", 75, 1},        {"@COLS", 99, 1},
    {"@COS", 40, 1},       {"@COUNT", 82, kAny}, {"@CTERM", 118, 3},      {"@DATE", 54, 3},
    {"@DATEVALUE", 77, 1}, {"@DAVG", 92, 3},     {"@DAY", 60, 1},         {"@DCOUNT", 93, 3},
    {"@DDB", 121, 4},      {"@DMAX", 95, 3},     {"@DMIN", 94, 3},        {"@DSTD", 97, 3},
    {"@DSUM", 91, 3},      {"@DVAR", 96, 3},     {"@ERR", 32, 0},         {"@EXACT", 113, 2},
    {"@EXP", 46, 1},       {"@FALSE", 51, 0},    {"@FIND", 76, 3},        {"@FV", 58, 3},
    {"@HLOOKUP", 90, 3},   {"@HOUR", 65, 1},     {"@IF", 59, 3},          {"@INDEX", 98, 3},
    {"@INT", 34, 1},       {"@IRR", 89, 2},      {"@ISERR", 50, 1},       {"@ISNA", 49, 1},
    {"@ISNUMBER", 68, 1},  {"@ISSTRING", 69, 1}, {"@LEFT", 104, 2},       {"@LENGTH", 70, 1},
    {"@LN", 37, 1},        {"@LOG", 36, 1},      {"@LOWER", 103, 1},      {"@MAX", 84, kAny},
    {"@MID", 73, 3},       {"@MIN", 83, kAny},   {"@MINUTE", 66, 1},      {"@MOD", 47, 2},
    {"@MONTH", 61, 1},     {"@N", 112, 1},       {"@NA", 31, 0},          {"@NOW", 55, 0},
    {"@NPV", 86, 2},       {"@PI", 38, 0},       {"@PMT", 56, 3},         {"@PROPER", 107, 1},
    {"@PV", 57, 3},        {"@RAND", 53, 0},     {"@RATE", 116, 3},       {"@REPEAT", 101, 2},
    {"@REPLACE", 106, 4},  {"@RIGHT", 105, 2},   {"@ROUND", 63, 2},       {"@ROWS", 100, 1},
    {"@S", 111, 1},        {"@SECOND", 67, 1},   {"@SIN", 39, 1},         {"@SLN", 119, 3},
    {"@SQRT", 35, 1},      {"@STD", 88, kAny},   {"@STRING", 72, 2},      {"@SUM", 80, kAny},
    {"@SYD", 120, 4},      {"@TAN", 41, 1},      {"@TERM", 117, 3},       {"@TIME", 64, 3},
    {"@TIMEVALUE", 78, 1}, {"@TODAY", 55, 0},    {"@TRIM", 109, 1},       {"@TRUE", 52, 0},
    {"@UPPER", 102, 1},    {"@VALUE", 71, 1},    {"@VAR", 87, kAny},      {"@VLOOKUP", 85, 3},
    {"@YEAR", 62, 1},
};

extern "C" const std::int16_t wksnfuncs = WKS_NFUNCS;

namespace {

// The standard string comparison, bytes taken as unsigned, usable at
// compile time.
constexpr int namecmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto ca = static_cast<unsigned char>(*a);
    const auto cb = static_cast<unsigned char>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

constexpr bool wellformed(const WKSFUNC& row) {
  if (row.name[0] != '@' || row.name[kNameMax] != '\0') return false;
  // NUL-padded: nothing but NULs after the first one.
  bool ended = false;
  for (char c : row.name) {
    if (ended && c != '\0') return false;
    if (c == '\0') ended = true;
  }
  return true;
}

constexpr bool table_sound() {
  if (sizeof(wksfuncs) / sizeof(wksfuncs[0]) != 93) return false;
  for (std::size_t i = 0; i < WKS_NFUNCS; ++i) {
    if (!wellformed(wksfuncs[i])) return false;
    if (i > 0 && namecmp(wksfuncs[i - 1].name, wksfuncs[i].name) >= 0) return false;
  }
  for (unsigned op = kFirstFuncOp; op <= kLastFuncOp; ++op) {
    bool held = false;
    for (const WKSFUNC& row : wksfuncs) held = held || row.opcode == op;
    if (!held) return false;
  }
  return true;
}

static_assert(table_sound(),
              "the function table must hold 93 well-formed rows in ascending byte order "
              "covering every function opcode");
static_assert(sizeof(WKSFUNC) == 22, "a row is a 20-byte name, the opcode and the count");

}  // namespace

extern "C" const WKSFUNC* wksfuncbyname(const char* name) {
  if (name == nullptr) return nullptr;
  // Each comparison stops at the row's NUL at the latest, so a name of any
  // length is read no further than 20 bytes.
  int low = 0;
  int high = wksnfuncs;
  while (low < high) {
    const int middle = (low + high) / 2;
    const int cmp = std::strcmp(name, wksfuncs[middle].name);
    if (cmp == 0) return &wksfuncs[middle];
    if (cmp > 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

extern "C" const WKSFUNC* wksfuncbyop(unsigned opcode) {
  for (const WKSFUNC& row : wksfuncs) {
    if (row.opcode == opcode) return &row;
  }
  return nullptr;
}
