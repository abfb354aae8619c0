// tests/formula/test_encode.cpp: WKSENCODE: the code of every grammar rule,
// the precedences, function calls and their argument counts, the status a
// failure gives, the limits of the parser's stacks and of the caller's
// buffer, and the release of string copies on every way out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/testctl.h"
#include "tests/formula/fixture.h"
#include "tests/support/bytes.h"
#include "wks/formula/formula.h"

namespace {

// The buffer WKSFORM hands to the compiler.
constexpr int kFormBuffer = WKS_FORMSIZE;

struct Result {
  int status;
  std::string bytes;  // on success the length word and the code, in hexadecimal
};

// Bytes as upper-case hexadecimal, a blank between bytes.
std::string hex(const std::uint8_t* p, std::size_t n) {
  return tabsheet_test::hex(p, n, " ", true);
}

// Compiles text for the cell (col, row) into a heap buffer of exactly size
// bytes, so that the sanitizer sees any write past it.
Result encode(const std::string& text, std::int16_t col = 0, std::int16_t row = 0,
              int size = kFormBuffer) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size), 0xEE);
  const int status =
      WKSENCODE(col, row, text.c_str(), buffer.data(), static_cast<std::int16_t>(size));
  if (status != WKS_OK) {
    EXPECT_EQ(hex(buffer.data(), 2), "00 00") << "the length word after status " << status;
    return {status, ""};
  }
  const auto n = static_cast<std::size_t>(buffer[0] | (buffer[1] << 8));
  EXPECT_LE(n + 2, buffer.size());
  return {status, hex(buffer.data(), n + 2)};
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct Case {
  std::string text;
  int status;
  std::string bytes;  // empty for a failure
  std::int16_t col = 0;
  std::int16_t row = 0;
};

class Encode : public FormulaTest {
 protected:
  static void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const Result r = encode(c.text, c.col, c.row);
      EXPECT_EQ(r.status, c.status) << "text \"" << c.text << "\"";
      EXPECT_EQ(r.bytes, c.bytes) << "text \"" << c.text << "\"";
    }
  }
};

TEST_F(Encode, OperandsAndOperatorsComeOutInPostfixOrder) {
  check({
      {"", 0, "01 00 03"},
      {"@SUM(A2.A15)", 0, "0C 00 02 00 80 F1 BF 00 80 FE BF 50 01 03", 0, 16},
      {"@DATE(87,6,11)", 0, "0B 00 05 57 00 05 06 00 05 0B 00 36 03"},
      {"+B3*$C$4-1.5", 0,
       "17 00 01 01 80 02 80 17 01 02 00 03 00 0B 00 00 00 00 00 00 00 F8 3F 0A 03"},
      {"#NOT#A1", 0, "07 00 01 00 80 00 80 16 03"},
      {"\"text\"&B2", 0, "0D 00 06 74 65 78 74 00 01 01 80 01 80 18 03"},
      {"\"a\"\"b\"", 0, "06 00 06 61 22 62 00 03"},
      {"(1+2)*3", 0, "0D 00 05 01 00 05 02 00 09 04 05 03 00 0B 03"},
      {"1<>2", 0, "08 00 05 01 00 05 02 00 0F 03"},
      {"1=2", 0, "08 00 05 01 00 05 02 00 0E 03"},
      {"1<=2", 0, "08 00 05 01 00 05 02 00 10 03"},
      {"1>=2", 0, "08 00 05 01 00 05 02 00 11 03"},
      {"1<2", 0, "08 00 05 01 00 05 02 00 12 03"},
      {"1>2", 0, "08 00 05 01 00 05 02 00 13 03"},
      {"1#AND#2", 0, "08 00 05 01 00 05 02 00 14 03"},
      {"1#OR#2", 0, "08 00 05 01 00 05 02 00 15 03"},
      {"1/2", 0, "08 00 05 01 00 05 02 00 0C 03"},
      {"!$B$2", 0, "0A 00 02 01 00 01 00 01 00 01 00 03"},
      {"A1.B2", 0, "0A 00 02 FF BF FF BF 00 80 00 80 03", 1, 1},
  });
}

