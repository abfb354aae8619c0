// wks/formula/eval.cpp: WKSEVAL, the value of an encoded formula as 1-2-3
// computes it, over the cells a caller's function gives.
//
// The code is postfix, so one pass with a stack of values computes it. A
// value is a number, a text (a string constant, a label read from a cell,
// or a text function's result), ERR, NA, or a range (only a function takes
// one). 1-2-3's rules: a label or a blank cell counts 0 in arithmetic (a
// string constant gives ERR there), ERR and NA pass through every operator
// and function but @ISERR and @ISNA (ERR wins over NA), and every result
// that is no finite number (a division by 0, a function outside its
// domain) is ERR.
#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "wks/calendar.h"
#include "wks/formula/formula.h"
#include "wks/formula/sheet.h"

namespace {

enum class T : std::uint8_t { kNum, kStr, kErr, kNa, kRange };

struct V {
  T t = T::kNum;
  bool cell = false;   // read from a cell: a label counts 0 in arithmetic
  bool blank = false;  // a blank cell
  double n = 0;
  std::string s;
  int c0 = 0, r0 = 0, c1 = 0, r1 = 0;  // a range's corners, ordered
};

V num(double d) {
  V v;
  if (!std::isfinite(d)) {
    v.t = T::kErr;
  } else {
    v.n = d == 0 ? 0.0 : d;  // no negative zero
  }
  return v;
}
V err() {
  V v;
  v.t = T::kErr;
  return v;
}
V na() {
  V v;
  v.t = T::kNa;
  return v;
}
V str(std::string s) {
  V v;
  v.t = T::kStr;
  v.s = std::move(s);
  return v;
}

// The caller's function refused a cell: the evaluation is abandoned.
struct Abandon {};
// The code is not what the compiler writes.
struct Malformed {};
// One evaluation reads at most this many cells (16 times every cell of the
// sheet): a formula of 255 whole-sheet ranges, or a database function over
// a criteria range as large, would otherwise take minutes. Beyond it the
// value is ERR.
constexpr long kMaxReads = 16L * wks::kColumns * wks::kRows;
struct TooMany {};

constexpr std::uint64_t kErrBits = WKS_ERRBITS;
constexpr std::uint64_t kNaBits = WKS_NABITS;

// ---- Day numbers: day 1 is 1 January 1900, day 60 the 29 February 1900
// that 1-2-3 counts, day 73050 31 December 2099.
constexpr int kLeapDay = calendar::kLeapDay1900;
constexpr int kLastDay = 73050;
constexpr long kSecondsPerDay = 86400;

constexpr long kDayZero = calendar::civildays(1899, 12, 31);

// The date of a day number 1 to 73050.
void dateof(long n, long* y, long* m, long* d) {
  if (n == kLeapDay) {
    *y = 1900, *m = 2, *d = 29;
    return;
  }
  const calendar::Date date = calendar::civildate(n - (n > kLeapDay ? 1 : 0) + kDayZero);
  *y = date.year, *m = date.month, *d = date.day;
}

// The calendar's rounding of a value to 15 significant digits, then half
// away from zero at places decimals: 2.675 rounds to 2.68 as it reads.
double roundto(double x, int places) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", x);
  const double tidy = std::strtod(text, nullptr);
  const double p = std::pow(10.0, std::abs(places));
  double y = places >= 0 ? tidy * p : tidy / p;
  std::snprintf(text, sizeof text, "%.15g", y);
  y = std::strtod(text, nullptr);
  const double r = std::round(y);
  return places >= 0 ? r / p : r * p;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A label's text matches a criterion's: without regard to case, ? for one
// character, * at the end for the rest.
bool textmatch(const std::string& crit, const std::string& text) {
  std::size_t i = 0;
  for (; i < crit.size(); ++i) {
    if (crit[i] == '*' && i + 1 == crit.size()) return true;
    if (i >= text.size()) return false;
    if (crit[i] == '?') continue;
    if (std::toupper(static_cast<unsigned char>(crit[i])) !=
        std::toupper(static_cast<unsigned char>(text[i])))
      return false;
  }
  return i == text.size();
}

class Eval {
 public:
  Eval(int col, int row, WKSCELLS cells, void* data)
      : col_(col), row_(row), cells_(cells), data_(data) {}

  V run(const std::uint8_t* code, std::size_t n);

 private:
  V fetch(int c, int r) const;
  int colof(std::uint16_t w) const { return wks::word_index(w, col_); }
  int rowof(std::uint16_t w) const { return wks::word_index(w, row_); }
  V pop() {
    if (stack_.empty()) throw Malformed{};
    V v = std::move(stack_.back());
    stack_.pop_back();
    return v;
  }
  void call(std::uint8_t op, std::size_t nargs);
  V function(std::uint8_t op, std::vector<V>& a);
  V binary(std::uint8_t op, const V& a, const V& b) const;

