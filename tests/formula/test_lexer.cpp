// tests/formula/test_lexer.cpp: the formula lexer: token codes and values,
// address words, numbers, strings, operators, function names, range names
// and every lexical failure. Each case renders the whole token stream of one
// text as a line, so a table row shows exactly what the parser would get.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/testctl.h"
#include "tests/formula/fixture.h"
#include "wks/formula/formula.h"
#include "wks/formula/lex.h"

namespace {

using namespace wksf;

// Four digits with leading zeros, so 1 prints as 0001 and the expected strings keep one width per
// address word.
std::string hex4(std::uint16_t w) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", w);
  return b;
}

// One token as text: its name, and its value in brackets.
std::string render(LexState& lex, std::int16_t t) {
  char b[64];
  switch (t) {
    case T_INT:
      return "INT(" + std::to_string(lex.yylval.ival) + ")";
    case T_REAL:
      std::snprintf(b, sizeof b, "REAL(%.17g)", lex.yylval.real);
      return b;
    case T_STRING: {
      std::string s = "STRING(" + std::string(lex.yylval.str) + ")";
      pc::heap_free(lex.yylval.str);
      return s;
    }
    case T_CELL:
      return "CELL(" + hex4(lex.yylval.cell[0]) + "," + hex4(lex.yylval.cell[1]) + ")";
    case T_RANGE:
      return "RANGE(" + hex4(lex.yylval.range[0]) + "," + hex4(lex.yylval.range[1]) + "," +
             hex4(lex.yylval.range[2]) + "," + hex4(lex.yylval.range[3]) + ")";
    case T_FUNC:
      return "FUNC(" + std::to_string(lex.yylval.func.opcode) + "," +
             std::to_string(lex.yylval.func.nargs) + ")";
    case T_BAD:
      return "BAD(" + std::to_string(lex.pending) + ")";
    case T_END:
      return "END";
    default:
      break;
  }
  static const char* const kNames[] = {
      "AND",  "OR",     "NOT",    "EQ",   "NE",   "LE",     "GE",     "GT",   "LT",
      "PLUS", "MINUS",  "CONCAT", "STAR", "DIV",  "UMINUS", "UPLUS",  "EXP",  "INT",
      "REAL", "STRING", "RANGE",  "CELL", "FUNC", "LPAREN", "RPAREN", "COMMA"};
  if (t >= T_AND && t <= T_COMMA) return kNames[t - T_AND];
  return "?" + std::to_string(t);
}

// The tokens of text for the formula cell (col, row), up to the end or the
// first failure.
std::string tokens(std::int16_t col, std::int16_t row, const std::string& text) {
  LexState lex;
  lexinput(lex, col, row, text.c_str());
  std::string line;
  for (int n = 0; n < 64; ++n) {
    const std::int16_t t = yylex(lex);
    line += (line.empty() ? "" : " ") + render(lex, t);
    if (t == T_END || t == T_BAD) break;
  }
  return line;
}

// Column and row count from 0: {3, 20} is the cell D21.
struct Case {
  std::int16_t col;
  std::int16_t row;
  std::string text;
  std::string expect;
};

class Lexer : public FormulaTest {
 protected:
  // A mismatch doesn't stop the loop, so one run reports every failing row with its text and cell.
  static void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(tokens(c.col, c.row, c.text), c.expect)
          << "text \"" << c.text << "\" at column " << c.col << ", row " << c.row;
    }
  }
};