TEST_F(Encode, PrecedenceAndAssociativityDecideTheOrder) {
  check({
      {"-2^2", 0, "09 00 05 02 00 05 02 00 0D 08 03"},                    // -(2^2)
      {"2^3^2", 0, "0C 00 05 02 00 05 03 00 05 02 00 0D 0D 03"},          // 2^(3^2)
      {"1-2-3", 0, "0C 00 05 01 00 05 02 00 0A 05 03 00 0A 03"},          // (1-2)-3
      {"1-2*3", 0, "0C 00 05 01 00 05 02 00 05 03 00 0B 0A 03"},          // 1-(2*3)
      {"1*2/3", 0, "0C 00 05 01 00 05 02 00 0B 05 03 00 0C 03"},          // (1*2)/3
      {"-A1/B1", 0, "0D 00 01 00 80 00 80 08 01 01 80 00 80 0C 03"},      // (-A1)/B1
      {"+1^2", 0, "09 00 05 01 00 05 02 00 0D 17 03"},                    // +(1^2)
      {"#NOT#A1=B1", 0, "0D 00 01 00 80 00 80 01 01 80 00 80 0E 16 03"},  // #NOT#(A1=B1)
      {"#NOT#1+2*3", 0, "0D 00 05 01 00 05 02 00 05 03 00 0B 09 16 03"},
      {"#NOT#1#AND#2", 0, "09 00 05 01 00 16 05 02 00 14 03"},  // (#NOT#1)#AND#2
      {"A1#AND#B1#OR#C1", 0,
       "12 00 01 00 80 00 80 01 01 80 00 80 14 01 02 80 00 80 15 03"},  // (A1#AND#B1)#OR#C1
      {"1#OR#2=3", 0, "0C 00 05 01 00 05 02 00 05 03 00 0E 15 03"},     // 1#OR#(2=3)
      {"A1&B1+C1", 0, "12 00 01 00 80 00 80 01 01 80 00 80 18 01 02 80 00 80 09 03"},
      {"A1&B1=C1", 0, "12 00 01 00 80 00 80 01 01 80 00 80 18 01 02 80 00 80 0E 03"},
      {"1+2=3-4", 0, "10 00 05 01 00 05 02 00 09 05 03 00 05 04 00 0A 0E 03"},
      {"2/-3", 0, "09 00 05 02 00 05 03 00 08 0C 03"},
      {"1+#NOT#2", 0, "09 00 05 01 00 05 02 00 16 09 03"},
      {"2^-1", 0, "09 00 05 02 00 05 01 00 08 0D 03"},
      {"--+1", 0, "07 00 05 01 00 17 08 08 03"},
      {"(1)", 0, "05 00 05 01 00 04 03"},
      {"((1))", 0, "06 00 05 01 00 04 04 03"},
      {"1<2<3", WKSE_SYNTAX, ""},  // comparisons do not chain
      {"1=2<>3", WKSE_SYNTAX, ""},
      {"#NOT#1=2=3", WKSE_SYNTAX, ""},
      {"(1<2)<3", 0, "0D 00 05 01 00 05 02 00 12 04 05 03 00 12 03"},
  });
}

TEST_F(Encode, FunctionCallsCheckTheirArguments) {
  check({
      {"@PI", 0, "02 00 26 03"},
      {"@PI()", 0, "02 00 26 03"},
      {"@PI(1)", WKSE_NARGS, ""},
      {"@SUM", 0, "03 00 50 00 03"},
      {"@SUM()", 0, "03 00 50 00 03"},
      {"@MOD(1)", WKSE_NARGS, ""},
      {"@MOD(1,2,3)", WKSE_NARGS, ""},
      {"@MOD(7,2)", 0, "08 00 05 07 00 05 02 00 2F 03"},
      {"@sum(a1,b1,c1)", 0, "12 00 01 00 80 00 80 01 01 80 00 80 01 02 80 00 80 50 03 03"},
      {"@CALL(1)", 0, "05 00 05 01 00 72 03"},
      {"@TODAY", 0, "02 00 37 03"},
      {"@IF(A1>0,1,-1)+@PI*2", 0,
       "18 00 01 00 80 00 80 05 00 00 13 05 01 00 05 01 00 08 3B 26 05 02 00 0B 09 03"},
      {"@ABS(@SUM(1,(2)))", 0, "0B 00 05 01 00 05 02 00 04 50 02 21 03"},
      {"@MOD", WKSE_NARGS, ""},
      {"@MOD+1", WKSE_NARGS, ""},
      {"@MOD)", WKSE_NARGS, ""},  // reduced as a call before the ) is refused
      {"@MOD\x01", WKSE_NARGS, ""},
      {"@SUM\x01", WKSE_BADCHAR, ""},
      {"@SUM(1,)", WKSE_SYNTAX, ""},
      {"@SUM(,)", WKSE_SYNTAX, ""},
      {"@SUM(1", WKSE_SYNTAX, ""},
      {"@SUM(1 2)", WKSE_BADCOL, ""},
      {"@SUM((1,2))", WKSE_SYNTAX, ""},
      {"@SUM(1)(2)", WKSE_SYNTAX, ""},
  });
}