  // A value as a number: a blank or a label from a cell counts 0; a string
  // constant or a range is ERR. Returns false (with why) for those and for ERR
  // and NA.
  static bool number(const V& v, double* out, V* why) {
    switch (v.t) {
      case T::kNum:
        *out = v.n;
        return true;
      case T::kStr:
        if (v.cell) {
          *out = 0;
          return true;
        }
        *why = err();
        return false;
      case T::kNa:
        *why = na();
        return false;
      default:
        *why = err();
        return false;
    }
  }

  // The numbers of a function's arguments; the first bad one is the result.
  static bool numbers(const std::vector<V>& a, double* out, V* why) {
    // ERR anywhere wins over NA anywhere.
    for (const V& v : a) {
      if (v.t == T::kErr || v.t == T::kRange || (v.t == T::kStr && !v.cell)) {
        *why = err();
        return false;
      }
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!number(a[i], &out[i], why)) return false;
    }
    return true;
  }

  // Every cell of the lists of a statistical function: ranges give their
  // non-blank cells (a label as 0), other values themselves.
  struct Stats {
    double count = 0, sum = 0, sumsq = 0, min = 0, max = 0;
    void add(double x) {
      if (count == 0 || x < min) min = x;
      if (count == 0 || x > max) max = x;
      ++count;
      sum += x;
      sumsq += x * x;
    }
  };
  bool gather(const std::vector<V>& a, Stats* st, V* why) const;
  V stat(std::uint8_t op, const Stats& st) const;
  V lookup(std::uint8_t op, std::vector<V>& a) const;
  V database(std::uint8_t op, std::vector<V>& a) const;
  // @NPV's and @IRR's arguments: a rate (or guess), and a range of one row
  // or one column, whose cells are the cash flows (a label or a blank cell
  // counts 0). Each returns false, with the result in why, at the first bad
  // one.
  static bool cashrate(const std::vector<V>& a, double* rate, V* why);
  bool cashflows(const V& range, std::vector<double>* flows, V* why) const;

  int col_, row_;
  WKSCELLS cells_;
  void* data_;
  std::vector<V> stack_;
  mutable long reads_ = 0;  // cells read so far
};

V Eval::fetch(int c, int r) const {
  if (c < 0 || c > wks::kLastCol || r < 0 || r > wks::kLastRow) return err();
  if (++reads_ > kMaxReads) throw TooMany{};
  WKSVALUE w{WKSV_BLANK, 0, nullptr, 0};
  if (cells_ == nullptr) {
    V v;
    v.cell = v.blank = true;
    return v;
  }
  if (cells_(data_, static_cast<std::int16_t>(c), static_cast<std::int16_t>(r), &w) != 0) {
    throw Abandon{};
  }
  V v;
  v.cell = true;
  switch (w.kind) {
    case WKSV_NUMBER:
      return std::isfinite(w.number) ? num(w.number) : err();
    case WKSV_LABEL:
      v.t = T::kStr;
      if (w.text != nullptr) v.s.assign(w.text, w.textlen);
      return v;
    case WKSV_ERR:
      return err();
    case WKSV_NA:
      return na();
    default:
      v.blank = true;
      return v;
  }
}

V Eval::run(const std::uint8_t* code, std::size_t n) {
  std::size_t at = 0;
  const auto need = [&](std::size_t k) {
    if (n - at < k) throw Malformed{};
  };
  for (;;) {
    need(1);
    const std::uint8_t op = code[at++];
    switch (op) {
      case WKSOP_REAL:
        need(8);
        stack_.push_back(num(wks::getdouble(code + at)));
        if (!std::isfinite(wks::getdouble(code + at))) throw Malformed{};
        at += 8;
        break;
      case WKSOP_CELL: {
        need(4);
        const int c = colof(wks::getu16(code + at));
        const int r = rowof(wks::getu16(code + at + 2));
        at += 4;
        stack_.push_back(fetch(c, r));
        break;
      }
      case WKSOP_RANGE: {
        need(8);
        V v;
        v.t = T::kRange;
        int c0 = colof(wks::getu16(code + at)), r0 = rowof(wks::getu16(code + at + 2));
        int c1 = colof(wks::getu16(code + at + 4)), r1 = rowof(wks::getu16(code + at + 6));
        at += 8;
        if (c0 > c1) std::swap(c0, c1);
        if (r0 > r1) std::swap(r0, r1);
        if (c0 < 0 || r0 < 0 || c1 > wks::kLastCol || r1 > wks::kLastRow) {
          stack_.push_back(err());
          break;
        }
        v.c0 = c0, v.r0 = r0, v.c1 = c1, v.r1 = r1;
        stack_.push_back(v);
        break;
      }
      case WKSOP_EOF: {
        if (stack_.size() != 1) throw Malformed{};
        return pop();
      }
      case WKSOP_PAREN:
        if (stack_.empty()) throw Malformed{};
        break;
      case WKSOP_INT:
        need(2);
        stack_.push_back(num(wks::get16(code + at)));
        at += 2;
        break;
      case WKSOP_STRING: {
        const void* nul = std::memchr(code + at, 0, n - at);
        if (nul == nullptr) throw Malformed{};
        const auto len =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (code + at));
        stack_.push_back(str(std::string(reinterpret_cast<const char*>(code + at), len)));
        at += len + 1;
        break;
      }
      case WKSOP_UMINUS:
      case WKSOP_UPLUS:
      case WKSOP_NOT: {
        V a = pop();
        if (op == WKSOP_UPLUS && a.t != T::kRange) {
          stack_.push_back(std::move(a));
          break;
        }
        double x = 0;
        V why;
        if (!number(a, &x, &why)) {
          stack_.push_back(why);
          break;
        }
        stack_.push_back(num(op == WKSOP_UMINUS ? -x : (x == 0 ? 1 : 0)));
        break;
      }
      default:
        if (op >= WKSOP_PLUS && op <= WKSOP_CONCAT) {
          V b = pop();
          V a = pop();
          stack_.push_back(binary(op, a, b));
          break;
        }
        {
          const WKSFUNC* f = wksfuncbyop(op);
          if (f == nullptr) throw Malformed{};
          std::size_t nargs = f->nargs;
          if (nargs == WKS_ANYARGS) {
            need(1);
            nargs = code[at++];
          }
          call(op, nargs);
        }
        break;
    }
  }
}

