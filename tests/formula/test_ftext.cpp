// WKSFTEXT, formula text rebuilt from an encoded formula: it is the
// compiler's inverse (the rebuilt text compiles to the same bytes, and says
// so with status 0), it is spelled as the lexer reads it, it keeps the
// grouping of code that no compiler of ours wrote, and code that no text
// gives yields its best text and a status saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/formula/fixture.h"
#include "wks/wks.h"

namespace {

constexpr std::int16_t kBuffer = WKS_FORMSIZE;  // as WKSFORM compiles
constexpr std::int16_t kTextRoom = 16384;       // the rebuilt text

struct Cell {
  std::int16_t col;
  std::int16_t row;
};
// Formula cells: the corner, one inside, the far corner, and two more.
constexpr std::array<Cell, 5> kCells = {{{0, 0}, {3, 20}, {255, 8191}, {26, 4096}, {1, 6}}};

struct Compiled {
  std::int16_t status;
  std::vector<std::uint8_t> bytes;  // length word and code
};

Compiled compile(const std::string& text, Cell at) {
  std::vector<std::uint8_t> buf(kBuffer);
  const std::int16_t status = WKSENCODE(at.col, at.row, text.c_str(), buf.data(), kBuffer);
  buf.resize(2 + static_cast<std::size_t>(buf[0] | buf[1] << 8));
  return {status, buf};
}

// The length word before code.
std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& code) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(code.size() & 0xFF),
                                     static_cast<std::uint8_t>(code.size() >> 8)};
  bytes.insert(bytes.end(), code.begin(), code.end());
  return bytes;
}

struct Rebuilt {
  std::int16_t status;
  std::string text;
};

// WKSFTEXT of bytes (length word first), all of them available.
Rebuilt rebuild(const std::vector<std::uint8_t>& bytes, Cell at) {
  std::vector<char> text(kTextRoom);
  const std::int16_t status =
      WKSFTEXT(at.col, at.row, bytes.data(), bytes.size(), text.data(), kTextRoom);
  return {status, status == WKSE_DECODE ? std::string() : std::string(text.data())};
}

// Compiles text at the cell, rebuilds it (status 0), compiles the rebuilt
// text and expects the same bytes; returns the rebuilt text.
std::string round_trip(const std::string& text, Cell at) {
  const Compiled first = compile(text, at);
  EXPECT_EQ(first.status, WKS_OK) << text << ": " << wkser(first.status);
  if (first.status != WKS_OK) return {};
  const Rebuilt rebuilt = rebuild(first.bytes, at);
  EXPECT_EQ(rebuilt.status, WKS_OK) << text << ": " << wkser(rebuilt.status);
  const Compiled second = compile(rebuilt.text, at);
  EXPECT_EQ(second.status, WKS_OK)
      << text << " -> " << rebuilt.text << ": " << wkser(second.status);
  EXPECT_EQ(second.bytes, first.bytes) << text << " -> " << rebuilt.text;
  return rebuilt.text;
}

using FormulaText = FormulaTest;

// The compiler's typical formulas, with the text rebuilt from each.
struct Typical {
  std::string text;
  Cell at;
  std::string rebuilt;
};

