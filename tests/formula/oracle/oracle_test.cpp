// tests/formula/oracle/oracle_test.cpp: WKSENCODE against the parser that bison
// makes from the formula grammar (oracle.y). Both read the same lexer, so only
// the parsers differ: for random formula texts over the whole token language,
// random formula cells and random buffer sizes, the two must give the same
// status, the same bytes on success, and leave no heap block behind.
//
// Usage: formula_oracle_test [cases [seed]]
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "oracle.h"
#include "pc/testctl.h"
#include "wks/formula/formula.h"
#include "wks/wks.h"

namespace {

constexpr long kCases = 200000;
constexpr std::uint64_t kSeed = 1987;
constexpr int kBufferMin = 2;
constexpr int kBufferMax = WKS_FORMSIZE;  // WKSFORM's buffer
constexpr int kLengthBytes = 2;
constexpr int kStackEntries = 150;
constexpr int kTokenMax = 1024;  // a string or number text holds at most kTokenMax - 1
constexpr int kColumns = WKS_MAXCOL + 1;
constexpr int kRows = WKS_MAXROW + 1;
constexpr int kShown = 10;  // mismatches printed in full

using Encoder = std::int16_t (*)(std::int16_t, std::int16_t, const char*, std::uint8_t*,
                                 std::int16_t);

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : rng_(seed) {}
  unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  bool one_in(unsigned n) { return below(n) == 0; }
  int between(int lo, int hi) {
    return lo + static_cast<int>(below(static_cast<unsigned>(hi - lo + 1)));
  }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::mt19937_64 rng_;
};

// The range names the lexer knows during the run: one of them a single
// character, so that Q1 reads as the name Q followed by the number 1.
struct RangeName {
  const char* name;
  std::int16_t startcol, startrow, endcol, endrow;
};
constexpr RangeName kRangeNames[] = {
    {"SALES", 0, 0, 0, 4}, {"ABC", 1, 1, 2, 2}, {"Q", 3, 3, 3, 3}, {"TOTAL2", 0, 8191, 255, 8191}};

const char* const kBinops[] = {"+",  "-",  "*",  "/", "^", "&",     "=",
                               "<>", "<=", ">=", "<", ">", "#AND#", "#OR#"};
const char* const kPrefixes[] = {"-", "+", "#NOT#"};
// Tokens out of place, and texts on which the lexer fails.
const char* const kStrays[] = {
    "(",     ")",      ",",    " ",     "$",    "!",    "#",    "#and#", "#ORX",   "#AN",  "#NOT",
    "\"",    "@",      "@FOO", "@SUM2", ".",    ".E5",  "1e",   "1E+",   "IW1",    "ZZ1",  "A0",
    "A8193", "A65537", "$$A1", "!$",    "A1.",  "A1..", ":",    "sales", "$SALES", "ABCD", "AB5",
    "=<",    "<<",     ">>",   "\x01",  "\x1F", "\x7F", "\xFF", "\t",    "a",      "_"};

// Formula texts, mostly close to the language: well-formed expressions,
// expressions with a few bytes changed, token soup, deep nesting at the
// stack's limit, long texts that fill the buffer, and random bytes.
class Formulas {
 public:
  explicit Formulas(Dice& dice) : d_(dice) {}

  std::string next() {
    s_.clear();
    const unsigned mode = d_.below(100);
    if (mode < 45) {
      expr(d_.between(0, 6));
      if (d_.one_in(3)) mutate();
    } else if (mode < 63) {
      for (int n = d_.between(1, 16); n > 0; --n) fragment();
    } else if (mode < 68) {
      for (int n = d_.between(1, 24); n > 0; --n) s_ += static_cast<char>(d_.between(1, 255));
    } else if (mode < 80) {
      nest();
      if (d_.one_in(4)) mutate();
    } else if (mode < 92) {
      fill();
      if (d_.one_in(4)) mutate();
    } else if (mode < 97) {
      for (int n = d_.between(0, 3); n > 0; --n) fragment();
    } else {
      many_args();
    }
    return s_;
  }

