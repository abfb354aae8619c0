// WKSEVAL: formulas with the values 1-2-3 gives them, one table over one
// small sheet: every operator, each family of functions, ERR and NA
// through operators and functions, labels and blanks in arithmetic and in
// ranges, the domain errors; code the compiler never writes; the caller's
// function abandoning the evaluation.
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/formula/fixture.h"
#include "wks/formula/formula.h"

namespace {

// The sheet: A1 10, A2 20, A3 the label abc, A4 blank, A5 5, A6 ERR, A7 NA;
// a lookup table B1.C3 (1 100, 2 200, 3 300); a database E1.F4 (NAME AMT:
// ann 10, bob 20, ann 30) with the criteria G1.G2 (NAME ann) and G3.G4
// (NAME b*); cash flows H1.H3 (-100 60 60).
struct Sheet {
  std::map<std::pair<int, int>, WKSVALUE> cells;
  std::vector<std::string> texts;  // the labels' storage
  int asked = 0;

  void number(int c, int r, double v) { cells[{c, r}] = WKSVALUE{WKSV_NUMBER, v, nullptr, 0}; }
  void label(int c, int r, const char* t) {
    cells[{c, r}] = WKSVALUE{WKSV_LABEL, 0, t, std::char_traits<char>::length(t)};
  }
  void kind(int c, int r, int k) { cells[{c, r}] = WKSVALUE{k, 0, nullptr, 0}; }