// An absolute part is the plain index. A relative part sets bit 15 and holds the offset in the low
// 14 bits: A2 seen from D21 is 3 columns left and 19 rows up, giving BFFD and BFED. A column
// beyond IV fails with 5, a missing or out-of-range row with 6. A65537 would pass as row 1 if the
// row number wrapped at 16 bits.
TEST_F(Lexer, CellReferencesGiveAbsoluteAndRelativeAddressWords) {
  check({
      {3, 20, "A2", "CELL(BFFD,BFED) END"},
      {3, 20, "$A$2", "CELL(0000,0001) END"},
      {3, 20, "D21", "CELL(8000,8000) END"},
      {3, 20, "$A2", "CELL(0000,BFED) END"},
      {3, 20, "A$2", "CELL(BFFD,0001) END"},
      {0, 8191, "A1", "CELL(8000,A001) END"},  // 8191 rows up
      {0, 0, "$IV$8192", "CELL(00FF,1FFF) END"},
      {0, 0, "IV8192", "CELL(80FF,9FFF) END"},
      {0, 0, "a1", "CELL(8000,8000) END"},
      {0, 0, "$AB$1", "CELL(001B,0000) END"},
      {0, 0, "$z$0007", "CELL(0019,0006) END"},
      {0, 0, "IW1", "BAD(5)"},
      {0, 0, "ZZ1", "BAD(5)"},
      {0, 0, "A0", "BAD(6)"},
      {0, 0, "A8193", "BAD(6)"},
      {0, 0, "A65537", "BAD(6)"},
      {0, 0, "A", "BAD(6)"},
      {0, 0, "ABC1", "BAD(6)"},  // two letters at most
      {0, 0, "$1", "BAD(5)"},
      {0, 0, "A$", "BAD(6)"},
      {0, 0, "A1 + B1", "CELL(8000,8000) BAD(5)"},  // a space begins no reference
      {0, 0, ":A1", "BAD(5)"},
  });
}

// The words run start column, start row, end column, end row. One or two dots join the corners,
// and a bad second corner fails the whole token, with no CELL given first. After "!" both corners
// are the same cell, and a following dot is read as the start of a number, hence 12.
TEST_F(Lexer, RangesJoinTwoReferencesOrFollowAnExclamationMark) {
  check({
      {0, 0, "$A$1.$B$2", "RANGE(0000,0000,0001,0001) END"},
      {0, 0, "$A$1..$B$2", "RANGE(0000,0000,0001,0001) END"},
      {1, 1, "A1.B2", "RANGE(BFFF,BFFF,8000,8000) END"},
      {0, 0, "A1...B2", "BAD(5)"},
      {0, 0, "A1.5", "BAD(5)"},
      {0, 0, "A1.B", "BAD(6)"},
      {0, 0, "!B2", "RANGE(8001,8001,8001,8001) END"},
      {0, 0, "!$B$2+1", "RANGE(0001,0001,0001,0001) PLUS INT(1) END"},
      {0, 0, "!B2.C3", "RANGE(8001,8001,8001,8001) BAD(12)"},  // "!" takes one cell only
      {0, 0, "!2", "BAD(5)"},
      {0, 0, "!B", "BAD(6)"},
  });
}

// A point or an exponent makes a real even of a whole value, as in 1E3. An exponent without digits
// is left out of the number, so "1e" gives INT(1) and then a column with no row. The number's text
// may have 1023 characters, exponent included: "1.", 1019 fives and "E1" just fit, and one more
// five gives 12.
TEST_F(Lexer, NumbersAreIntegersUpTo32767AndRealsOtherwise) {
  const std::string zeros1023(1023, '0');
  check({
      {0, 0, "32767", "INT(32767) END"},
      {0, 0, "32768", "REAL(32768) END"},
      {0, 0, "007", "INT(7) END"},
      {0, 0, "40000+1", "REAL(40000) PLUS INT(1) END"},
      {0, 0, "1.5-2", "REAL(1.5) MINUS INT(2) END"},
      {0, 0, "1E3", "REAL(1000) END"},
      {0, 0, "2e-1", "REAL(0.20000000000000001) END"},
      {0, 0, "1.5E+3", "REAL(1500) END"},
      {0, 0, "1.", "REAL(1) END"},
      {0, 0, ".5", "REAL(0.5) END"},
      {0, 0, "1.E2", "REAL(100) END"},
      {0, 0, "1e", "INT(1) BAD(6)"},  // the e begins a reference
      {0, 0, "1E+", "INT(1) BAD(6)"},
      {0, 0, "1E+A1", "INT(1) BAD(6)"},
      {0, 0, "1.5.5", "REAL(1.5) REAL(0.5) END"},
      {0, 0, ".", "BAD(12)"},
      {0, 0, ".E5", "BAD(12)"},
      {0, 0, "1E400", "REAL(inf) END"},
      {0, 0, "1" + std::string(400, '0'), "REAL(inf) END"},
      {0, 0, "1E-400", "REAL(0) END"},
      {0, 0, "0." + std::string(400, '0') + "1", "REAL(0) END"},
      {0, 0, "1E99999999999999999999", "REAL(inf) END"},
      {0, 0, zeros1023, "INT(0) END"},
      {0, 0, zeros1023 + "0", "BAD(12)"},
      {0, 0, "1." + std::string(1020, '5'), "REAL(1.5555555555555556) END"},
      {0, 0, "1." + std::string(1019, '5') + "E1", "REAL(15.555555555555555) END"},
      {0, 0, "1." + std::string(1020, '5') + "E1", "BAD(12)"},
  });
}