TEST_F(FormulaText, TypicalFormulasRebuildToTheirTextAndCompileAlike) {
  const std::string sums = [] {
    std::string s = "A1";
    for (int i = 0; i < 340; ++i) s += "+A1";  // fills the 2046 code bytes
    return s;
  }();
  const std::string deep = std::string(147, '(') + "1" + std::string(147, ')');
  const std::string minuses = std::string(148, '-') + "1";
  const std::vector<Typical> cases = {
      {"", {0, 0}, ""},
      {"@SUM(A2.A15)", {0, 16}, "@SUM(A2.A15)"},
      {"@DATE(87,6,11)", {0, 0}, "@DATE(87,6,11)"},
      {"+B3*$C$4-1.5", {0, 0}, "+B3*$C$4-1.5"},
      {"#NOT#A1", {0, 0}, "#NOT#A1"},
      {"\"text\"&B2", {0, 0}, "\"text\"&B2"},
      {"(1+2)*3", {0, 0}, "(1+2)*3"},
      {"-2^2", {0, 0}, "-2^2"},
      {"2^3^2", {0, 0}, "2^3^2"},
      {"(2^3)^2", {0, 0}, "(2^3)^2"},
      {"1<>2", {0, 0}, "1<>2"},
      {"2/-3", {0, 0}, "2/-3"},
      {"1+#NOT#2+3", {0, 0}, "1+#NOT#2+3"},
      {"1<#NOT#2<3", {0, 0}, "1<#NOT#2<3"},
      {"2^-1^2", {0, 0}, "2^-1^2"},
      {"-A1/B1", {0, 0}, "-A1/B1"},
      {"#NOT#A1=B1#AND#C1", {0, 0}, "#NOT#A1=B1#AND#C1"},
      {"A1#AND#B1#OR#C1", {0, 0}, "A1#AND#B1#OR#C1"},
      {"A1&B1+C1", {0, 0}, "A1&B1+C1"},
      {"A1&B1=C1", {0, 0}, "A1&B1=C1"},
      {"1-(2-3)", {0, 0}, "1-(2-3)"},
      {"@PI", {0, 0}, "@PI"},
      {"@PI()", {0, 0}, "@PI"},
      {"@SUM", {0, 0}, "@SUM()"},
      {"@sum(a1,b1,c1)", {0, 0}, "@SUM(A1,B1,C1)"},
      {"@CALL(1)", {0, 0}, "@APP(1)"},
      {"@TODAY", {0, 0}, "@NOW"},
      {"@@(A1)", {0, 0}, "@@(A1)"},
      {"@IF(A1>=0,\"yes\",\"no\")", {0, 0}, "@IF(A1>=0,\"yes\",\"no\")"},
      {"@CHOOSE(2,1,2,3)", {0, 0}, "@CHOOSE(2,1,2,3)"},
      {"@DDB(1,2,3,4)", {0, 0}, "@DDB(1,2,3,4)"},
      {"IV8192+$A1+A$1+$A$1", {3, 20}, "IV8192+$A1+A$1+$A$1"},
      {"D21", {3, 20}, "D21"},
      {"A1..B2", {0, 0}, "A1.B2"},
      {"!B2", {0, 0}, "B2.B2"},
      {"\"a\"\"b\"", {0, 0}, "\"a\"\"b\""},
      {"\"\"", {0, 0}, "\"\""},
      {"\"unclosed", {0, 0}, "\"unclosed\""},
      {"007+32767", {0, 0}, "7+32767"},
      {"32768+1.+.5", {0, 0}, "32768.0+1.0+0.5"},
      {"1e3+1.5E-3+1E+20", {0, 0}, "1000.0+0.0015+1e+20"},
      {"0.1+5e-324", {0, 0}, "0.1+5e-324"},
      {"1e400", {0, 0}, "1e999"},
      {sums, {0, 0}, sums},
      {deep, {0, 0}, deep},
      {minuses, {0, 0}, minuses},
  };
  for (const Typical& c : cases) {
    EXPECT_EQ(round_trip(c.text, c.at), c.rebuilt) << c.text;
  }
  // And every one of them at every formula cell.
  for (const Cell at : kCells) {
    for (const Typical& c : cases) round_trip(c.text, at);
  }
}

// Every formula that the compiler's tests compile (tests/formula/formulas.txt,
// which the C programs against the installed package read too), at every
// formula cell, with the range names those tests use.
TEST_F(FormulaText, EveryFormulaOfTheCompilerTestsRoundTrips) {
  ASSERT_EQ(rnadd("SALES", 0, 0, 0, 4), WKS_OK);
  ASSERT_EQ(rnadd("ABC", 1, 1, 2, 2), WKS_OK);
  std::ifstream list(TABSHEET_SOURCE_DIR "/tests/formula/formulas.txt");
  ASSERT_TRUE(list.is_open());
  int formulas = 0;
  for (std::string text; std::getline(list, text); ++formulas) {
    for (const Cell at : kCells) {
      // A reference that would leave the sheet from this cell cannot be compiled there.
      if (compile(text, at).status == WKS_OK) round_trip(text, at);
    }
    EXPECT_EQ(compile(text, {0, 0}).status, WKS_OK) << text;
  }
  EXPECT_GT(formulas, 50);
}