  static int fn(void* data, std::int16_t col, std::int16_t row, WKSVALUE* value) {
    auto* s = static_cast<Sheet*>(data);
    ++s->asked;
    const auto it = s->cells.find({col, row});
    *value = it == s->cells.end() ? WKSVALUE{WKSV_BLANK, 0, nullptr, 0} : it->second;
    return 0;
  }
};

Sheet sample() {
  Sheet s;
  s.number(0, 0, 10);
  s.number(0, 1, 20);
  s.label(0, 2, "abc");
  s.number(0, 4, 5);
  s.kind(0, 5, WKSV_ERR);
  s.kind(0, 6, WKSV_NA);
  for (int i = 0; i < 3; ++i) {
    s.number(1, i, i + 1);
    s.number(2, i, 100 * (i + 1));
  }
  s.label(4, 0, "NAME");
  s.label(5, 0, "AMT");
  const char* names[] = {"ann", "bob", "ann"};
  for (int i = 0; i < 3; ++i) {
    s.label(4, i + 1, names[i]);
    s.number(5, i + 1, 10 * (i + 1));
  }
  s.label(6, 0, "name");
  s.label(6, 1, "ANN");
  s.label(6, 2, "NAME");
  s.label(6, 3, "b*");
  s.number(7, 0, -100);
  s.number(7, 1, 60);
  s.number(7, 2, 60);
  return s;
}

constexpr double kErr = -1e300;  // stands for ERR in the table
constexpr double kNa = -2e300;   // and for NA

struct Case {
  const char* text;
  double value;
};

const Case kCases[] = {
    // Operators, their binding, comparisons and logic.
    {"1+2*3", 7},
    {"2^3^2", 512},
    {"-2^2", -4},
    {"(1+2)*3", 9},
    {"7/0", kErr},
    {"0^-1", kErr},
    {"(-8)^0.5", kErr},
    {"1=1#AND#2<1", 0},
    {"1>2#OR#2>=2", 1},
    {"#NOT#0", 1},
    {"3<>3", 0},
    {"\"a\"=\"A\"", 1},
    {"\"a\"&\"b\"", kErr},  // a text: the cell holds a number only
    // Labels and blanks count 0; a string constant in arithmetic is ERR.
    {"+A3+1", 1},
    {"+A4*2", 0},
    {"\"x\"+1", kErr},
    // ERR and NA pass through, ERR first.
    {"+A6+1", kErr},
    {"+A7+1", kNa},
    {"+A7*A6", kErr},
    {"@ABS(A7)", kNa},
    {"@NA", kNa},
    {"@ERR", kErr},
    {"@ISERR(A6)", 1},
    {"@ISERR(A7)", 0},
    {"@ISNA(A7)", 1},
    {"@ISNA(1/0)", 0},
    {"@ISERR(1/0)", 1},
    {"@IF(A1>5,1,2)", 1},
    {"@IF(0,A6,3)", 3},
    {"@IF(A6,1,2)", kErr},
    {"@CHOOSE(1,5,6,7)", 6},
    {"@CHOOSE(3,5,6,7)", kErr},
    {"@TRUE+@FALSE", 1},
    // Mathematics.
    {"@ABS(-3)", 3},
    {"@INT(-2.7)", -2},
    {"@SQRT(16)", 4},
    {"@SQRT(-1)", kErr},
    {"@LOG(1000)", 3},
    {"@LN(0)", kErr},
    {"@EXP(0)", 1},
    {"@EXP(1000)", kErr},
    {"@MOD(-7,3)", -1},
    {"@MOD(7,0)", kErr},
    {"@ROUND(2.675,2)", 2.68},
    {"@ROUND(-2.5,0)", -3},
    {"@ROUND(1234,-2)", 1200},
    {"@ROUND(1,16)", kErr},
    {"@PI", 3.14159265358979323846},
    {"@ATAN2(0,1)", 3.14159265358979323846 / 2},
    {"@ATAN2(0,0)", kErr},
    {"@ASIN(2)", kErr},
    {"@COS(0)", 1},
    // Statistics: ranges give their non-blank cells, a label as 0; every
    // other argument counts, a blank cell too.
    {"@SUM(A1.A5)", 35},
    {"@COUNT(A1.A5)", 4},
    {"@AVG(A1.A5)", 8.75},
    {"@MIN(A1.A5)", 0},
    {"@MAX(A1.A5)", 20},
    {"@SUM(A5.A1)", 35},
    {"@SUM(A1,A4)", 10},
    {"@COUNT(A1,A4)", 2},
    {"@AVG(A4.A4)", kErr},
    {"@MAX(A4.A4)", 0},
    {"@SUM(A1.A7)", kErr},
    {"@SUM(A7.A7)", kNa},
    {"@VAR(B1.B3)", 2.0 / 3},
    {"@STD(B1.B3)", 0.816496580927726},
    // Day numbers and times.
    {"@DATE(87,6,11)", 31939},
    {"@DATE(0,2,28)", 59},
    {"@DATE(0,2,29)", 60},
    {"@DATE(0,3,1)", 61},
    {"@DATE(100,1,1)", 36526},
    {"@DATE(199,12,31)", 73050},
    {"@DATE(200,1,1)", kErr},
    {"@DATE(87,2,29)", kErr},
    {"@DATE(87,13,1)", kErr},
    {"@DAY(31939)", 11},
    {"@MONTH(31939)", 6},
    {"@YEAR(31939)", 87},
    {"@DAY(60)", 29},
    {"@MONTH(61)", 3},
    {"@DAY(90.5)", 30},
    {"@MONTH(91)", 3},
    {"@MONTH(92)", 4},
    {"@DAY(36)", 5},
    {"@YEAR(73050)", 199},
    {"@DAY(0)", kErr},
    {"@TIME(12,0,0)", 0.5},
    {"@TIME(24,0,0)", kErr},
    {"@HOUR(0.75)", 18},
    {"@MINUTE(@TIME(1,2,3))", 2},
    {"@SECOND(31939+@TIME(1,2,3))", 3},
    // Financial functions.
    {"@PMT(1000,0.1,2)", 576.1904761904761},
    {"@PV(100,0.1,2)", 173.55371900826447},
    {"@FV(100,0.1,2)", 210},
    {"@NPV(0.1,B1.B3)", 4.815927873779113},
    {"@IRR(0.1,H1.H3)", 0.13066238629180732},
    {"@RATE(200,100,1)", 1},
    {"@TERM(100,0.1,210)", 2},
    {"@CTERM(0.1,121,100)", 2},
    {"@SLN(1000,100,9)", 100},
    {"@SYD(1000,100,9,1)", 180},
    {"@DDB(1000,100,5,1)", 400},
    {"@DDB(1000,100,5,2)", 240},
    {"@DDB(1000,100,5,5)", 29.6},
    {"@DDB(1000,0,2,2)", 0},
    {"@PMT(1000,0,2)", kErr},
    // Lookups.
    {"@VLOOKUP(2.5,B1.C3,1)", 200},
    {"@VLOOKUP(9,B1.C3,1)", 300},
    {"@VLOOKUP(0,B1.C3,1)", kErr},
    {"@VLOOKUP(2,B1.C3,2)", kErr},
    {"@HLOOKUP(2,B1.C3,2)", 3},
    {"@VLOOKUP(\"BOB\",E2.F4,1)", 20},
    {"@INDEX(B1.C3,1,2)", 300},
    {"@INDEX(B1.C3,2,0)", kErr},
    {"@COLS(B1.C3)", 2},
    {"@ROWS(B1.C3)", 3},
    // Database functions: criteria by field name, either case.
    {"@DSUM(E1.F4,1,G1.G2)", 40},
    {"@DCOUNT(E1.F4,1,G1.G2)", 2},
    {"@DAVG(E1.F4,1,G1.G2)", 20},
    {"@DMIN(E1.F4,1,G1.G2)", 10},
    {"@DMAX(E1.F4,1,G1.G2)", 30},
    {"@DVAR(E1.F4,1,G1.G2)", 100},
    {"@DSUM(E1.F4,1,G3.G4)", 20},
    {"@DSUM(E1.F4,1,G1.G4)", 60},
    {"@DAVG(E1.F4,1,H1.H2)", kErr},
    // Texts inside a formula; a text as the value is ERR.
    {"@LENGTH(\"abc\")", 3},
    {"@LENGTH(@LEFT(\"abc\",1E+300))", 3},
    {"@LENGTH(@REPEAT(\"\",1E+9))", 0},
    {"@LENGTH(A3)", 3},
    {"@LENGTH(@UPPER(A3)&\"de\")", 5},
    {"@UPPER(A3)", kErr},
    {"@EXACT(\"a\",\"A\")", 0},
    {"@FIND(\"c\",\"abc\",0)", 2},
    {"@VALUE(\" 12.5 \")", 12.5},
    {"@CODE(\"A\")", 65},
    {"@ISSTRING(A3)", 1},
    {"@ISNUMBER(A4)", 1},
    {"@ISNUMBER(A3)", 0},
    {"@CELL(\"type\",A1)", kErr},
    {"@DATEVALUE(\"1-Jan-87\")", kErr},
};

double eval(Sheet& s, const char* text, std::int16_t* status = nullptr) {
  std::uint8_t code[WKS_FORMSIZE];
  EXPECT_EQ(WKSENCODE(9, 9, text, code, sizeof code), WKS_OK) << text;
  double v = 0;
  const std::int16_t st = WKSEVAL(9, 9, code, sizeof code, Sheet::fn, &s, &v);
  if (status != nullptr) *status = st;
  return v;
}

class Eval : public FormulaTest {};

TEST_F(Eval, FormulasHaveTheValues123Gives) {
  Sheet s = sample();
  for (const Case& c : kCases) {
    std::int16_t status = -2;
    const double v = eval(s, c.text, &status);
    EXPECT_EQ(status, WKS_OK) << c.text;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    if (c.value == kErr) {
      EXPECT_EQ(bits, WKS_ERRBITS) << c.text << " gives " << v;
      EXPECT_EQ(wksvalkind(v), WKSV_ERR);
    } else if (c.value == kNa) {
      EXPECT_EQ(bits, WKS_NABITS) << c.text << " gives " << v;
      EXPECT_EQ(wksvalkind(v), WKSV_NA);
    } else {
      EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.text;
    }
  }
}

// Relative references resolve against the formula's own cell; a range is
// read once for each of its cells.
TEST_F(Eval, ReferencesAreReadFromTheFormulasCell) {
  Sheet s = sample();
  std::uint8_t code[64];
  ASSERT_EQ(WKSENCODE(1, 1, "+A1+$A$2", code, sizeof code), WKS_OK);
  double v = 0;
  ASSERT_EQ(WKSEVAL(1, 1, code, sizeof code, Sheet::fn, &s, &v), WKS_OK);
  EXPECT_EQ(v, 30);
  ASSERT_EQ(WKSEVAL(2, 2, code, sizeof code, Sheet::fn, &s, &v), WKS_OK);  // B2 and A2
  EXPECT_EQ(v, 22);
  s.asked = 0;
  eval(s, "@SUM(A1.C3)");
  EXPECT_EQ(s.asked, 9);
}

// Code the compiler never writes is ERR with status 14; a length word past
// the bytes given, 19; a function that refuses a cell abandons it (-1); a
// formula that reads too many cells is ERR.
TEST_F(Eval, BrokenCodeAndAbandonedEvaluations) {
  const std::uint8_t missing[] = {3, 0, 0x09, 0x03, 0x00};          // plus without operands
  const std::uint8_t unknown[] = {2, 0, 0x07, 0x03};                // no such opcode
  const std::uint8_t noend[] = {3, 0, 0x05, 0x01, 0x00};            // no EOF
  const std::uint8_t two[] = {7, 0, 0x05, 1, 0, 0x05, 2, 0, 0x03};  // two values left
  for (const auto& [code, size] : {std::pair{missing, sizeof missing},
                                   {unknown, sizeof unknown},
                                   {noend, sizeof noend},
                                   {two, sizeof two}}) {
    double v = 0;
    EXPECT_EQ(WKSEVAL(0, 0, code, size, nullptr, nullptr, &v), WKSE_SYNTAX);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), WKS_ERRBITS);
  }
  const std::uint8_t one[] = {4, 0, 0x05, 1, 0, 0x03};
  double v = 0;
  EXPECT_EQ(WKSEVAL(0, 0, one, 5, nullptr, nullptr, &v), WKSE_FORMLEN);
  EXPECT_EQ(WKSEVAL(0, 0, one, sizeof one, nullptr, nullptr, &v), WKS_OK);
  EXPECT_EQ(v, 1);
  std::uint8_t code[64];
  ASSERT_EQ(WKSENCODE(0, 0, "+B1", code, sizeof code), WKS_OK);
  const auto refuse = [](void*, std::int16_t, std::int16_t, WKSVALUE*) { return 1; };
  EXPECT_EQ(WKSEVAL(0, 0, code, sizeof code, refuse, nullptr, &v), -1);
  // Without a function every cell is blank.
  EXPECT_EQ(WKSEVAL(0, 0, code, sizeof code, nullptr, nullptr, &v), WKS_OK);
  EXPECT_EQ(v, 0);
  // Every cell of the sheet 16 times is read; once more is ERR.
  std::string text = "@SUM(A1.IV8192";
  for (int i = 1; i < 16; ++i) text += ",A1.IV8192";
  std::uint8_t big[WKS_FORMSIZE];
  ASSERT_EQ(WKSENCODE(0, 0, (text + ")").c_str(), big, sizeof big), WKS_OK);
  EXPECT_EQ(WKSEVAL(0, 0, big, sizeof big, nullptr, nullptr, &v), WKS_OK);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(WKSENCODE(0, 0, (text + ",A1)").c_str(), big, sizeof big), WKS_OK);
  EXPECT_EQ(WKSEVAL(0, 0, big, sizeof big, nullptr, nullptr, &v), WKS_OK);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(v), WKS_ERRBITS);
}

}  // namespace
