// tests/formula/test_functions.cpp: the function-name table and its lookups
// by name (binary search) and by opcode (first row in table order).
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "wks/formula/formula.h"

namespace {

struct NameCase {
  const char* name;
  unsigned opcode;
  unsigned nargs;
};

// Rows that sit next to each other or share a prefix, the two ends of the
// table, both rows of each shared opcode, and the zero- and four-argument
// functions.
constexpr NameCase kFound[] = {
    {"@@", 115, 1},          {"@YEAR", 62, 1}, {"@SUM", 80, 255},    {"@ATAN", 43, 1},
    {"@ATAN2", 42, 2},       {"@N", 112, 1},   {"@NA", 31, 0},       {"@NOW", 55, 0},
    {"@NPV", 86, 2},         {"@S", 111, 1},   {"@SECOND", 67, 1},   {"@CELL", 108, 2},
    {"@CELLPOINTER", 79, 1}, {"@APP", 114, 1}, {"@CALL", 114, 1},    {"@TODAY", 55, 0},
    {"@PI", 38, 0},          {"@ERR", 32, 0},  {"@FALSE", 51, 0},    {"@TRUE", 52, 0},
    {"@RAND", 53, 0},        {"@DDB", 121, 4}, {"@REPLACE", 106, 4}, {"@SYD", 120, 4},
    {"@CHOOSE", 48, 255},    {"@DATE", 54, 3},
};

TEST(FunctionTable, NamesFindTheirRows) {
  for (const NameCase& c : kFound) {
    SCOPED_TRACE(c.name);
    const WKSFUNC* row = wksfuncbyname(c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, c.name);
    EXPECT_EQ(row->opcode, c.opcode);
    EXPECT_EQ(row->nargs, c.nargs);
  }
}

TEST(FunctionTable, EveryRowIsFoundByItsOwnName) {
  ASSERT_EQ(wksnfuncs, 93);
  for (int i = 0; i < wksnfuncs; ++i) {
    SCOPED_TRACE(wksfuncs[i].name);
    EXPECT_EQ(wksfuncbyname(wksfuncs[i].name), &wksfuncs[i]);
  }
}

TEST(FunctionTable, OnlyTheEightListFunctionsTakeAnyNumber) {
  const std::set<std::string> expected = {"@AVG", "@CHOOSE", "@COUNT", "@MAX",
                                          "@MIN", "@STD",    "@SUM",   "@VAR"};
  std::set<std::string> any;
  for (const WKSFUNC& row : wksfuncs) {
    if (row.nargs == WKS_ANYARGS) any.insert(row.name);
  }
  EXPECT_EQ(any, expected);
}

TEST(FunctionTable, OtherNamesMatchNothing) {
  // Lower case is the lexer's business: the lookup compares exactly.
  const char* const misses[] = {"@sum",   "@",    "@SUMS", "@SU",    "",    "SUM",
                                "@ATAN3", "@AAA", "@ZZZ",  "@YEARS", "@@@", "@CELLPOINTERS"};
  for (const char* name : misses) {
    SCOPED_TRACE(name);
    EXPECT_EQ(wksfuncbyname(name), nullptr);
  }
  EXPECT_EQ(wksfuncbyname(nullptr), nullptr);
}

TEST(FunctionTable, LongNamesMatchNothingAndAreReadNoFurtherThanNeeded) {
  // Each name lies in a block of exactly its own size, so a sanitizer build
  // sees any read past its NUL. They begin like real rows, so the search
  // compares well into them.
  for (const std::string_view head : {"@SUM", "@CELLPOINTER", "@YEAR", "@@"}) {
    for (const std::size_t len : {std::size_t{19}, std::size_t{20}, std::size_t{2000}}) {
      std::string text(head);
      text.resize(len, 'X');
      auto block = std::make_unique<char[]>(len + 1);
      std::memcpy(block.get(), text.c_str(), len + 1);
      SCOPED_TRACE(text.substr(0, 24));
      EXPECT_EQ(wksfuncbyname(block.get()), nullptr);
    }
  }
}

// Each opcode of the functions, 31 to 121, by its name; 114 and 55 have two
// names ("@CALL" and "@TODAY" too), and the first row in table order is found.
// clang-format off
constexpr const char* kByOpcode[] = {
    /*  31 */ "@NA", "@ERR", "@ABS", "@INT",
    /*  35 */ "@SQRT", "@LOG", "@LN", "@PI", "@SIN",
    /*  40 */ "@COS", "@TAN", "@ATAN2", "@ATAN", "@ASIN",
    /*  45 */ "@ACOS", "@EXP", "@MOD", "@CHOOSE", "@ISNA",
    /*  50 */ "@ISERR", "@FALSE", "@TRUE", "@RAND", "@DATE",
    /*  55 */ "@NOW", "@PMT", "@PV", "@FV", "@IF",
    /*  60 */ "@DAY", "@MONTH", "@YEAR", "@ROUND", "@TIME",
    /*  65 */ "@HOUR", "@MINUTE", "@SECOND", "@ISNUMBER", "@ISSTRING",
    /*  70 */ "@LENGTH", "@VALUE", "@STRING", "@MID", "@CHAR",
    /*  75 */ "@CODE", "@FIND", "@DATEVALUE", "@TIMEVALUE", "@CELLPOINTER",
    /*  80 */ "@SUM", "@AVG", "@COUNT", "@MIN", "@MAX",
    /*  85 */ "@VLOOKUP", "@NPV", "@VAR", "@STD", "@IRR",
    /*  90 */ "@HLOOKUP", "@DSUM", "@DAVG", "@DCOUNT", "@DMIN",
    /*  95 */ "@DMAX", "@DVAR", "@DSTD", "@INDEX", "@COLS",
    /* 100 */ "@ROWS", "@REPEAT", "@UPPER", "@LOWER", "@LEFT",
    /* 105 */ "@RIGHT", "@REPLACE", "@PROPER", "@CELL", "@TRIM",
    /* 110 */ "@CLEAN", "@S", "@N", "@EXACT", "@APP",
    /* 115 */ "@@", "@RATE", "@TERM", "@CTERM", "@SLN",
    /* 120 */ "@SYD", "@DDB",
};
// clang-format on
static_assert(std::size(kByOpcode) == 121 - 31 + 1);

TEST(FunctionTable, OpcodesFindTheFirstRowInTableOrder) {
  for (unsigned op = 31; op <= 121; ++op) {
    SCOPED_TRACE(op);
    const WKSFUNC* row = wksfuncbyop(op);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, kByOpcode[op - 31]);
    EXPECT_EQ(row->opcode, op);
  }
}

TEST(FunctionTable, OpcodesOutsideTheFunctionsHaveNoName) {
  for (unsigned op = 0; op <= 30; ++op) EXPECT_EQ(wksfuncbyop(op), nullptr) << op;
  for (unsigned op = 122; op <= 300; ++op) EXPECT_EQ(wksfuncbyop(op), nullptr) << op;
  EXPECT_EQ(wksfuncbyop(256 + 80), nullptr);  // no wrap to @SUM
}

}  // namespace