V Eval::binary(std::uint8_t op, const V& a, const V& b) const {
  if (a.t == T::kErr || b.t == T::kErr || a.t == T::kRange || b.t == T::kRange) return err();
  if (a.t == T::kNa || b.t == T::kNa) return na();
  if (op == WKSOP_CONCAT) {
    if (a.t != T::kStr || b.t != T::kStr) return err();
    return str(a.s + b.s);
  }
  if (op >= WKSOP_EQ && op <= WKSOP_GT) {
    int cmp = 0;
    if (a.t == T::kStr && b.t == T::kStr) {
      const std::string x = upper(a.s), y = upper(b.s);
      cmp = x < y ? -1 : (x > y ? 1 : 0);
    } else if (a.t == T::kStr && !a.cell) {
      return err();
    } else if (b.t == T::kStr && !b.cell) {
      return err();
    } else {
      const double x = a.t == T::kStr ? 0 : a.n;
      const double y = b.t == T::kStr ? 0 : b.n;
      cmp = x < y ? -1 : (x > y ? 1 : 0);
    }
    bool r = false;
    switch (op) {
      case WKSOP_EQ:
        r = cmp == 0;
        break;
      case WKSOP_NE:
        r = cmp != 0;
        break;
      case WKSOP_LE:
        r = cmp <= 0;
        break;
      case WKSOP_GE:
        r = cmp >= 0;
        break;
      case WKSOP_LT:
        r = cmp < 0;
        break;
      default:
        r = cmp > 0;
        break;
    }
    return num(r ? 1 : 0);
  }
  double x = 0, y = 0;
  V why;
  if (!number(a, &x, &why) || !number(b, &y, &why)) return why;
  switch (op) {
    case WKSOP_PLUS:
      return num(x + y);
    case WKSOP_MINUS:
      return num(x - y);
    case WKSOP_STAR:
      return num(x * y);
    case WKSOP_DIV:
      return y == 0 ? err() : num(x / y);
    case WKSOP_EXP:
      if (x == 0 && y < 0) return err();
      if (x < 0 && y != std::trunc(y)) return err();
      return num(std::pow(x, y));
    case WKSOP_AND:
      return num(x != 0 && y != 0 ? 1 : 0);
    case WKSOP_OR:
      return num(x != 0 || y != 0 ? 1 : 0);
    default:
      return err();
  }
}

void Eval::call(std::uint8_t op, std::size_t nargs) {
  if (stack_.size() < nargs) throw Malformed{};
  std::vector<V> a(std::make_move_iterator(stack_.end() - static_cast<std::ptrdiff_t>(nargs)),
                   std::make_move_iterator(stack_.end()));
  stack_.resize(stack_.size() - nargs);
  stack_.push_back(function(op, a));
}

bool Eval::gather(const std::vector<V>& a, Stats* st, V* why) const {
  bool sawna = false;
  for (const V& v : a) {
    if (v.t == T::kRange) {
      for (int c = v.c0; c <= v.c1; ++c) {
        for (int r = v.r0; r <= v.r1; ++r) {
          const V cell = fetch(c, r);
          if (cell.blank) continue;
          if (cell.t == T::kErr) {
            *why = err();
            return false;
          }
          if (cell.t == T::kNa) {
            sawna = true;
            continue;
          }
          st->add(cell.t == T::kNum ? cell.n : 0);
        }
      }
      continue;
    }
    if (v.t == T::kErr || (v.t == T::kStr && !v.cell)) {
      *why = err();
      return false;
    }
    if (v.t == T::kNa) {
      sawna = true;
      continue;
    }
    st->add(v.t == T::kNum ? v.n : 0);
  }
  if (sawna) {
    *why = na();
    return false;
  }
  return true;
}