// The limit of 1023 counts the resulting text, not the source: a doubled quote takes two
// characters but adds one. A control character ends the string, which is still delivered, and
// fails as the next token.
TEST_F(Lexer, StringsTakeDoubledQuotesAndEndAtTheTextOrABadCharacter) {
  const std::string long1023(1023, 'x');
  const std::string doubled = std::string(1022, 'x') + "\"\"";  // 1023 characters of text
  check({
      {0, 0, "\"text\"&B2", "STRING(text) CONCAT CELL(8001,8001) END"},
      {0, 0, "\"a\"\"b\"", "STRING(a\"b) END"},
      {0, 0, "\"\"", "STRING() END"},
      {0, 0, "\"abc", "STRING(abc) END"},
      {0, 0, "\"a b#$@!\"1", "STRING(a b#$@!) INT(1) END"},
      {0, 0, "\"ab\x01\"", "STRING(ab) BAD(4)"},
      {0, 0, "\"" + long1023 + "\"", "STRING(" + long1023 + ") END"},
      {0, 0, "\"" + doubled + "\"", "STRING(" + std::string(1022, 'x') + "\") END"},
      {0, 0, "\"" + long1023 + "x\"", "BAD(11)"},
  });
}

TEST_F(Lexer, StringCopyThatFindsNoMemoryFailsWithStatus10) {
  // The injected failure hits the next allocation and is then spent, so the same text lexes
  // normally the second time.
  pc::test::heap_fail_at(1);
  EXPECT_EQ(tokens(0, 0, "\"abc\""), "BAD(10)");
  EXPECT_EQ(tokens(0, 0, "\"abc\""), "STRING(abc) END");
}

// The longest operator wins from left to right: "<><=>=" splits into three pairs, while "=<" is no
// pair and gives two tokens. The # words need capitals and their closing mark.
TEST_F(Lexer, OperatorsAreReadWithoutSkippingAnything) {
  check({
      {0, 0, "(),+-*/^&=", "LPAREN RPAREN COMMA PLUS MINUS STAR DIV EXP CONCAT EQ END"},
      {0, 0, "<><=>=", "NE LE GE END"},
      {0, 0, "=<", "EQ LT END"},
      {0, 0, "><", "GT LT END"},
      {0, 0, "<", "LT END"},
      {0, 0, ">", "GT END"},
      {0, 0, "#AND##OR##NOT#", "AND OR NOT END"},
      {0, 0, "#ORX", "BAD(5)"},
      {0, 0, "#and#", "BAD(5)"},
      {0, 0, "#AN", "BAD(5)"},
      {0, 0, "#", "BAD(5)"},
      {0, 0, "\x01", "BAD(4)"},
      {0, 0, "\x1F", "BAD(4)"},
      {0, 0, "\x7F", "BAD(4)"},
      {0, 0, "\xFF", "BAD(4)"},
      {0, 0, "", "END"},
  });
}