TEST_F(FormulaText, ANamedRangeComesBackAsItsCells) {
  ASSERT_EQ(rnadd("SALES", 0, 0, 0, 4), WKS_OK);
  EXPECT_EQ(round_trip("@SUM(SALES)", {1, 9}), "@SUM(A1.A5)");
  EXPECT_EQ(round_trip("$SALES", {1, 9}), "$A$1.$A$5");
}

// A reference that a range name would swallow (the name A makes "A1" read
// as A and 1) is spelled so that no name takes it, each reference on its
// own: capitals, lower case, mixed case. When every spelling is a name, no
// text gives the code, and the status says so.
TEST_F(FormulaText, EachReferenceIsSpelledSoThatNoNameTakesIt) {
  ASSERT_EQ(rnadd("X", 5, 5, 5, 5), WKS_OK);
  ASSERT_EQ(rnadd("a", 5, 5, 5, 5), WKS_OK);
  EXPECT_EQ(round_trip("+x1<A1", {0, 0}), "+x1<A1");
  EXPECT_EQ(round_trip("@SUM(x1.X2)+A3", {0, 0}), "@SUM(x1.X2)+A3");
  rnclear();
  ASSERT_EQ(rnadd("A", 5, 5, 5, 5), WKS_OK);
  ASSERT_EQ(rnadd("B1+", 5, 5, 5, 5), WKS_OK);
  EXPECT_EQ(round_trip("a1+b1+a$1", {0, 0}), "a1+b1+a$1");
  EXPECT_EQ(round_trip("@SUM(a1.B2)", {0, 0}), "@SUM(a1.B2)");
  // Whether a name takes a reference depends on what follows it: B1+ takes
  // B1 before a plus only.
  EXPECT_EQ(round_trip("B1*b1+B1", {0, 0}), "B1*b1+B1");
  // Both one-letter spellings taken: a two-letter column in mixed case.
  ASSERT_EQ(rnadd("a", 6, 6, 6, 6), WKS_OK);
  ASSERT_EQ(rnadd("aB7", 6, 6, 6, 6), WKS_OK);
  EXPECT_EQ(round_trip("aB1+2", {0, 0}), "aB1+2");
  const Rebuilt rebuilt = rebuild(framed({0x01, 0x00, 0x80, 0x00, 0x80, 0x03}), {0, 0});
  EXPECT_EQ(rebuilt.status, WKSE_NOTEXT);
  EXPECT_EQ(rebuilt.text, "A1");
}

// Random formulas over the whole grammar: every binding level, prefix
// operators before any operand, parentheses, functions with fixed and any
// argument counts, cells and ranges absolute and relative, strings with
// quotes, reals and integers. The texts are always valid formulas.
class Generator {
 public:
  explicit Generator(std::uint32_t seed, std::vector<std::string> names = {})
      : rng_(seed), names_(std::move(names)) {}

  // A formula of at most kAtoms operands (a fixed-count call may add a few).
  std::string formula() {
    budget_ = 1 + pick(kAtoms);
    return orlevel(3);
  }

 private:
  static constexpr int kAtoms = 40;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  template <std::size_t N>
  const char* one_of(const std::array<const char*, N>& choices) {
    return choices[static_cast<std::size_t>(pick(static_cast<int>(N)))];
  }