bool Eval::cashrate(const std::vector<V>& a, double* rate, V* why) {
  if (a[0].t == T::kErr || a[0].t == T::kNa) {
    *why = a[0].t == T::kNa ? na() : err();
    return false;
  }
  if (!number(a[0], rate, why)) return false;
  const V& t = a[1];
  if (t.t != T::kRange || (t.c0 != t.c1 && t.r0 != t.r1)) {
    *why = err();
    return false;
  }
  return true;
}

bool Eval::cashflows(const V& t, std::vector<double>* flows, V* why) const {
  for (int c = t.c0; c <= t.c1; ++c) {
    for (int r = t.r0; r <= t.r1; ++r) {
      const V v = fetch(c, r);
      if (v.t == T::kErr || v.t == T::kNa) {
        *why = v.t == T::kNa ? na() : err();
        return false;
      }
      flows->push_back(v.t == T::kNum ? v.n : 0);
    }
  }
  return true;
}

// The statistical functions over what gather collected; also the database
// functions' (their opcodes map onto these).
V Eval::stat(std::uint8_t op, const Stats& st) const {
  switch (op) {
    case 80:  // @SUM
      return num(st.sum);
    case 82:  // @COUNT
      return num(st.count);
    case 81:  // @AVG
      return st.count == 0 ? err() : num(st.sum / st.count);
    case 83:  // @MIN, 0 of no cell at all
      return num(st.min);
    case 84:  // @MAX
      return num(st.max);
    case 87:    // @VAR: the population's
    case 88: {  // @STD
      if (st.count == 0) return err();
      const double mean = st.sum / st.count;
      double var = st.sumsq / st.count - mean * mean;
      if (var < 0) var = 0;
      return num(op == 87 ? var : std::sqrt(var));
    }
    default:
      return err();
  }
}

// @VLOOKUP, @HLOOKUP, @INDEX.
V Eval::lookup(std::uint8_t op, std::vector<V>& a) const {
  if (op == 98) {  // @INDEX(range, column, row)
    if (a[1].t == T::kErr || a[2].t == T::kErr) return err();
    if (a[1].t == T::kNa || a[2].t == T::kNa) return na();
    if (a[0].t != T::kRange) return err();
    double x[2];
    V why;
    std::vector<V> idx{a[1], a[2]};
    if (!numbers(idx, x, &why)) return why;
    const double c = std::trunc(x[0]), r = std::trunc(x[1]);
    if (c < 0 || r < 0 || c > a[0].c1 - a[0].c0 || r > a[0].r1 - a[0].r0) return err();
    return fetch(a[0].c0 + static_cast<int>(c), a[0].r0 + static_cast<int>(r));
  }
  // @VLOOKUP(x, range, offset), @HLOOKUP(x, range, offset)
  if (a[0].t == T::kErr || a[2].t == T::kErr) return err();
  if (a[0].t == T::kNa || a[2].t == T::kNa) return na();
  if (a[1].t != T::kRange) return err();
  double off = 0;
  V why;
  if (!number(a[2], &off, &why)) return why;
  off = std::trunc(off);
  const V& t = a[1];
  const bool vertical = op == 85;
  const int span = vertical ? t.c1 - t.c0 : t.r1 - t.r0;
  if (off < 0 || off > span) return err();
  const int first = vertical ? t.r0 : t.c0;
  const int last = vertical ? t.r1 : t.c1;
  const auto key = [&](int i) { return vertical ? fetch(t.c0, i) : fetch(i, t.r0); };
  const auto result = [&](int i) {
    return vertical ? fetch(t.c0 + static_cast<int>(off), i)
                    : fetch(i, t.r0 + static_cast<int>(off));
  };
  if (a[0].t == T::kStr) {
    // A text is looked up exactly, without regard to case.
    const std::string want = upper(a[0].s);
    for (int i = first; i <= last; ++i) {
      const V k = key(i);
      if (k.t == T::kStr && upper(k.s) == want) return result(i);
    }
    return err();
  }
  double x = 0;
  if (!number(a[0], &x, &why)) return why;
  // The last key not above x, in a table sorted ascending: the scan stops
  // at the first key above it.
  int found = -1;
  for (int i = first; i <= last; ++i) {
    const V k = key(i);
    if (k.t == T::kErr) return err();
    if (k.t != T::kNum || k.blank) continue;
    if (k.n > x) break;
    found = i;
  }
  return found < 0 ? err() : result(found);
}