 private:
  void expr(int depth) {
    if (depth <= 0 || d_.one_in(3)) return operand(depth);
    switch (d_.below(5)) {
      case 0:
        s_ += d_.pick(kPrefixes);
        return expr(depth - 1);
      case 1:
        s_ += '(';
        expr(depth - 1);
        s_ += ')';
        return;
      default:
        expr(depth - 1);
        s_ += d_.pick(kBinops);
        return expr(depth - 1);
    }
  }

  void operand(int depth) {
    switch (d_.below(7)) {
      case 0:
        return number();
      case 1:
        return string();
      case 2:
      case 3:
        return cell();
      case 4:
        return range();
      default:
        return call(depth);
    }
  }

  void digits(int n) {
    while (n-- > 0) s_ += static_cast<char>('0' + d_.below(10));
  }

  void number() {
    switch (d_.below(12)) {
      case 0:
        digits(1);
        return;
      case 1:
        s_ += std::to_string(d_.below(32768));
        return;
      case 2:
        s_ += d_.one_in(2) ? "32767" : "32768";
        return;
      case 3:
        s_ += "00";
        digits(d_.between(1, 5));
        return;
      case 4:
        digits(d_.between(5, 9));
        return;
      case 5:
        digits(d_.between(1, 3));
        s_ += '.';
        digits(d_.between(0, 3));
        return;
      case 6:
        s_ += '.';
        digits(d_.between(0, 3));
        return;
      case 7:
        digits(d_.between(1, 2));
        s_ += d_.one_in(2) ? 'E' : 'e';
        if (d_.one_in(2)) s_ += d_.one_in(2) ? '+' : '-';
        digits(d_.between(0, 3));
        return;
      case 8:
        s_ += d_.one_in(2) ? "1.5E-3" : "2.5e+10";
        return;
      case 9:
        s_ += d_.one_in(2) ? "1e400" : "0.0";
        return;
      case 10:
        if (d_.one_in(20)) {
          digits(kTokenMax - 1 + d_.between(0, 1));
          return;
        }
        digits(d_.between(1, 4));
        return;
      default:
        s_ += std::to_string(d_.below(100));
        return;
    }
  }

  void string() {
    s_ += '"';
    int n = d_.between(0, 8);
    if (d_.one_in(200)) n = kTokenMax - 1 + d_.between(0, 1);
    for (int i = 0; i < n; ++i) {
      if (d_.one_in(8)) {
        s_ += "\"\"";  // one quote in the text
      } else {
        const int c = d_.between(0x20, 0x7E);
        s_ += static_cast<char>(c == '"' ? 'q' : c);
      }
    }
    if (d_.one_in(30)) s_ += static_cast<char>(d_.between(1, 0x1F));  // ends the string early
    if (!d_.one_in(15)) s_ += '"';
  }

  void cell() {
    if (d_.one_in(3)) s_ += '$';
    const char* const columns[] = {"A", "B", "Z", "AA", "AB", "IV", "IW", "ZZ", "c", "iv", "Hz"};
    if (d_.one_in(3)) {
      s_ += d_.pick(columns);
    } else {
      s_ += static_cast<char>('A' + d_.below(9));  // letters below the range names' Q
    }
    if (d_.one_in(3)) s_ += '$';
    switch (d_.below(8)) {
      case 0:
        s_ += d_.one_in(2) ? "8192" : "1";
        return;
      case 1:
        s_ += d_.pick({"0", "8193", "65537", "007"});
        return;
      default:
        s_ += std::to_string(d_.between(1, d_.one_in(2) ? 30 : kRows));
        return;
    }
  }

  void range() {
    switch (d_.below(4)) {
      case 0:
        s_ += '!';
        return cell();
      case 1: {
        if (d_.one_in(3)) s_ += '$';
        s_ += d_.pick(kRangeNames).name;
        return;
      }
      default:
        cell();
        s_ += d_.one_in(2) ? "." : "..";
        return cell();
    }
  }

  void name_of(const WKSFUNC& f) {
    std::string name = f.name;
    if (d_.one_in(4)) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    s_ += name;
  }