  // #AND# and #OR# join comparisons; #NOT# and comparisons; + - & ; * / ;
  // prefix - + ; ^ (its right operand may begin with a prefix operator).
  std::string orlevel(int depth) {
    std::string s = notlevel(depth);
    for (int n = depth > 0 ? pick(3) : 0; n > 0 && budget_ > 0; --n) {
      s += one_of(std::array{"#AND#", "#OR#"}) + notlevel(depth);
    }
    return s;
  }
  std::string notlevel(int depth) {
    return chance(15) ? "#NOT#" + notlevel(depth) : compare(depth);
  }
  std::string compare(int depth) {
    std::string s = sum(depth);
    if (budget_ > 0 && chance(30))
      s += one_of(std::array{"=", "<>", "<=", ">=", "<", ">"}) + sum(depth);
    return s;
  }
  std::string sum(int depth) {
    std::string s = product(depth);
    for (int n = pick(3); n > 0 && budget_ > 0; --n)
      s += one_of(std::array{"+", "-", "&"}) + product(depth);
    return s;
  }
  std::string product(int depth) {
    std::string s = signed_power(depth);
    for (int n = pick(3); n > 0 && budget_ > 0; --n)
      s += one_of(std::array{"*", "/"}) + signed_power(depth);
    return s;
  }
  std::string signed_power(int depth) {
    return chance(15) ? one_of(std::array{"-", "+"}) + signed_power(depth) : power(depth);
  }
  std::string power(int depth) {
    std::string s = operand(depth);
    if (budget_ > 0 && chance(20)) s += "^" + signed_power(depth);
    return s;
  }
  // A prefix operator may begin any operand, whatever surrounds it.
  std::string operand(int depth) {
    if (chance(8)) return one_of(std::array{"-", "+", "#NOT#"}) + operand(depth);
    if (budget_ > 0 && depth > 0 && chance(25)) return "(" + orlevel(depth - 1) + ")";
    if (budget_ > 0 && depth > 0 && chance(25)) return call(depth - 1);
    --budget_;
    return atom();
  }
  std::string call(int depth) {
    const WKSFUNC& fn = wksfuncs[pick(WKS_NFUNCS)];
    std::string name = fn.name;
    if (chance(30)) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const int n = fn.nargs == WKS_ANYARGS ? pick(5) : fn.nargs;
    if (n == 0) return chance(50) ? name : name + "()";
    std::string s = name + "(";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + orlevel(depth);
    return s + ")";
  }
  std::string atom() {
    switch (pick(6)) {
      case 0:
        return one_of(std::array{"0", "7", "007", "32767"}) + std::string();
      case 1:
        return std::to_string(pick(32768));
      case 2:
        return one_of(std::array{"1.5", ".5", "1.", "1e3", "2.5E-3", "32768", "1E+2", "0.1",
                                 "123456.789e-2", "9.999999999999999e307"});
      case 3:
        return cell();
      case 4:
        switch (pick(3)) {
          case 0:
            return cell() + "." + cell();
          case 1:
            return cell() + ".." + cell();
          default:
            return "!" + cell();
        }
      default:
        if (!names_.empty() && chance(30)) {
          return (chance(30) ? "$" : "") +
                 names_[static_cast<std::size_t>(pick(static_cast<int>(names_.size())))];
        }
        return string();
    }
  }
  std::string cell() {
    std::string s;
    if (chance(30)) s += '$';
    std::string letters = wkscolnames[pick(256)];
    if (chance(20)) {
      for (char& c : letters) c = static_cast<char>(c | 0x20);
    }
    s += letters;
    if (chance(30)) s += '$';
    return s + std::to_string(1 + pick(8192));
  }
  std::string string() {
    constexpr char kChars[] = "ab Z\"'#@!1.";
    std::string s = "\"";
    for (int n = pick(6); n > 0; --n) {
      const char c = kChars[pick(sizeof kChars - 1)];
      s += c;
      if (c == '"') s += '"';
    }
    return s + "\"";
  }

  std::mt19937 rng_;
  std::vector<std::string> names_;  // range names an atom may be
  int budget_ = 0;                  // operands still to write
};