// The database functions: @DSUM(input, offset, criteria) and the rest.
V Eval::database(std::uint8_t op, std::vector<V>& a) const {
  if (a[1].t == T::kErr) return err();
  if (a[1].t == T::kNa) return na();
  if (a[0].t != T::kRange || a[2].t != T::kRange) return err();
  double off = 0;
  V why;
  if (!number(a[1], &off, &why)) return why;
  off = std::trunc(off);
  const V& in = a[0];
  const V& cr = a[2];
  if (off < 0 || off > in.c1 - in.c0) return err();
  // The criteria's fields: their columns in the input range.
  std::vector<int> fieldcol;
  for (int c = cr.c0; c <= cr.c1; ++c) {
    const V name = fetch(c, cr.r0);
    int found = -1;
    if (name.t == T::kStr) {
      const std::string want = upper(name.s);
      for (int ic = in.c0; ic <= in.c1 && found < 0; ++ic) {
        const V head = fetch(ic, in.r0);
        if (head.t == T::kStr && upper(head.s) == want) found = ic;
      }
    }
    fieldcol.push_back(found);
  }
  Stats st;
  for (int r = in.r0 + 1; r <= in.r1; ++r) {
    bool match = false;
    for (int cr_row = cr.r0 + 1; cr_row <= cr.r1 && !match; ++cr_row) {
      bool all = true;
      for (int c = cr.c0; c <= cr.c1 && all; ++c) {
        const V crit = fetch(c, cr_row);
        if (crit.blank) continue;
        const int ic = fieldcol[static_cast<std::size_t>(c - cr.c0)];
        if (ic < 0) return err();
        const V field = fetch(ic, r);
        if (crit.t == T::kStr) {
          all = field.t == T::kStr && textmatch(crit.s, field.s);
        } else if (crit.t == T::kNum) {
          all = field.t == T::kNum && !field.blank && field.n == crit.n;
        } else {
          return err();
        }
      }
      match = all;
    }
    if (!match) continue;
    const V v = fetch(in.c0 + static_cast<int>(off), r);
    if (v.blank) continue;
    if (v.t == T::kErr) return err();
    if (v.t == T::kNa) return na();
    st.add(v.t == T::kNum ? v.n : 0);
  }
  static constexpr std::uint8_t kAs[] = {80, 81, 82, 83, 84, 87, 88};  // DSUM .. DSTD
  return stat(kAs[op - 91], st);
}