// FUNC shows the opcode and the argument count, 255 standing for any number. Digits and "@" belong
// to the name, as @ATAN2 and @@ need, so "@SUM2" is looked up whole and fails instead of giving
// @SUM and then 2.
TEST_F(Lexer, FunctionNamesAreFoundInCapitals) {
  check({
      {0, 0, "@SUM(", "FUNC(80,255) LPAREN END"},
      {0, 0, "@sum", "FUNC(80,255) END"},
      {0, 0, "@DaTe(87", "FUNC(54,3) LPAREN INT(87) END"},
      {0, 0, "@@", "FUNC(115,1) END"},
      {0, 0, "@ATAN2", "FUNC(42,2) END"},
      {0, 0, "@PI+1", "FUNC(38,0) PLUS INT(1) END"},
      {0, 0, "@SUM2", "BAD(15)"},
      {0, 0, "@SUM@", "BAD(15)"},
      {0, 0, "@", "BAD(15)"},
      {0, 0, "@" + std::string(1023, 'A'), "BAD(15)"},
  });
}

// Names match with case, and "$" makes the whole range absolute. Without it the corners are
// offsets: from row 9, rows 0 and 4 become BFF7 and BFFB. Lookup tries at most 15 characters and
// shortens until a name fits: "$XYZ" finds XY, and the Z left over is a column with no row, hence
// 6. "$Q1" likewise gives the name Q and the number 1, not the cell.
TEST_F(Lexer, RangeNamesWinOverReferencesLongestFirst) {
  ASSERT_EQ(rnadd("SALES", 0, 0, 0, 4), WKS_OK);
  ASSERT_EQ(rnadd("ABC", 1, 2, 3, 4), WKS_OK);
  ASSERT_EQ(rnadd("XY", 5, 5, 5, 5), WKS_OK);
  ASSERT_EQ(rnadd("XYZW", 6, 6, 6, 6), WKS_OK);
  ASSERT_EQ(rnadd("Q", 7, 7, 7, 7), WKS_OK);
  ASSERT_EQ(rnadd(" T", 8, 8, 8, 8), WKS_OK);
  ASSERT_EQ(rnadd("LONGNAMEFIFTEEN", 9, 9, 9, 9), WKS_OK);       // 15 characters
  ASSERT_EQ(rnadd("LONGNAMEFIFTEENX", 10, 10, 10, 10), WKS_OK);  // 16: never looked up
  check({
      {0, 9, "SALES", "RANGE(8000,BFF7,8000,BFFB) END"},
      {0, 9, "$SALES", "RANGE(0000,0000,0000,0004) END"},
      {0, 9, "sales", "BAD(5)"},  // no name: the column SA is beyond IV
      {0, 0, "$ABC", "RANGE(0001,0002,0003,0004) END"},
      {0, 0, "$ABCD1", "RANGE(0001,0002,0003,0004) CELL(8003,8000) END"},
      {0, 0, "AB5", "CELL(801B,8004) END"},  // begins like ABC, is no name
      {0, 0, "$AB$5", "CELL(001B,0004) END"},
      {0, 0, "$XYZ", "RANGE(0005,0005,0005,0005) BAD(6)"},  // XYZ is not XYZW
      {0, 0, "$XYZW", "RANGE(0006,0006,0006,0006) END"},
      {0, 0, "$Q1", "RANGE(0007,0007,0007,0007) INT(1) END"},
      {0, 0, "$ T", "RANGE(0008,0008,0008,0008) END"},
      {0, 0, "A1 T", "CELL(8000,8000) RANGE(8008,8008,8008,8008) END"},
      {0, 0, "$LONGNAMEFIFTEENX", "RANGE(0009,0009,0009,0009) BAD(6)"},
      {0, 0, "$", "BAD(5)"},
  });
}

}  // namespace