TEST_F(Encode, AnyNumberOfArgumentsStopsAt255) {
  const std::string args255 = "@SUM(1" + repeat(",1", 254) + ")";
  const Result r = encode(args255);
  ASSERT_EQ(r.status, WKS_OK);
  EXPECT_EQ(r.bytes.substr(0, 5), "00 03");  // 255 x 3 bytes, opcode, count, EOF
  EXPECT_EQ(r.bytes.substr(r.bytes.size() - 8), "50 FF 03");
  // A count byte cannot hold 256: refused, never written as 0.
  EXPECT_EQ(encode("@SUM(1" + repeat(",1", 255) + ")").status, WKSE_NARGS);
  EXPECT_EQ(encode("@CHOOSE(@PI" + repeat(",@PI", 299) + ")").status, WKSE_NARGS);
}

TEST_F(Encode, SyntaxErrorsAndLexicalFailures) {
  check({
      {"1,2", WKSE_SYNTAX, ""},
      {")", WKSE_SYNTAX, ""},
      {"1)", WKSE_SYNTAX, ""},
      {"(1", WKSE_SYNTAX, ""},
      {"()", WKSE_SYNTAX, ""},
      {"1+", WKSE_SYNTAX, ""},
      {"1 2", WKSE_BADCOL, ""},
      {"12", 0, "04 00 05 0C 00 03"},
      {"1(2)", WKSE_SYNTAX, ""},
      {"A1B1", WKSE_SYNTAX, ""},  // two references in a row
      {"1\"x\"", WKSE_SYNTAX, ""},
      {"#NOT#", WKSE_SYNTAX, ""},
      {"*1", WKSE_SYNTAX, ""},
      {"A1 + B1", WKSE_BADCOL, ""},
      {"IW1", WKSE_BADCOL, ""},
      {"A8193", WKSE_BADROW, ""},
      {".", WKSE_BADREAL, ""},
      {"\x01", WKSE_BADCHAR, ""},
      {"1+\xFF", WKSE_BADCHAR, ""},
      {"@FOO(1)", WKSE_BADFUNC, ""},
      {"\"" + std::string(1024, 'x') + "\"", WKSE_LONGSTR, ""},
      {"(\"" + std::string(1023, 'x') + "\")", 0, "03 04 06 " + repeat("78 ", 1023) + "00 04 03"},
  });
}

TEST_F(Encode, RangeNamesAreRelativeUnlessMarkedAbsolute) {
  ASSERT_EQ(rnadd("SALES", 0, 0, 0, 4), WKS_OK);
  ASSERT_EQ(rnadd("ABC", 1, 1, 2, 2), WKS_OK);
  check({
      {"SALES", 0, "0A 00 02 00 80 F7 BF 00 80 FB BF 03", 0, 9},
      {"$SALES", 0, "0A 00 02 00 00 00 00 00 00 04 00 03", 0, 9},
      {"@SUM($SALES)*2", 0, "10 00 02 00 00 00 00 00 00 04 00 50 01 05 02 00 0B 03", 0, 9},
      {"sales", WKSE_BADCOL, "", 0, 9},
      {"AB5+$ABC", 0, "10 00 01 1B 80 04 80 02 01 00 01 00 02 00 02 00 09 03"},
  });
}

// The parser's stacks hold 150 entries; the start state takes one.
TEST_F(Encode, NestingIsBoundedByTheParserStacks) {
  EXPECT_EQ(encode(repeat("(", 147) + "1" + repeat(")", 147)).status, WKS_OK);
  EXPECT_EQ(encode(repeat("(", 148) + "1" + repeat(")", 148)).status, WKSE_SYNTAX);
  EXPECT_EQ(encode(repeat("-", 148) + "1").status, WKS_OK);
  EXPECT_EQ(encode(repeat("-", 149) + "1").status, WKSE_SYNTAX);
  // Each open call takes FN and "(" and leaves an argument below the next.
  EXPECT_EQ(encode(repeat("@ABS(", 73) + "1" + repeat(")", 73)).status, WKS_OK);
  EXPECT_EQ(encode(repeat("@ABS(", 74) + "1" + repeat(")", 74)).status, WKSE_SYNTAX);
  // Long flat formulas never deepen the stacks.
  EXPECT_EQ(encode("1" + repeat("+1", 400)).status, WKS_OK);
  // The stack fills before the bad character is read: no status is pending.
  EXPECT_EQ(encode(repeat("-", 150) + "\x01").status, WKSE_SYNTAX);
  EXPECT_EQ(encode(repeat("-", 149) + "\x01").status, WKSE_BADCHAR);
}