V Eval::function(std::uint8_t op, std::vector<V>& a) {
  // Functions that look at ERR and NA themselves, or take ranges.
  switch (op) {
    case 31:  // @NA
      return na();
    case 32:  // @ERR
      return err();
    case 50:  // @ISERR
      return num(a[0].t == T::kErr ? 1 : 0);
    case 49:  // @ISNA
      return num(a[0].t == T::kNa ? 1 : 0);
    case 68:  // @ISNUMBER: a number or a blank cell
      if (a[0].t == T::kErr) return err();
      return num(a[0].t == T::kNum ? 1 : 0);
    case 69:  // @ISSTRING
      if (a[0].t == T::kErr) return err();
      return num(a[0].t == T::kStr ? 1 : 0);
    case 51:  // @FALSE
      return num(0);
    case 52:  // @TRUE
      return num(1);
    case 38:  // @PI
      return num(3.14159265358979323846);
    case 55: {  // @NOW: the time of writing, in local time
      const std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      const long day =
          calendar::civildays(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) - kDayZero + 1;
      const double frac = (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / double(kSecondsPerDay);
      return day > kLastDay ? err() : num(static_cast<double>(day) + frac);
    }
    case 53: {  // @RAND: a number drawn at writing, 0 to below 1
      thread_local std::mt19937_64 gen{std::random_device{}()};
      return num(std::uniform_real_distribution<double>(0.0, 1.0)(gen));
    }
    case 59: {  // @IF: only the chosen branch's value counts
      if (a[0].t == T::kErr || a[0].t == T::kRange) return err();
      if (a[0].t == T::kNa) return na();
      double c = 0;
      V why;
      if (!number(a[0], &c, &why)) return why;
      return c != 0 ? a[1] : a[2];
    }
    case 48: {  // @CHOOSE
      if (a.empty()) return err();
      double i = 0;
      V why;
      if (a[0].t == T::kRange || !number(a[0], &i, &why)) return a[0].t == T::kNa ? na() : err();
      i = std::trunc(i);
      if (i < 0 || i >= static_cast<double>(a.size() - 1)) return err();
      return a[static_cast<std::size_t>(i) + 1];
    }
    case 80:
    case 81:
    case 82:
    case 83:
    case 84:
    case 87:
    case 88: {
      Stats st;
      V why;
      if (!gather(a, &st, &why)) return why;
      return stat(op, st);
    }
    case 85:
    case 90:
    case 98:
      return lookup(op, a);
    case 99:   // @COLS
    case 100:  // @ROWS
      if (a[0].t != T::kRange) return a[0].t == T::kNa ? na() : err();
      return num(op == 99 ? a[0].c1 - a[0].c0 + 1 : a[0].r1 - a[0].r0 + 1);
    case 91:
    case 92:
    case 93:
    case 94:
    case 95:
    case 96:
    case 97:
      return database(op, a);
    case 86: {  // @NPV(rate, range)
      double rate = 0;
      V why;
      if (!cashrate(a, &rate, &why)) return why;
      if (rate <= -1) return err();
      std::vector<double> flows;
      if (!cashflows(a[1], &flows, &why)) return why;
      double sum = 0, f = 1;
      for (const double flow : flows) {
        f *= 1 + rate;
        sum += flow / f;
      }
      return num(sum);
    }
    case 89: {  // @IRR(guess, range)
      double rate = 0;
      V why;
      if (!cashrate(a, &rate, &why)) return why;
      std::vector<double> flows;
      if (!cashflows(a[1], &flows, &why)) return why;
      // Newton's method from the guess; no convergence in 50 steps is ERR.
      for (int step = 0; step < 50; ++step) {
        if (rate <= -1) return err();
        double f = 0, df = 0, d = 1;
        for (std::size_t i = 0; i < flows.size(); ++i) {
          f += flows[i] / d;
          df -= static_cast<double>(i) * flows[i] / (d * (1 + rate));
          d *= 1 + rate;
        }
        if (df == 0 || !std::isfinite(f) || !std::isfinite(df)) return err();
        const double next = rate - f / df;
        if (std::fabs(next - rate) < 1e-12 * std::max(1.0, std::fabs(rate))) return num(next);
        rate = next;
      }
      return err();
    }
    case 65:
    case 66:
    case 67:
    case 60:
    case 61:
    case 62:
    default:
      break;
  }

  // Text functions and those whose arguments are texts.
  const bool text = (op >= 70 && op <= 78) || (op >= 101 && op <= 113);
  if (text) {
    for (const V& v : a) {
      if (v.t == T::kErr || v.t == T::kRange) return err();
    }
    for (const V& v : a) {
      if (v.t == T::kNa) return na();
    }
    const auto isstr = [&](std::size_t i) { return a[i].t == T::kStr; };
    const auto whole = [&](std::size_t i, long* out) {
      if (a[i].t != T::kNum) return false;
      // No text is near this long: a larger count stands for "beyond it".
      *out = static_cast<long>(std::clamp(std::trunc(a[i].n), -1e9, 1e9));
      return true;
    };
    long n = 0, m = 0;
    switch (op) {
      case 70:  // @LENGTH
        return isstr(0) ? num(static_cast<double>(a[0].s.size())) : err();
      case 75:  // @CODE
        return isstr(0) && !a[0].s.empty() ? num(static_cast<unsigned char>(a[0].s[0])) : err();
      case 113:  // @EXACT
        return isstr(0) && isstr(1) ? num(a[0].s == a[1].s ? 1 : 0) : err();
      case 76: {  // @FIND(search, text, start)
        if (!isstr(0) || !isstr(1) || !whole(2, &n) || n < 0 ||
            n >= static_cast<long>(a[1].s.size()))
          return err();
        const std::size_t at = a[1].s.find(a[0].s, static_cast<std::size_t>(n));
        return at == std::string::npos ? err() : num(static_cast<double>(at));
      }
      case 71: {  // @VALUE
        if (!isstr(0)) return a[0].t == T::kNum ? a[0] : err();
        std::string s = a[0].s;
        const auto b = s.find_first_not_of(' ');
        if (b == std::string::npos) return num(0);
        s = s.substr(b, s.find_last_not_of(' ') - b + 1);
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        return *end == '\0' && end != s.c_str() ? num(d) : err();
      }
      case 112:        // @N: the first cell's number, 0 for a label
      case 111:        // @S: the first cell's text, "" for a number
        return err();  // take a range, which was refused above
      case 102:        // @UPPER
      case 103:        // @LOWER
      case 107: {      // @PROPER
        if (!isstr(0)) return err();
        std::string s = a[0].s;
        bool start = true;
        for (char& c : s) {
          const auto u = static_cast<unsigned char>(c);
          if (op == 102 || (op == 107 && start)) {
            c = static_cast<char>(std::toupper(u));
          } else {
            c = static_cast<char>(std::tolower(u));
          }
          start = !std::isalpha(u);
        }
        return str(s);
      }
      case 104:  // @LEFT
      case 105:  // @RIGHT
        if (!isstr(0) || !whole(1, &n) || n < 0) return err();
        n = std::min<long>(n, static_cast<long>(a[0].s.size()));
        return str(op == 104 ? a[0].s.substr(0, static_cast<std::size_t>(n))
                             : a[0].s.substr(a[0].s.size() - static_cast<std::size_t>(n)));
      case 73:  // @MID(text, start, count)
        if (!isstr(0) || !whole(1, &n) || !whole(2, &m) || n < 0 || m < 0) return err();
        if (n >= static_cast<long>(a[0].s.size())) return str("");
        return str(a[0].s.substr(static_cast<std::size_t>(n), static_cast<std::size_t>(m)));
      case 101: {  // @REPEAT
        if (!isstr(0) || !whole(1, &n) || n < 0 ||
            static_cast<std::size_t>(n) * a[0].s.size() > std::size_t{wks::kLabelMax})
          return err();
        std::string s;
        for (long i = 0; i < n && !a[0].s.empty(); ++i) s += a[0].s;
        return str(s);
      }
      case 109: {  // @TRIM: no leading or trailing blanks, single blanks inside
        if (!isstr(0)) return err();
        std::string s;
        for (const char c : a[0].s) {
          if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
          s += c;
        }
        if (!s.empty() && s.back() == ' ') s.pop_back();
        return str(s);
      }
      case 110: {  // @CLEAN: without control codes
        if (!isstr(0)) return err();
        std::string s;
        for (const char c : a[0].s) {
          if (static_cast<unsigned char>(c) >= 32) s += c;
        }
        return str(s);
      }
      case 74:  // @CHAR
        if (!whole(0, &n) || n < 1 || n > 255) return err();
        return str(std::string(1, static_cast<char>(n)));
      case 72: {  // @STRING(x, decimals)
        if (a[0].t != T::kNum || !whole(1, &n) || n < 0 || n > 15) return err();
        char buf[340];
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(n),
                      roundto(a[0].n, static_cast<int>(n)));
        return str(buf);
      }
      case 106: {  // @REPLACE(text, start, count, new)
        if (!isstr(0) || !whole(1, &n) || !whole(2, &m) || !isstr(3) || n < 0 || m < 0 ||
            n > static_cast<long>(a[0].s.size()))
          return err();
        std::string s = a[0].s;
        s.replace(static_cast<std::size_t>(n), static_cast<std::size_t>(m), a[3].s);
        return str(s);
      }
      default:  // @DATEVALUE, @TIMEVALUE
        return err();
    }
  }

  // The rest take numbers only.
  double x[4] = {0, 0, 0, 0};
  V why;
  if (a.size() > 4) return err();
  if (!numbers(a, x, &why)) return why;
  switch (op) {
    case 33:  // @ABS
      return num(std::fabs(x[0]));
    case 34:  // @INT: toward zero
      return num(std::trunc(x[0]));
    case 35:  // @SQRT
      return x[0] < 0 ? err() : num(std::sqrt(x[0]));
    case 36:  // @LOG
      return x[0] <= 0 ? err() : num(std::log10(x[0]));
    case 37:  // @LN
      return x[0] <= 0 ? err() : num(std::log(x[0]));
    case 39:
      return num(std::sin(x[0]));
    case 40:
      return num(std::cos(x[0]));
    case 41:
      return num(std::tan(x[0]));
    case 42:  // @ATAN2(x, y): the angle of the point (x, y)
      return x[0] == 0 && x[1] == 0 ? err() : num(std::atan2(x[1], x[0]));
    case 43:
      return num(std::atan(x[0]));
    case 44:
      return std::fabs(x[0]) > 1 ? err() : num(std::asin(x[0]));
    case 45:
      return std::fabs(x[0]) > 1 ? err() : num(std::acos(x[0]));
    case 46:  // @EXP
      return num(std::exp(x[0]));
    case 47:  // @MOD: the sign of the dividend
      return x[1] == 0 ? err() : num(std::fmod(x[0], x[1]));
    case 63: {  // @ROUND(x, places), places -15 to 15
      const double p = std::trunc(x[1]);
      if (p < -15 || p > 15) return err();
      return num(roundto(x[0], static_cast<int>(p)));
    }
    case 54: {  // @DATE(year, month, day): year 0 (1900) to 199 (2099)
      const double y = std::trunc(x[0]), m = std::trunc(x[1]), d = std::trunc(x[2]);
      if (y < 0 || y > 199 || m < 1 || m > 12 || d < 1) return err();
      const long yy = static_cast<long>(y) + 1900, mm = static_cast<long>(m);
      if (yy == 1900 && mm == 2 && d == 29) return num(kLeapDay);
      if (d > calendar::monthdays(static_cast<int>(yy), static_cast<int>(mm))) return err();
      const long days =
          calendar::civildays(static_cast<int>(yy), static_cast<int>(mm), static_cast<int>(d)) -
          kDayZero;
      return num(static_cast<double>(days >= kLeapDay ? days + 1 : days));
    }
    case 60:    // @DAY
    case 61:    // @MONTH
    case 62: {  // @YEAR: counted from 1900
      const double n = std::trunc(x[0]);
      if (n < 1 || n > kLastDay) return err();
      long y = 0, m = 0, d = 0;
      dateof(static_cast<long>(n), &y, &m, &d);
      return num(static_cast<double>(op == 60 ? d : op == 61 ? m : y - 1900));
    }
    case 64: {  // @TIME(hour, minute, second)
      const double h = std::trunc(x[0]), m = std::trunc(x[1]), s = std::trunc(x[2]);
      if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return err();
      return num((h * 3600 + m * 60 + s) / kSecondsPerDay);
    }
    case 65:    // @HOUR
    case 66:    // @MINUTE
    case 67: {  // @SECOND: of the day's fraction, to the nearest second
      if (x[0] < 0 || x[0] >= kLastDay + 1) return err();
      long secs = std::lround((x[0] - std::floor(x[0])) * kSecondsPerDay);
      secs %= kSecondsPerDay;
      return num(static_cast<double>(op == 65   ? secs / 3600
                                     : op == 66 ? secs / 60 % 60
                                                : secs % 60));
    }
    case 56: {  // @PMT(principal, rate, term)
      const double d = 1 - std::pow(1 + x[1], -x[2]);
      if (x[1] <= -1 || d == 0) return err();
      return num(x[0] * x[1] / d);
    }
    case 57:  // @PV(payment, rate, term)
      if (x[1] <= -1 || x[1] == 0) return err();
      return num(x[0] * (1 - std::pow(1 + x[1], -x[2])) / x[1]);
    case 58:  // @FV(payment, rate, term)
      if (x[1] <= -1 || x[1] == 0) return err();
      return num(x[0] * (std::pow(1 + x[1], x[2]) - 1) / x[1]);
    case 116:  // @RATE(future, present, term)
      if (x[1] == 0 || x[2] == 0 || x[0] / x[1] < 0) return err();
      return num(std::pow(x[0] / x[1], 1 / x[2]) - 1);
    case 117: {  // @TERM(payment, rate, future)
      const double inner = 1 + x[2] * x[1] / x[0];
      if (x[0] == 0 || x[1] <= -1 || x[1] == 0 || inner <= 0) return err();
      return num(std::log(inner) / std::log(1 + x[1]));
    }
    case 118:  // @CTERM(rate, future, present)
      if (x[0] <= -1 || x[0] == 0 || x[2] == 0 || x[1] / x[2] <= 0) return err();
      return num(std::log(x[1] / x[2]) / std::log(1 + x[0]));
    case 119:  // @SLN(cost, salvage, life)
      return x[2] == 0 ? err() : num((x[0] - x[1]) / x[2]);
    case 120: {  // @SYD(cost, salvage, life, period)
      if (x[2] <= 0 || x[3] < 1 || x[3] > x[2]) return err();
      return num((x[0] - x[1]) * (x[2] - x[3] + 1) * 2 / (x[2] * (x[2] + 1)));
    }
    case 121: {  // @DDB(cost, salvage, life, period): twice the straight rate on the
                 // book value, never below the salvage
      const double cost = x[0], salvage = x[1], life = x[2], period = std::trunc(x[3]);
      if (cost < 0 || salvage < 0 || life < 1 || period < 1 || period > life) return err();
      // The book value before the period, had no period stopped at the
      // salvage: once one has, the book value is the salvage and the rest
      // take nothing.
      const double rate = 2 / life;
      const double book =
          rate >= 1 ? (period == 1 ? cost : salvage) : cost * std::pow(1 - rate, period - 1);
      if (book <= salvage) return num(0);
      return num(std::min(book * rate, book - salvage));
    }
    default:  // @CELL, @CELLPOINTER, @@, @APP, @CALL
      return err();
  }
}

}  // namespace