  void call(int depth) {
    const WKSFUNC& f = wksfuncs[d_.below(WKS_NFUNCS)];
    name_of(f);
    int given = f.nargs == WKS_ANYARGS ? d_.between(0, 4) : f.nargs;
    if (d_.one_in(6)) given += d_.one_in(2) ? 1 : -1;
    if (given <= 0 && d_.one_in(2)) {
      if (d_.one_in(2)) s_ += "()";
      return;
    }
    s_ += '(';
    for (int i = 0; i < given; ++i) {
      if (i > 0) s_ += ',';
      expr(depth - 1);
    }
    s_ += ')';
  }

  // One token's text of any kind, or a stray.
  void fragment() {
    switch (d_.below(7)) {
      case 0:
        s_ += d_.pick(kBinops);
        return;
      case 1:
        s_ += d_.pick(kPrefixes);
        return;
      case 2:
      case 3:
        s_ += d_.pick(kStrays);
        return;
      default:
        return operand(0);
    }
  }

  // A few bytes inserted, removed, replaced or cut off.
  void mutate() {
    for (int n = d_.between(1, 3); n > 0; --n) {
      const auto at = static_cast<std::size_t>(d_.below(static_cast<unsigned>(s_.size() + 1)));
      switch (d_.below(5)) {
        case 0: {
          const std::string saved = s_;
          s_.clear();
          fragment();
          s_ = saved.substr(0, at) + s_ + saved.substr(at);
          break;
        }
        case 1:
          if (at < s_.size()) s_.erase(at, d_.below(3) + 1);
          break;
        case 2:
          if (at < s_.size()) s_[at] = d_.pick(kStrays)[0];
          break;
        case 3:
          s_.resize(at);
          break;
        default:
          if (at < s_.size()) s_.insert(at, 1, static_cast<char>(d_.between(1, 255)));
          break;
      }
    }
  }

  // Openers stacked until the parser's stacks are at their limit, give or
  // take a few entries: each opener with the entries it leaves on the stack
  // and the closing parentheses it needs.
  void nest() {
    struct Opener {
      const char* text;
      int entries;
      int closers;
    };
    constexpr Opener openers[] = {{"(", 1, 1},     {"-", 1, 0},     {"+", 1, 0},
                                  {"#NOT#", 1, 0}, {"@ABS(", 2, 1}, {"@SUM(1,", 4, 1},
                                  {"-(", 2, 1},    {"1+(", 3, 1},   {"2^", 2, 0},
                                  {"2^-", 3, 0},   {"1=(", 3, 1},   {"@IF(1,2,", 4, 1}};
    const int kinds = d_.between(1, 3);
    const Opener* chosen[3];
    for (int i = 0; i < kinds; ++i) chosen[i] = &d_.pick(openers);
    const int target = kStackEntries + d_.between(-8, 4);
    int entries = 1;  // the start state
    int closers = 0;
    while (entries < target) {
      const Opener& o = *chosen[d_.below(static_cast<unsigned>(kinds))];
      s_ += o.text;
      entries += o.entries;
      closers += o.closers;
    }
    operand(0);
    if (d_.one_in(4)) closers += d_.between(-2, 2);
    s_.append(static_cast<std::size_t>(std::max(closers, 0)), ')');
  }

  // A long left-leaning chain: its code approaches or passes the 2046 bytes
  // of the largest buffer.
  void fill() {
    const char* const terms[] = {"A1", "$B$2", "1", "1.5", "\"ab\"", "A1.B2", "@PI", "-1"};
    const char* const ops[] = {"+", "-", "*", "/", "&", "+", "#AND#", "#OR#", "="};
    const char* term = d_.pick(terms);
    const int n = d_.between(100, 700);
    for (int i = 0; i < n; ++i) {
      if (i > 0) s_ += d_.one_in(40) ? d_.pick(ops) : "+";
      s_ += d_.one_in(10) ? d_.pick(terms) : term;
    }
  }