TEST_F(FormulaText, GeneratedFormulasCompileAlikeFromTheirRebuiltText) {
  constexpr int kPerCell = 400;
  Generator gen(20240611);
  for (const Cell at : kCells) {
    for (int i = 0; i < kPerCell; ++i) {
      const std::string text = gen.formula();
      round_trip(text, at);
      if (HasFailure()) return;  // the first failing formula says enough
    }
  }
}

// The same with range names of every case in the table, some of which take
// the generated references (a text they make fail to compile is passed
// over), and the names in the formulas too: every formula that compiles
// comes back exactly.
TEST_F(FormulaText, GeneratedFormulasRoundTripAmongNamesOfEveryCase) {
  constexpr int kPerCell = 400;
  constexpr std::array<const char*, 8> kNames = {"X", "a", "Iv", "bB", "Cd9", "q1+", "ZZ", "e$1"};
  for (const char* name : kNames) ASSERT_EQ(rnadd(name, 2, 3, 4, 5), WKS_OK) << name;
  Generator gen(20261220, {kNames.begin(), kNames.end()});
  int compiled = 0;
  for (const Cell at : kCells) {
    for (int i = 0; i < kPerCell; ++i) {
      const std::string text = gen.formula();
      if (compile(text, at).status != WKS_OK) continue;
      ++compiled;
      round_trip(text, at);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(compiled, static_cast<int>(kCells.size()) * kPerCell / 4);
}

// Code that no compiler of ours wrote: postfix code whose grouping the bare
// operator text would lose gets parentheses, and the text then stays as it
// is when compiled and rebuilt again. No text gives the code itself, so the
// status is 20.
struct Foreign {
  std::vector<std::uint8_t> code;
  std::string text;
};

TEST_F(FormulaText, ForeignCodeKeepsItsGroupingInParentheses) {
  const std::vector<Foreign> cases = {
      // 1 - (2 - 3)
      {{0x05, 1, 0, 0x05, 2, 0, 0x05, 3, 0, 0x0A, 0x0A, 0x03}, "1-(2-3)"},
      // (-2) ^ 2
      {{0x05, 2, 0, 0x08, 0x05, 2, 0, 0x0D, 0x03}, "(-2)^2"},
      // (2 ^ 3) ^ 2
      {{0x05, 2, 0, 0x05, 3, 0, 0x0D, 0x05, 2, 0, 0x0D, 0x03}, "(2^3)^2"},
      // (1 < 2) < 3
      {{0x05, 1, 0, 0x05, 2, 0, 0x12, 0x05, 3, 0, 0x12, 0x03}, "(1<2)<3"},
      // 1 + -(2 * 3)
      {{0x05, 1, 0, 0x05, 2, 0, 0x05, 3, 0, 0x0B, 0x08, 0x09, 0x03}, "1+-(2*3)"},
      // (1 + #NOT# 2) + 3
      {{0x05, 1, 0, 0x05, 2, 0, 0x16, 0x09, 0x05, 3, 0, 0x09, 0x03}, "(1+#NOT#2)+3"},
      // #NOT# (1 #AND# 2)
      {{0x05, 1, 0, 0x05, 2, 0, 0x14, 0x16, 0x03}, "#NOT#(1#AND#2)"},
      // the integer -5, squared
      {{0x05, 0xFB, 0xFF, 0x05, 2, 0, 0x0D, 0x03}, "(-5)^2"},
      // the real -1.5 as a left operand of *
      {{0x00, 0, 0, 0, 0, 0, 0, 0xF8, 0xBF, 0x05, 2, 0, 0x0B, 0x03}, "-1.5*2"},
      // a relative word with bit 14 set means the same offset: one column left
      {{0x01, 0xFF, 0xFF, 0x00, 0x80, 0x03}, "B3"},
  };
  const Cell at{2, 2};
  for (const Foreign& c : cases) {
    const Rebuilt rebuilt = rebuild(framed(c.code), at);
    EXPECT_EQ(rebuilt.status, WKSE_NOTEXT) << c.text;
    EXPECT_EQ(rebuilt.text, c.text);
    EXPECT_EQ(round_trip(rebuilt.text, at), c.text);
  }
}

// Random postfix code without a single paren opcode, as another writer may
// store it: every operator of every level over every other. The rebuilt
// text puts parentheses where the grouping needs them, so it compiles to the
// same code with paren opcodes added, and to nothing else.
class CodeGenerator {
 public:
  explicit CodeGenerator(std::uint32_t seed) : rng_(seed) {}

  std::vector<std::uint8_t> code() {
    std::vector<std::uint8_t> out;
    tree(4, &out);
    out.push_back(0x03);
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void tree(int depth, std::vector<std::uint8_t>* out) {
    const int kind = depth == 0 ? 0 : pick(4);
    if (kind == 0) {  // an integer, or a cell of the first rows
      if (pick(2)) {
        out->insert(out->end(), {0x05, static_cast<std::uint8_t>(pick(100)), 0});
      } else {
        out->insert(out->end(), {0x01, static_cast<std::uint8_t>(pick(26)), 0,
                                 static_cast<std::uint8_t>(pick(99)), 0});
      }
    } else if (kind == 1) {  // a prefix operator: uminus, not, uplus
      tree(depth - 1, out);
      out->push_back(
          std::array<std::uint8_t, 3>{0x08, 0x16, 0x17}[static_cast<std::size_t>(pick(3))]);
    } else if (kind == 2 && pick(4) == 0) {  // a call of @MOD or @SUM
      tree(depth - 1, out);
      tree(depth - 1, out);
      if (pick(2)) {
        out->push_back(0x2F);
      } else {
        out->insert(out->end(), {0x50, 2});
      }
    } else {  // a binary operator, 09h to 15h or concat
      tree(depth - 1, out);
      tree(depth - 1, out);
      const int op = pick(14);
      out->push_back(op == 13 ? 0x18 : static_cast<std::uint8_t>(0x09 + op));
    }
  }

  std::mt19937 rng_;
};

// The code without its paren items; operands are stepped over whole.
std::vector<std::uint8_t> without_parens(const std::vector<std::uint8_t>& code) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < code.size();) {
    const std::uint8_t op = code[i];
    std::size_t size = 1;
    if (op == 0x00 || op == 0x02) size = 9;
    if (op == 0x01) size = 5;
    if (op == 0x05) size = 3;
    const auto at = code.begin() + static_cast<std::ptrdiff_t>(i);
    if (op == 0x06) size = static_cast<std::size_t>(std::find(at, code.end(), 0) - at) + 1;
    if (op >= 0x1F && wksfuncbyop(op)->nargs == WKS_ANYARGS) size = 2;
    if (op != 0x04) out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(size));
    i += size;
  }
  return out;
}