extern "C" std::int16_t WKSEVAL(std::int16_t col, std::int16_t row, const std::uint8_t* formula,
                                std::size_t avail, WKSCELLS cells, void* data, double* value) {
  const auto store = [value](std::uint64_t bits) {
    if (value != nullptr) *value = std::bit_cast<double>(bits);
  };
  if (formula == nullptr || avail < wks::kLengthWord) {
    store(kErrBits);
    return WKSE_FORMLEN;
  }
  const std::size_t length = wks::getu16(formula);
  if (length > avail - wks::kLengthWord) {
    store(kErrBits);
    return WKSE_FORMLEN;
  }
  try {
    Eval e(col, row, cells, data);
    const V v = e.run(formula + wks::kLengthWord, length);
    switch (v.t) {
      case T::kNum:
        if (value != nullptr) *value = v.n;
        break;
      case T::kNa:
        store(kNaBits);
        break;
      default:  // ERR, a text, a range
        store(kErrBits);
        break;
    }
    return WKS_OK;
  } catch (const Abandon&) {
    store(kErrBits);
    return -1;
  } catch (const TooMany&) {
    store(kErrBits);
    return WKS_OK;
  } catch (const Malformed&) {
    store(kErrBits);
    return WKSE_SYNTAX;
  } catch (const std::bad_alloc&) {
    store(kErrBits);
    return WKSE_NOSTRING;
  }
}

extern "C" int wksvalkind(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (bits == kNaBits) return WKSV_NA;
  if (!std::isfinite(value)) return WKSV_ERR;
  return WKSV_NUMBER;
}