  // A function of any number of arguments given about as many as its count
  // byte holds.
  void many_args() {
    s_ += d_.pick({"@SUM(", "@MAX(", "@CHOOSE(", "@MOD("});
    const int n = d_.one_in(2) ? d_.between(250, 260) : d_.between(1, 30);
    for (int i = 0; i < n; ++i) {
      if (i > 0) s_ += ',';
      s_ += d_.one_in(20) ? "A1" : "1";
    }
    s_ += ')';
  }

  Dice& d_;
  std::string s_;
};

struct Result {
  std::int16_t status = 0;
  std::vector<std::uint8_t> bytes;  // length word and code; on failure the two first bytes
  int leaked = 0;                   // heap blocks left behind
  bool overlong = false;            // a length word beyond the buffer
};

struct Case {
  std::string text;
  std::int16_t col = 0;
  std::int16_t row = 0;
  int size = kBufferMax;
  int fail_at = 0;  // the allocation that fails, 0 for none
};

// One compilation into a buffer of exactly the case's size, so that a write
// past its end is a sanitizer report.
Result run(Encoder encode, const Case& c, std::uint8_t fill) {
  auto buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(c.size));
  std::memset(buffer.get(), fill, static_cast<std::size_t>(c.size));
  const int live = pc::test::heap_live();
  pc::test::heap_fail_at(c.fail_at);
  Result r;
  r.status = encode(c.col, c.row, c.text.c_str(), buffer.get(), static_cast<std::int16_t>(c.size));
  pc::test::heap_fail_at(0);
  r.leaked = pc::test::heap_live() - live;
  int length = kLengthBytes;
  if (r.status == WKS_OK) length += buffer[0] | buffer[1] << 8;
  if (length > c.size) {
    r.overlong = true;
    length = c.size;
  }
  r.bytes.assign(buffer.get(), buffer.get() + length);
  return r;
}

bool same(const Result& a, const Result& b) {
  return a.status == b.status && a.bytes == b.bytes && a.leaked == 0 && b.leaked == 0 &&
         !a.overlong && !b.overlong;
}

void show(const char* who, const Result& r) {
  std::printf("  %-9s status %d", who, r.status);
  if (r.leaked != 0) std::printf(", %d heap blocks left", r.leaked);
  if (r.overlong) std::printf(", length word beyond the buffer");
  std::printf(", bytes");
  for (const std::uint8_t b : r.bytes) std::printf(" %02X", b);
  std::printf("\n");
}

void report(const Case& c, const Result& mine, const Result& bison) {
  std::printf("mismatch: text \"");
  for (const char ch : c.text) {
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 0x20 && u < 0x7F && u != '\\' && u != '"') {
      std::printf("%c", u);
    } else {
      std::printf("\\x%02X", u);
    }
  }
  std::printf("\" (%zu bytes), cell column %d row %d, buffer %d", c.text.size(), c.col, c.row,
              c.size);
  if (c.fail_at != 0) std::printf(", allocation %d fails", c.fail_at);
  std::printf("\n");
  show("WKSENCODE", mine);
  show("bison", bison);
}

std::string repeat(const char* s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}

std::string args(int n) {
  std::string r = "@SUM(1";
  return r + repeat(",1", n - 1) + ")";
}

// Known results, which pin the bison parser too: its stack bound, the
// argument counts, the full buffer, and 17 over a pending lexical status.
struct Known {
  std::string text;
  std::int16_t status;
};

std::vector<Known> known_cases() {
  return {
      {"", WKS_OK},
      {"@SUM(A2.A15)", WKS_OK},
      {"@DATE(87,6,11)", WKS_OK},
      {"+B3*$C$4-1.5", WKS_OK},
      {"-2^2+2^3^2-A1/B1&#NOT#A1=B1#AND#B1#OR#C1", WKS_OK},
      {"1<2<3", WKSE_SYNTAX},
      {"@PI(1)", WKSE_NARGS},
      {"@MOD(1)", WKSE_NARGS},
      {"1,2", WKSE_SYNTAX},
      {")", WKSE_SYNTAX},
      {"@SUM(1,)", WKSE_SYNTAX},
      {"@SUM(,)", WKSE_SYNTAX},
      {"@MOD\x01", WKSE_NARGS},
      {"@SUM\x01", WKSE_BADCHAR},
      {"A1" + repeat("+A1", 340), WKS_OK},
      {"A1" + repeat("+A1", 341), WKSE_NOSPACE},
      {repeat("(", 147) + "1" + repeat(")", 147), WKS_OK},
      {repeat("(", 148) + "1" + repeat(")", 148), WKSE_SYNTAX},
      {repeat("-", 148) + "1", WKS_OK},
      {repeat("-", 149) + "1", WKSE_SYNTAX},
      {args(255), WKS_OK},
      {args(256), WKSE_NARGS},
  };
}

}  // namespace

