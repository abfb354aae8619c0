// web/sheet.cpp: reads a worksheet's cells and widths and turns every cell
// into the text 1-2-3 shows for it.
#include "web/sheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cp/cp.h"
#include "wks/formula/sheet.h"
#include "wks/wks.h"

namespace web {
namespace {

using wks::kColumns;
constexpr int kDefaultFormat = 0x71;  // general
// A formula's text has room as large as the work buffer of its code.
constexpr std::size_t kTextRoom = wks::kFormulaBuffer;

// The 1-2-3 text of a formula cell; "ERR" for code no formula text gives.
std::string formula_text(const WKSCELL& cell) {
  char text[kTextRoom];
  return WKSFTEXT(cell.col, cell.row, cell.code, cell.codelen, text, sizeof text) == WKS_OK ? text
                                                                                            : "ERR";
}

// ---- Values as 1-2-3 shows them

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The date of a day number in a date format; empty when the value is no
// day 1-2-3 shows (before 1 January 1900 or after 31 December 2099).
std::string date_text(double value, int which) {
  if (!(value >= 1 && value < WKS_LASTDAY + 1)) return {};
  int y = 0, m = 0, d = 0;
  if (WKSDAYDATE(static_cast<std::int32_t>(std::floor(value)), &y, &m, &d) != 0) return {};
  char text[16];
  const char* month = kMonths[static_cast<std::size_t>(m - 1)];
  const int yy = y % 100;
  if (which == WKSF_DMY) std::snprintf(text, sizeof text, "%02d-%s-%02d", d, month, yy);
  if (which == WKSF_DM) std::snprintf(text, sizeof text, "%02d-%s", d, month);
  if (which == WKSF_MY) std::snprintf(text, sizeof text, "%s-%02d", month, yy);
  return text;
}

std::string with_commas(const std::string& digits) {
  const std::size_t point = std::min(digits.find('.'), digits.size());
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i < point && (point - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string general(double value, int width) {
  char text[64];
  // The most significant digits that fit the column, the decimal form first.
  for (int digits = std::max(width - 1, 1); digits >= 1; --digits) {
    std::snprintf(text, sizeof text, "%.*G", std::min(digits, 15), value);
    if (static_cast<int>(std::strlen(text)) < width) return text;
  }
  return text;
}

// The text of a value in a format before the column's width is applied;
// empty when the format cannot show the value at all (a date out of range).
std::string value_text(double value, int type, int low, int width) {
  if (!std::isfinite(value)) return wksvalkind(value) == WKSV_NA ? "NA" : "ERR";
  char text[400];
  const double magnitude = std::fabs(value);
  std::snprintf(text, sizeof text, "%.*f", low, magnitude);
  const bool negative = value < 0 && std::strspn(text, "0.") != std::strlen(text);
  switch (type) {
    case WKSF_FIXED:
      return std::string(negative ? "-" : "") + text;
    case WKSF_SCIENTIFIC:
      std::snprintf(text, sizeof text, "%.*E", low, value);
      return text;
    case WKSF_CURRENCY:
      return negative ? "($" + with_commas(text) + ")" : "$" + with_commas(text);
    case WKSF_PERCENT:
      if (!std::isfinite(value * 100)) return {};  // too large to show at all
      std::snprintf(text, sizeof text, "%.*f%%", low, value * 100);
      return text;
    case WKSF_COMMA:
      return negative ? "(" + with_commas(text) + ")" : with_commas(text);
    default:
      break;
  }
  switch (low) {
    case WKSF_PLUSMINUS: {
      const long n = static_cast<long>(std::min(magnitude, 1000.0));
      return n == 0 ? "." : std::string(static_cast<std::size_t>(n), value < 0 ? '-' : '+');
    }
    case WKSF_DMY:
    case WKSF_DM:
    case WKSF_MY:
      return date_text(value, low);
    default:
      return general(value, width);
  }
}

// A label's text is code page 850, the page the worksheet's readers read;
// the grid shows it as they do, in UTF-8.
std::string label_text(const char* text, std::size_t n) {
  std::string out(n * 3 + 1, '\0');  // code page 850 takes at most 3 bytes of UTF-8
  out.resize(cpconvert(CP_850, CP_UTF8, text, n, out.data(), out.size(), nullptr));
  return out;
}

ShownCell shown_label(const WKSCELL& c) {
  ShownCell s;
  s.col = c.col;
  s.row = c.row;
  s.text = label_text(c.text, c.textlen);
  if (s.text.empty()) return s;
  switch (s.text[0]) {
    case '"':
      s.align = Align::kRight;
      break;
    case '^':
      s.align = Align::kCentre;
      break;
    case '\\':
      s.align = Align::kRepeat;
      break;
    case '\'':
      break;
    default:
      return s;  // no prefix: the text as it is, at the left
  }
  s.text.erase(0, 1);
  return s;
}

}  // namespace

// Positive numbers leave the column's last position blank, where a negative
// one's closing parenthesis goes.
std::string shown_number(double value, int format, int width) {
  const int type = format & WKSF_TYPEMASK;
  const int low = format & WKSF_LOWMASK;
  std::string text = value_text(value, type, low, width);
  if (text.empty()) return std::string(static_cast<std::size_t>(std::max(width - 1, 0)), '*');
  if (text.back() != ')') text += ' ';
  if (static_cast<int>(text.size()) > width) {
    return std::string(static_cast<std::size_t>(std::max(width - 1, 0)), '*');
  }
  return text;
}

bool read_sheet(const char* name, Sheet* out, bool computed) {
  out->widths.fill(WKS_DEFWIDTH);
  out->title_rows = out->title_cols = 0;
  out->cells.clear();
  WKSFILE wk{};
  if (WKSOPEN(&wk, name, "") == nullptr) return false;
  std::array<bool, kColumns> set{};
  int window_format = kDefaultFormat;
  WKSCELL cell{};
  WKSWINDOW window{};
  WKSCOLW colw{};
  int status = 0;
  // Asked to compute: every record goes to the calculator, and each formula
  // cell's place and format are kept for its computed value.
  std::unique_ptr<WKSCALC, void (*)(WKSCALC*)> calc(computed ? WKSCALCNEW() : nullptr, WKSCALCFREE);
  struct Shown {
    std::size_t at;
    int format;
    int width;
  };
  std::vector<Shown> formulas;
  while ((status = WKSNEXTR(&wk)) == 0) {
    if (calc) WKSCALCPUT(calc.get(), &wk);
    if (WKSGETWIN(&wk, &window) == 0) {
      const auto width = static_cast<std::uint8_t>(window.colwidth);
      for (int c = 0; c < kColumns && width > 0; ++c) {
        if (!set[static_cast<std::size_t>(c)]) out->widths[static_cast<std::size_t>(c)] = width;
      }
      window_format = window.format;
      out->title_cols = std::clamp<std::int16_t>(window.titlecols, 0, kColumns);
      out->title_rows = std::clamp<std::int16_t>(window.titlerows, 0, WKS_MAXROW);
      continue;
    }
    if (WKSGETCOLW(&wk, &colw) == 0) {
      if (colw.col >= 0 && colw.col < kColumns) {
        out->widths[static_cast<std::size_t>(colw.col)] = colw.width;
        set[static_cast<std::size_t>(colw.col)] = true;
      }
      continue;
    }
    if (WKSGETCELL(&wk, &cell) != 0 || cell.col < 0 || cell.col >= kColumns || cell.row < 0) {
      continue;
    }
    if (cell.kind == WKSK_LABEL) {
      out->cells.push_back(shown_label(cell));
      continue;
    }
    const int format =
        (cell.format & ~WKSF_PROTECT) == (WKSF_SPECIAL | WKSF_SHEET) ? window_format : cell.format;
    const int width = out->widths[static_cast<std::size_t>(cell.col)];
    // A formula shows its stored value, as 1-2-3 shows a computed one; its
    // text goes beside it.
    ShownCell s;
    s.col = cell.col;
    s.row = cell.row;
    s.align = Align::kRight;
    s.number = true;
    s.value = cell.kind == WKSK_INTEGER ? cell.integer : cell.number;
    s.text = shown_number(s.value, format, width);
    const int special = format & WKSF_LOWMASK;
    s.date = (format & WKSF_TYPEMASK) == WKSF_SPECIAL &&
             (special == WKSF_DMY || special == WKSF_DM || special == WKSF_MY);
    if (cell.kind == WKSK_FORMULA) {
      s.formula = formula_text(cell);
      if (calc) formulas.push_back({out->cells.size(), format, width});
    }
    out->cells.push_back(std::move(s));
  }
  const bool whole = wk.opcode == WKS_EOF;
  WKSCLOSE(&wk);
  for (const Shown& f : formulas) {
    ShownCell& s = out->cells[f.at];
    if (WKSCALCVAL(calc.get(), s.col, s.row, &s.value) != 0) continue;
    s.text = shown_number(s.value, f.format, f.width);
  }
  // A worksheet is written row by row, so its cells come in order as a
  // rule: sorted only when they do not.
  const auto before = [](const ShownCell& a, const ShownCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  if (!std::is_sorted(out->cells.begin(), out->cells.end(), before)) {
    std::stable_sort(out->cells.begin(), out->cells.end(), before);
  }
  return whole;
}

namespace {

// Writes the `bytes` low bytes of v at out[at], least significant first.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Appends a text's length (16 bits) and bytes, cut at UINT16_MAX bytes.
void put_text(std::vector<std::uint8_t>& out, const std::string& t) {
  const std::size_t n = std::min<std::size_t>(t.size(), UINT16_MAX);
  const std::size_t at = out.size();
  out.resize(at + packed::kSource);
  put(out, at + packed::kSourceLength, n, 2);
  out.insert(out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
}

// A cell's text is written as a formula's is: its length at kTextLength.
static_assert(packed::kSourceLength == 0 && packed::kText - packed::kTextLength == packed::kSource,
              "a cell's text and a formula's text have the same length field");

}  // namespace

std::vector<std::uint8_t> pack(const Sheet& sheet) {
  // Its size first, so that the bytes go into one allocation.
  std::size_t size = packed::kCells;
  for (const ShownCell& c : sheet.cells) {
    size += packed::kText + std::min<std::size_t>(c.text.size(), UINT16_MAX);
    if (!c.formula.empty()) {
      size += packed::kSource + std::min<std::size_t>(c.formula.size(), UINT16_MAX);
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(size);
  out.resize(packed::kCells);
  std::copy(sheet.widths.begin(), sheet.widths.end(), out.begin() + packed::kWidths);
  put(out, packed::kTitleRows, static_cast<std::uint16_t>(sheet.title_rows), 2);
  put(out, packed::kTitleCols, static_cast<std::uint16_t>(sheet.title_cols), 2);
  put(out, packed::kCount, sheet.cells.size(), 4);
  for (const ShownCell& c : sheet.cells) {
    const bool formula = !c.formula.empty();
    const std::size_t at = out.size();
    out.resize(at + packed::kTextLength);
    put(out, at + packed::kRow, static_cast<std::uint16_t>(c.row), 2);
    put(out, at + packed::kCol, static_cast<std::uint8_t>(c.col), 1);
    put(out, at + packed::kAlign, static_cast<std::uint8_t>(c.align), 1);
    put(out, at + packed::kFlags,
        (formula ? packed::kFormula : 0u) | (c.number ? packed::kNumber : 0u) |
            (c.date ? packed::kDate : 0u),
        1);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &c.value, sizeof bits);
    put(out, at + packed::kValue, bits, 8);
    put_text(out, c.text);  // its length at kTextLength, its bytes at kText
    if (formula) put_text(out, c.formula);
  }
  return out;
}

std::string pack_layout() {
  using namespace packed;
  char text[512];
  std::snprintf(text, sizeof text,
                "{\"head\": {\"widths\": %zu, \"titleRows\": %zu, \"titleCols\": %zu, "
                "\"count\": %zu, \"cells\": %zu}, "
                "\"cell\": {\"row\": %zu, \"col\": %zu, \"align\": %zu, \"flags\": %zu, "
                "\"value\": %zu, \"textLength\": %zu, \"text\": %zu, "
                "\"sourceLength\": %zu, \"source\": %zu}, "
                "\"flags\": {\"formula\": %d, \"number\": %d, \"date\": %d}, "
                "\"align\": [\"left\", \"right\", \"centre\", \"repeat\"]}",
                kWidths, kTitleRows, kTitleCols, kCount, kCells, kRow, kCol, kAlign, kFlags, kValue,
                kTextLength, kText, kSourceLength, kSource, kFormula, kNumber, kDate);
  return text;
}
static_assert(static_cast<int>(Align::kLeft) == 0 && static_cast<int>(Align::kRight) == 1 &&
                  static_cast<int>(Align::kCentre) == 2 && static_cast<int>(Align::kRepeat) == 3,
              "pack_layout names the alignments in this order");

}  // namespace web