TEST_F(FormulaText, ForeignCodeWithoutParenthesesCompilesBackToItsTree) {
  constexpr int kFormulas = 2000;
  CodeGenerator gen(1987);
  const Cell at{2, 2};
  for (int i = 0; i < kFormulas && !HasFailure(); ++i) {
    const std::vector<std::uint8_t> code = gen.code();
    const Rebuilt rebuilt = rebuild(framed(code), at);
    const Compiled again = compile(rebuilt.text, at);
    ASSERT_EQ(again.status, WKS_OK) << rebuilt.text << ": " << wkser(again.status);
    EXPECT_EQ(without_parens({again.bytes.begin() + 2, again.bytes.end()}), code) << rebuilt.text;
    // Exact (0) only when no parenthesis had to be added.
    EXPECT_EQ(rebuilt.status, again.bytes == framed(code) ? WKS_OK : WKSE_NOTEXT) << rebuilt.text;
  }
}

// Code that no text gives: the best text, and status 20.
struct Damaged {
  std::vector<std::uint8_t> code;
  std::string text;
};

TEST_F(FormulaText, DamagedCodeGivesItsBestTextAndStatus20) {
  std::vector<std::uint8_t> longer = {0x06};
  longer.insert(longer.end(), 1024, 'x');
  longer.insert(longer.end(), {0x00, 0x03});
  const std::vector<Damaged> cases = {
      {{}, ""},                                            // no end opcode
      {{0x05, 0x01, 0x00}, "1"},                           // no end opcode
      {{0x05, 0x01}, ""},                                  // operands cut by the end
      {{0x06, 'a', 'b'}, ""},                              // a string without its NUL
      {{0x09, 0x03}, "??+??"},                             // an operator without operands
      {{0x04, 0x03}, "(?\?)"},                             // parentheses around nothing
      {{0x05, 1, 0, 0x05, 2, 0, 0x03}, "1,2"},             // two operands, no operator
      {{0x05, 1, 0, 0x03, 0x05}, "1"},                     // a byte after the end opcode
      {{0x07, 0x03}, "?\?(0x07)"},                         // no such opcode
      {{0x1E, 0x03}, "?\?(0x1E)"},                         //
      {{0x7A, 0x03}, "?\?(0x7A)"},                         // no such function
      {{0x50, 0x02, 0x03}, "@SUM(?\?,?\?)"},               // arguments missing
      {{0x50}, ""},                                        // the count byte missing
      {{0x06, 'a', 0x01, 0x00, 0x03}, "\"a?\""},           // a control byte in a string
      {{0x01, 0xFF, 0xBF, 0x00, 0x00, 0x03}, "??"},        // a column left of A
      {{0x01, 0x00, 0x00, 0x00, 0x20, 0x03}, "??"},        // row 8193
      {{0x00, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F, 0x03}, "??"},  // a NaN
      {longer, "\"" + std::string(1024, 'x') + "\""},      // longer than text may hold
  };
  for (const Damaged& c : cases) {
    const Rebuilt rebuilt = rebuild(framed(c.code), {0, 0});
    EXPECT_EQ(rebuilt.status, WKSE_NOTEXT) << c.text;
    EXPECT_EQ(rebuilt.text, c.text);
  }
}