int main(int argc, char** argv) {
  const long cases = argc > 1 ? std::atol(argv[1]) : kCases;
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : kSeed;
  pc::test::reset();
  for (const RangeName& n : kRangeNames) {
    if (rnadd(n.name, n.startcol, n.startrow, n.endcol, n.endrow) != WKS_OK) {
      std::printf("cannot add the range name %s\n", n.name);
      return 1;
    }
  }

  long mismatches = 0;
  std::array<long, WKSE_DECODE + 1> statuses{};  // WKSENCODE's results, to show what was reached
  // Both compilations of one case; the bison parser's status comes back.
  auto check = [&](const Case& c) {
    const Result mine = run(WKSENCODE, c, 0xA5);
    const Result bison = run(oracle_encode, c, 0x5A);
    if (mine.status >= 0 && mine.status <= WKSE_DECODE) {
      ++statuses[static_cast<std::size_t>(mine.status)];
    }
    if (!same(mine, bison) && mismatches++ < kShown) report(c, mine, bison);
    return bison.status;
  };

  const std::vector<Known> known = known_cases();
  for (const Known& k : known) {
    Case c;
    c.text = k.text;
    if (const std::int16_t status = check(c); status != k.status) {
      std::printf("bison parser: text of %zu bytes gives %d, not %d\n", k.text.size(), status,
                  k.status);
      ++mismatches;
    }
  }

  Dice dice(seed);
  Formulas formulas(dice);
  for (long i = 0; i < cases; ++i) {
    Case c;
    c.text = formulas.next();
    switch (dice.below(4)) {
      case 0:
        break;  // the top-left cell
      case 1:
        c.col = static_cast<std::int16_t>(dice.one_in(2) ? kColumns - 1 : 0);
        c.row = static_cast<std::int16_t>(dice.one_in(2) ? kRows - 1 : 0);
        break;
      default:
        c.col = static_cast<std::int16_t>(dice.below(kColumns));
        c.row = static_cast<std::int16_t>(dice.below(kRows));
        break;
    }
    const unsigned sizing = dice.below(100);
    if (sizing < 35) {
      c.size = dice.between(kBufferMin, 40);
    } else if (sizing < 55) {
      c.size = dice.between(kBufferMin, kBufferMax);
    } else if (sizing < 75) {
      c.size = kBufferMax;
    } else {
      // Around the size the code needs, where a full buffer shows.
      std::uint8_t probe[kBufferMax];
      if (oracle_encode(c.col, c.row, c.text.c_str(), probe, kBufferMax) == WKS_OK) {
        const int needed = kLengthBytes + (probe[0] | probe[1] << 8);
        c.size = std::clamp(needed + dice.between(-3, 1), kBufferMin, kBufferMax);
      } else {
        c.size = dice.between(kBufferMin, 64);
      }
    }
    if (dice.one_in(64)) c.fail_at = dice.between(1, 3);
    check(c);
  }

  std::printf("formula oracle: seed %llu, %ld random cases and %zu known ones; status:cases",
              static_cast<unsigned long long>(seed), cases, known.size());
  for (std::size_t s = 0; s < statuses.size(); ++s) {
    if (statuses[s] != 0) std::printf(" %zu:%ld", s, statuses[s]);
  }
  std::printf("; %ld mismatches\n", mismatches);
  return mismatches == 0 ? 0 : 1;
}