// Code bytes fit in size - 2; the room is counted down on every byte.
TEST_F(Encode, TheOutputNeverPassesTheCallersBuffer) {
  const Result full = encode("A1" + repeat("+A1", 340));
  ASSERT_EQ(full.status, WKS_OK);
  EXPECT_EQ(full.bytes.substr(0, 5), "FE 07");
  EXPECT_EQ(encode("A1" + repeat("+A1", 341)).status, WKSE_NOSPACE);

  struct Sized {
    std::string text;
    int size;
    int status;
  };
  const std::vector<Sized> cases = {
      {"1", 6, WKS_OK},  // 05 01 00 03
      {"1", 5, WKSE_NOSPACE},
      {"", 3, WKS_OK},
      {"", 2, WKSE_NOSPACE},
      {"1)", 5, WKSE_NOSPACE},  // the default reduction emits EOF before the ) is refused
      {"1)", 6, WKSE_SYNTAX},
      {"@SUM\x01", 3, WKSE_BADCHAR},  // the count byte does not fit: the pending 4 wins
      {"@MOD\x01", 2, WKSE_BADCHAR},  // nor does the opcode
      {"@MOD\x01", 3, WKSE_NARGS},
      {"\"abc\"", 8, WKS_OK},  // 06 61 62 63 00 03
      {"\"abc\"", 7, WKSE_NOSPACE},
      {"\"abc\"", 4, WKSE_NOSPACE},
      {"1.5", 11, WKSE_NOSPACE},
      {"1.5", 12, WKS_OK},
      {"1.5\x01", 10, WKSE_NOSPACE},  // the number is written before \x01 is read
      {"1.5\x01", 11, WKSE_BADCHAR},
      {"A1.B2", 11, WKSE_NOSPACE},
      {"A1.B2", 12, WKS_OK},
  };
  for (const Sized& c : cases) {
    EXPECT_EQ(encode(c.text, 0, 0, c.size).status, c.status)
        << "text \"" << c.text << "\" into " << c.size << " bytes";
  }
}

TEST_F(Encode, ABufferTooSmallForTheLengthWordIsRefusedUntouched) {
  std::uint8_t b[2] = {0xEE, 0xEE};
  EXPECT_EQ(WKSENCODE(0, 0, "1", b, 1), WKSE_NOSPACE);
  EXPECT_EQ(WKSENCODE(0, 0, "1", b, 0), WKSE_NOSPACE);
  EXPECT_EQ(WKSENCODE(0, 0, "1", b, -5), WKSE_NOSPACE);
  EXPECT_EQ(WKSENCODE(0, 0, "1", nullptr, kFormBuffer), WKSE_NOSPACE);
  EXPECT_EQ(b[0], 0xEE);
  EXPECT_EQ(b[1], 0xEE);
  EXPECT_EQ(WKSENCODE(0, 0, nullptr, b, 2), WKSE_SYNTAX);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
}

// Every way out of a compilation gives back the string copy it holds; the
// fixture checks the heap after each test.
TEST_F(Encode, StringCopiesAreReleasedOnEveryFailure) {
  struct Sized {
    std::string text;
    int size;
    int status;
  };
  const std::vector<Sized> cases = {
      {"1\"x\"", kFormBuffer, WKSE_SYNTAX},    // read as a lookahead, never shifted
      {"@MOD\"x\"", kFormBuffer, WKSE_NARGS},  // the lookahead when the count fails
      {"@SUM(1\"x\"", kFormBuffer, WKSE_SYNTAX},
      {"\"abcdef\"", 6, WKSE_NOSPACE},  // the buffer fills while it is written
      {"1+\"abc\"", 6, WKSE_NOSPACE},
      {"A1\"x\"", 7, WKSE_NOSPACE},  // EOF does not fit before the string is refused
      {repeat("(", 149) + "\"x\"", kFormBuffer, WKSE_SYNTAX},  // no room on the stack
      {"\"x\"&\"y\"&\"z\"", kFormBuffer, WKS_OK},
  };
  for (const Sized& c : cases) {
    EXPECT_EQ(encode(c.text, 0, 0, c.size).status, c.status)
        << "text \"" << c.text << "\" into " << c.size << " bytes";
    EXPECT_EQ(pc::test::heap_live(), base_) << "text \"" << c.text << "\"";
  }
  pc::test::heap_fail_at(2);  // the second string finds no memory
  EXPECT_EQ(encode("\"x\"&\"y\"").status, WKSE_NOSTRING);
}

TEST_F(Encode, EachCompilationStartsAfresh) {
  EXPECT_EQ(encode("\x01").status, WKSE_BADCHAR);
  EXPECT_EQ(encode("@MOD(1)").status, WKSE_NARGS);
  EXPECT_EQ(encode("1)").status, WKSE_SYNTAX);  // no status left over from before
  EXPECT_EQ(encode("A1", 5, 5).bytes, "06 00 01 FB BF FB BF 03");
  EXPECT_EQ(encode("A1", 0, 0).bytes, "06 00 01 00 80 00 80 03");
}

}  // namespace
