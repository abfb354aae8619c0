// wks/wkscell.cpp: the record writers: label, integer, number and formula
// cells, a column's width and the sheet's window settings. Each builds its
// record in the handle's buffer and writes it at once with WKSWREC.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "wks/formula/lex.h"
#include "wks/wks.h"
#include "wks/wkscalc.h"
#include "wks/wksprivate.h"

namespace {

constexpr std::uint8_t kCellDefault = 0xFF;    // protected, the sheet's default format
constexpr std::uint8_t kWindowDefault = 0xF1;  // protected, general

using wks::kValueSize;
constexpr std::size_t kHeadSize = wks::kCellHead;
using wks::kFormulaBuffer;
using wks::kLengthWord;
// WKSDATE's: three integers (3 bytes each) and the call with a minus each
// (1 byte) and the end: 17 bytes behind the length word.
constexpr int kDateCodeRoom = 32;
// The characters that open a label and set its alignment: left, right,
// repeated, centred, and the vertical bar.
constexpr std::string_view kLabelPrefixes = WKS_LABEL_PREFIXES;
constexpr char kLeftPrefix = '\'';
// Whether a byte is one of them, looked up once for every label written.
constexpr std::array<bool, 256> make_prefix_table() {
  std::array<bool, 256> t{};
  for (const char c : kLabelPrefixes) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kIsPrefix = make_prefix_table();

constexpr int kMaxWidth = WKS_WIDTHMAX;

// The window record's screen: 72 characters by 20 rows, borders of 4.
constexpr std::int16_t kDefaultColWidth = WKS_DEFWIDTH;
constexpr std::int16_t kScreenWidth = 72;
constexpr std::int16_t kScreenRows = 20;
constexpr std::int16_t kBorderWidth = 4;
constexpr std::uint16_t kWindow1Length = wks::window::kSize;
constexpr std::uint16_t kColw1Length = wks::kColwSize;
// NAME: the name NUL-padded (so at most 15 characters and always a NUL, as
// readers expect), then the four corners.
constexpr std::size_t kNameSize = wks::kRangeNameSize;
constexpr std::uint16_t kNameLength = wks::kRangeSize;

using wks::put16;

// Only the format argument's low byte counts; the space character stands
// for the default format.
std::uint8_t formatbyte(int format, std::uint8_t dflt) {
  const auto byte = static_cast<std::uint8_t>(format & 0xFF);
  return byte == wks::kDefaultFormat ? dflt : byte;
}

// A cell outside the sheet is refused with the writer's own line; nothing
// is written, since no reader could place the record.
bool oncolumn(const char* writer, std::int16_t col) {
  if (col < 0 || col > WKS_MAXCOL) {
    wks::say("*** %s: Column (%d) out of range\n", writer, col);
    return false;
  }
  return true;
}

bool onsheet(const char* writer, std::int16_t col, std::int16_t row) {
  if (!oncolumn(writer, col)) return false;
  if (row < 0 || row > WKS_MAXROW) {
    wks::say("*** %s: Row (%d) out of range\n", writer, row);
    return false;
  }
  return true;
}

// Sets the header and the 5-byte cell head; returns where the cell's own
// part of the body begins.
std::uint8_t* cellhead(WKSFILE* wk, std::uint16_t opcode, std::size_t length, int format,
                       std::int16_t col, std::int16_t row) {
  wk->opcode = opcode;
  wk->length = static_cast<std::uint16_t>(length);
  wk->body[wks::kCellFormat] = formatbyte(format, kCellDefault);
  put16(wk->body + wks::kCellCol, col);
  put16(wk->body + wks::kCellRow, row);
  return wk->body + kHeadSize;
}

// The LABEL record of len bytes of text, after the left-aligned prefix when
// prefix is set, and the NUL.
int labelcell(WKSFILE* wk, int format, std::int16_t col, std::int16_t row, bool prefix,
              const char* text, std::size_t len) {
  std::uint8_t* label = cellhead(wk, WKS_LABEL, kHeadSize + prefix + len + 1, format, col, row);
  if (prefix) *label++ = kLeftPrefix;
  if (len > 0) std::memcpy(label, text, len);
  label[len] = '\0';
  return wks::putrecord(wk);
}

// The FORMULA record of the encoded formula in code (its length word
// first, checked by the caller) with value as the stored value.
int formulacell(WKSFILE* wk, int format, std::int16_t col, std::int16_t row,
                const std::uint8_t* code, double value) {
  const std::size_t codesize = kLengthWord + wks::getu16(code);
  cellhead(wk, WKS_FORMULA, wks::kFormulaLength + codesize, format, col, row);
  wks::putdouble(wk->body + wks::kFormulaValue, value);
  std::memcpy(wk->body + wks::kFormulaLength, code, codesize);
  return wks::putrecord(wk);
}

// A FORMULA record of the compiled text; writer names the routine in the
// failure lines.
// With compute, the value stored is the one computed (wks/wkscalc.h).
int putformula(const char* writer, WKSFILE* wk, int format, std::int16_t col, std::int16_t row,
               const char* text, double value, bool compute = false) {
  wks::set_formstatus(wks::kRefused);
  if (!onsheet(writer, col, row)) return -1;
  std::uint8_t code[kFormulaBuffer];
  code[0] = code[1] = 0;
  if (text == nullptr) text = "";
  wksf::LexState lex;  // the compilation's own, which tells where a failure stopped
  const std::int16_t status = wksf::encode(lex, col, row, text, code, kFormulaBuffer);
  if (status != WKS_OK) {
    wks::formula_failed(writer, col, row, text, status, lex.failure);
    return -1;
  }
  wks::set_formstatus(WKS_OK);
  // The code lies in the work buffer behind its length word, so a length
  // above 2046 would copy bytes from beyond the buffer: refused as too long.
  const int k = wks::get16(code);
  if (k < 0 || k > kFormulaBuffer - static_cast<int>(kLengthWord)) {
    wks::say("*** %s: encoded formula too long\n", writer);
    return -1;
  }
  if (!compute) return formulacell(wk, format, col, row, code, value);
  const int written = formulacell(wk, format, col, row, code, wks::formvalue(wk, col, row, code));
  wks::formwritten(wk, col, row, code, written == 0);
  return written;
}

}  // namespace

extern "C" {

// A text without its own prefix becomes a left-aligned label; the stored
// text, prefix included, is cut to 240 characters. A null text counts as
// an empty one.
int WKSLABEL(WKSFILE* wk, int format, std::int16_t col, std::int16_t row, const char* text) {
  if (!onsheet("WKSLABEL", col, row)) return -1;
  if (text == nullptr) text = "";
  const bool prefix = !kIsPrefix[static_cast<unsigned char>(*text)];
  return labelcell(wk, format, col, row, prefix, text, strnlen(text, wks::kLabelMax - prefix));
}

// Always a left-aligned label of the one character, whatever it is.
int WKSCHAR(WKSFILE* wk, int format, std::int16_t col, std::int16_t row, int ch) {
  if (!onsheet("WKSCHAR", col, row)) return -1;
  const auto c = static_cast<char>(ch & 0xFF);
  return labelcell(wk, format, col, row, true, &c, 1);
}

// The text is cut first, then at a NUL: no byte past the cut is read.
int WKSTEXT(WKSFILE* wk, int format, std::int16_t col, std::int16_t row, const char* text,
            std::size_t len) {
  if (!onsheet("WKSTEXT", col, row)) return -1;
  len = std::min<std::size_t>(len, wks::kLabelMax - 1);
  if (len > 0) {
    if (const void* nul = std::memchr(text, '\0', len)) {
      len = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    }
  }
  return labelcell(wk, format, col, row, true, text, len);
}

int WKSINT(WKSFILE* wk, int format, std::int16_t col, std::int16_t row, std::int16_t value) {
  if (!onsheet("WKSINT", col, row)) return -1;
  put16(cellhead(wk, WKS_INTEGER, kHeadSize + 2, format, col, row), value);
  return wks::putrecord(wk);
}

int WKSNUM(WKSFILE* wk, int format, std::int16_t col, std::int16_t row, double value) {
  if (!onsheet("WKSNUM", col, row)) return -1;
  wks::putdouble(cellhead(wk, WKS_NUMBER, kHeadSize + kValueSize, format, col, row), value);
  return wks::putrecord(wk);
}

// A null formula text is compiled as an empty one (and so refused).
int WKSFORM(WKSFILE* wk, int format, std::int16_t col, std::int16_t row, const char* text) {
  return putformula("WKSFORM", wk, format, col, row, text, 0.0, true);
}

int WKSFORMV(WKSFILE* wk, int format, std::int16_t col, std::int16_t row, const char* text,
             double value) {
  return putformula("WKSFORMV", wk, format, col, row, text, value);
}

int WKSDATE(WKSFILE* wk, int format, std::int16_t col, std::int16_t row, std::int16_t year,
            std::int16_t month, std::int16_t day, double value) {
  // Each refusal leaves its own status (date_refused and formula_failed set it).
  if (!onsheet("WKSDATE", col, row)) {
    wks::set_formstatus(wks::kRefused);
    return -1;
  }
  if (wks::date_refused("WKSDATE", col, row, year, month, day)) return -1;
  std::uint8_t code[kDateCodeRoom];
  const std::int16_t status = WKSDATECODE(year, month, day, code, kDateCodeRoom);
  if (status != WKS_OK) {
    wks::formula_failed("WKSDATE", col, row, "@DATE", status, wksf::LexState::Failure{});
    return -1;
  }
  wks::set_formstatus(WKS_OK);
  return formulacell(wk, format, col, row, code, value);
}

int WPARM11(WKSFILE* wk, std::int16_t col, std::int16_t width) {
  if (!oncolumn("WPARM11", col)) return -1;
  if (width < 0 || width > kMaxWidth) {
    wks::say("*** WPARM11: width (%d) out of range\n", width);
    return -1;
  }
  wk->opcode = WKS_COLW1;
  wk->length = kColw1Length;
  put16(wk->body + wks::kColwCol, col);
  wk->body[wks::kColwWidth] = static_cast<std::uint8_t>(width);
  return wks::putrecord(wk);
}

int WKSWIN1(WKSFILE* wk, std::int16_t colwidth, int format, std::int16_t titlecols,
            std::int16_t titlerows, std::int16_t curcol, std::int16_t currow) {
  if (colwidth == 0) colwidth = kDefaultColWidth;
  if (curcol == 0) curcol = titlecols;
  if (currow == 0) currow = titlerows;
  namespace w = wks::window;
  std::uint8_t* b = wk->body;
  wk->opcode = WKS_WINDOW1;
  wk->length = kWindow1Length;
  put16(b + w::kCurCol, curcol);
  put16(b + w::kCurRow, currow);
  b[w::kFormat] = formatbyte(format, kWindowDefault);
  b[w::kReserved] = 0;
  put16(b + w::kColWidth, colwidth);
  put16(b + w::kScreenCols, kScreenWidth / colwidth);  // columns on screen, truncated
  put16(b + w::kScreenRows, kScreenRows);
  // The window opens on the first column and row after the titles.
  put16(b + w::kLeftCol, titlecols);
  put16(b + w::kTopRow, titlerows);
  put16(b + w::kTitleCols, titlecols);
  put16(b + w::kTitleRows, titlerows);
  put16(b + w::kTitleCol, 0);
  put16(b + w::kTitleRow, 0);
  put16(b + w::kBorderCols, kBorderWidth);
  put16(b + w::kBorderRows, kBorderWidth);
  put16(b + w::kWinWidth, kScreenWidth);
  b[w::kReserved2] = 0;
  return wks::putrecord(wk);
}

// The name is checked whole before it reaches the range-name table, so the
// table refuses only a duplicate or for want of memory, and then stays as
// it was: a refused name is neither registered nor written.
int WKSNAME(WKSFILE* wk, const char* name, std::int16_t startcol, std::int16_t startrow,
            std::int16_t endcol, std::int16_t endrow) {
  const std::size_t len = name != nullptr ? std::strlen(name) : 0;
  // The codes the lexer can read in a name.
  const bool printable = len > 0 && std::all_of(name, name + len, [](char c) {
                           return wks::printable(static_cast<unsigned char>(c));
                         });
  if (!printable || len > wks::kRangeNameMax) {
    wks::say("*** WKSNAME: %s\n", wkser(WKSE_BADRANGE));
    return -1;
  }
  if (!onsheet("WKSNAME", startcol, startrow) || !onsheet("WKSNAME", endcol, endrow)) return -1;
  const std::int16_t status = rnadd(name, startcol, startrow, endcol, endrow);
  if (status != WKS_OK) {
    wks::say("*** WKSNAME: %s\n", wkser(status));
    return -1;
  }
  wk->opcode = WKS_NAME;
  wk->length = kNameLength;
  std::memset(wk->body, 0, kNameSize);
  std::memcpy(wk->body, name, len);
  put16(wk->body + wks::range_corner(0), startcol);
  put16(wk->body + wks::range_corner(1), startrow);
  put16(wk->body + wks::range_corner(2), endcol);
  put16(wk->body + wks::range_corner(3), endrow);
  return wks::putrecord(wk);
}

}  // extern "C"