// No byte beyond avail is read: a length word that runs past the bytes
// given yields the text of those there and 19; a text that does not fit
// the buffer, 18.
TEST_F(FormulaText, TheBoundsOfCodeAndBufferAreKept) {
  std::vector<std::uint8_t> cut = {40, 0, 0x05, 0x01, 0x00, 0x05, 0x02};
  std::vector<char> text(64, '#');
  EXPECT_EQ(WKSFTEXT(0, 0, cut.data(), cut.size(), text.data(), 64), WKSE_FORMLEN);
  EXPECT_STREQ(text.data(), "1");
  EXPECT_EQ(WKSFTEXT(0, 0, cut.data(), 1, text.data(), 64), WKSE_FORMLEN);
  EXPECT_STREQ(text.data(), "");
  EXPECT_EQ(WKSFTEXT(0, 0, nullptr, 0, text.data(), 64), WKSE_FORMLEN);

  const Compiled sum = compile("@SUM(A1.B2)", {0, 0});  // 11 characters
  EXPECT_EQ(WKSFTEXT(0, 0, sum.bytes.data(), sum.bytes.size(), text.data(), 12), WKS_OK);
  EXPECT_STREQ(text.data(), "@SUM(A1.B2)");
  std::fill(text.begin(), text.end(), '#');
  EXPECT_EQ(WKSFTEXT(0, 0, sum.bytes.data(), sum.bytes.size(), text.data(), 11), WKSE_DECODE);
  EXPECT_EQ(std::string(text.data(), 12), "@SUM(A1.B2)#");
  EXPECT_EQ(WKSFTEXT(0, 0, sum.bytes.data(), sum.bytes.size(), text.data(), 0), WKSE_DECODE);
  EXPECT_EQ(WKSFTEXT(0, 0, sum.bytes.data(), sum.bytes.size(), nullptr, 12), WKSE_DECODE);
}

}  // namespace
