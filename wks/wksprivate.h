// wks/wksprivate.h: constants shared by the worksheet library's own files
// (not part of the public interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "pc/pc.h"
#include "wks/calendar.h"
#include "wks/formula/lex.h"
#include "wks/formula/sheet.h"
#include "wks/wks.h"

namespace wks {

// The public header states the sheet's limits on its own.
static_assert(WKS_MAXCOL == kLastCol && WKS_MAXROW == kLastRow);
static_assert(WKS_LABELMAX == kLabelMax);

// A format argument whose low byte is this (the space character) stands for
// the default format: cells store 0xFF, the window record 0xF1.
inline constexpr int kDefaultFormat = WKSF_DEFAULT;

// ---- Record bodies. A record is its 16-bit opcode, its 16-bit body length
// (WKS_HEADSIZE bytes in all) and its body, laid out as the tables below
// say: offset, size in bytes (0: the rest of the body), meaning. Words are
// little-endian and signed unless a table says otherwise. The writers
// (wkscell.cpp, wksfile.cpp) and the readers (wksview.cpp, wksfile.cpp,
// wkscalc.cpp) name the offsets only by the constants the tables list, and
// each table is checked to run from 0 without a gap or an overlap.
struct Part {
  std::size_t at;
  std::size_t size;  // 0: the rest of the body, for the last part only
  const char* meaning;
};

// The parts of a body follow each other from offset 0, each where the one
// before it ends, and only the last may take the rest.
template <std::size_t N>
constexpr bool gapless(const Part (&parts)[N]) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (parts[i].at != at || (parts[i].size == 0 && i + 1 != N)) return false;
    at += parts[i].size;
  }
  return true;
}
// The size of a body of fixed parts; where a body of variable size begins
// its last part.
template <std::size_t N>
constexpr std::size_t body_size(const Part (&parts)[N]) {
  return parts[N - 1].at + parts[N - 1].size;
}

// BOF (00h).
inline constexpr std::size_t kBofRelease = 0;
inline constexpr Part kBofBody[] = {
    {kBofRelease, 2, "release: 0404h for release 1A (WKS_RELEASE1A)"},
};
static_assert(gapless(kBofBody));
inline constexpr std::size_t kBofSize = body_size(kBofBody);
// EOF (01h) has no body.

// Every cell: INTEGER (0Dh), NUMBER (0Eh), LABEL (0Fh), FORMULA (10h) begin
// with the format byte, the column and the row.
inline constexpr std::size_t kCellFormat = 0;
inline constexpr std::size_t kCellCol = 1;
inline constexpr std::size_t kCellRow = 3;
inline constexpr std::size_t kCellHead = 5;  // where the cell's content begins
inline constexpr std::size_t kValueSize = kDoubleSize;
inline constexpr Part kIntegerBody[] = {
    {kCellFormat, 1, "format byte: protection, type, decimals (FFh the window's)"},
    {kCellCol, 2, "column, 0 (A) to 255 (IV)"},
    {kCellRow, 2, "row, 0 (row 1) to 8191"},
    {kCellHead, 2, "the value, a 16-bit integer"},
};
inline constexpr Part kNumberBody[] = {
    {kCellFormat, 1, "format byte"},
    {kCellCol, 2, "column"},
    {kCellRow, 2, "row"},
    {kCellHead, kValueSize, "the value, an IEEE 754 double"},
};
inline constexpr Part kLabelBody[] = {
    {kCellFormat, 1, "format byte"},
    {kCellCol, 2, "column"},
    {kCellRow, 2, "row"},
    {kCellHead, 0, "prefix (' \" ^ \\) and text, at most 240 bytes in all, and a NUL"},
};
// A formula: its value as last computed, the code's length and the code.
inline constexpr std::size_t kFormulaValue = kCellHead;
inline constexpr std::size_t kFormulaLength = kFormulaValue + kValueSize;
inline constexpr std::size_t kFormulaCode = kFormulaLength + kLengthWord;
inline constexpr Part kFormulaBody[] = {
    {kCellFormat, 1, "format byte"},
    {kCellCol, 2, "column"},
    {kCellRow, 2, "row"},
    {kFormulaValue, kValueSize, "the value, an IEEE 754 double"},
    {kFormulaLength, kLengthWord, "the code's length in bytes"},
    {kFormulaCode, 0, "the code (WKSENCODE), ending in its return byte 03h"},
};
static_assert(gapless(kIntegerBody) && gapless(kNumberBody) && gapless(kLabelBody) &&
              gapless(kFormulaBody));
inline constexpr std::size_t kIntegerSize = body_size(kIntegerBody);
inline constexpr std::size_t kNumberSize = body_size(kNumberBody);
inline constexpr std::size_t kFormulaHead = body_size(kFormulaBody);  // the code follows
static_assert(body_size(kLabelBody) == kCellHead);
// A label's body: the head, the prefix and at most WKS_LABELMAX - 1
// characters, and the NUL.
static_assert(kCellHead + WKS_LABELMAX + 1 <= WKS_BODYMAX);

// COLW1 (08h): one column's width.
inline constexpr std::size_t kColwCol = 0;
inline constexpr std::size_t kColwWidth = 2;
inline constexpr Part kColwBody[] = {
    {kColwCol, 2, "column"},
    {kColwWidth, 1, "width in characters, 0 to 255 (WKS_WIDTHMAX)"},
};
static_assert(gapless(kColwBody));
inline constexpr std::size_t kColwSize = body_size(kColwBody);

// NAME (0Bh) and NNAME: a range name and its corners.
inline constexpr std::size_t kRangeName = 0;
inline constexpr std::size_t kRangeCorners = 4;
// Where corner i (0 to 3: start column, start row, end column, end row)
// lies in the body.
constexpr std::size_t range_corner(std::size_t i) {
  return kRangeName + kRangeNameSize + 2 * i;
}
inline constexpr Part kRangeBody[] = {
    {kRangeName, kRangeNameSize, "the name, NUL-terminated, NUL-padded"},
    {range_corner(0), 2, "start column"},
    {range_corner(1), 2, "start row"},
    {range_corner(2), 2, "end column"},
    {range_corner(3), 2, "end row"},
};
static_assert(gapless(kRangeBody));
inline constexpr std::size_t kRangeSize = body_size(kRangeBody);

// WINDOW1 (07h), 31 bytes: WKSWIN1 writes it and WKSGETWIN reads it by
// these names only.
namespace window {
inline constexpr std::size_t kCurCol = 0;
inline constexpr std::size_t kCurRow = 2;
inline constexpr std::size_t kFormat = 4;
inline constexpr std::size_t kReserved = 5;
inline constexpr std::size_t kColWidth = 6;
inline constexpr std::size_t kScreenCols = 8;
inline constexpr std::size_t kScreenRows = 10;
inline constexpr std::size_t kLeftCol = 12;
inline constexpr std::size_t kTopRow = 14;
inline constexpr std::size_t kTitleCols = 16;
inline constexpr std::size_t kTitleRows = 18;
inline constexpr std::size_t kTitleCol = 20;
inline constexpr std::size_t kTitleRow = 22;
inline constexpr std::size_t kBorderCols = 24;
inline constexpr std::size_t kBorderRows = 26;
inline constexpr std::size_t kWinWidth = 28;
inline constexpr std::size_t kReserved2 = 30;
inline constexpr Part kBody[] = {
    {kCurCol, 2, "cursor column"},
    {kCurRow, 2, "cursor row"},
    {kFormat, 1, "the default format byte (F1h: general)"},
    {kReserved, 1, "reserved, 0"},
    {kColWidth, 2, "the default column width"},
    {kScreenCols, 2, "columns on the screen"},
    {kScreenRows, 2, "rows on the screen"},
    {kLeftCol, 2, "the leftmost column shown"},
    {kTopRow, 2, "the top row shown"},
    {kTitleCols, 2, "title columns, kept in view at the left"},
    {kTitleRows, 2, "title rows, kept in view at the top"},
    {kTitleCol, 2, "the first title column"},
    {kTitleRow, 2, "the first title row"},
    {kBorderCols, 2, "the border's width in columns"},
    {kBorderRows, 2, "the border's height in rows"},
    {kWinWidth, 2, "the window's width"},
    {kReserved2, 1, "reserved, 0"},
};
static_assert(gapless(kBody));
inline constexpr std::size_t kSize = body_size(kBody);
static_assert(kSize == 31);
}  // namespace window

// The library's failure lines, all of them: to the caller's sink
// (WKSSETSINK), else to standard error. say formats one line as printf does;
// say_errno writes the text and the description of errno as perror does.
// Both keep errno.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say_errno(const char* text);

// The formula writers' failures (wksfail.cpp). Each call of WKSFORM,
// WKSFORMV and WKSDATE sets its thread's status (wksformstatus): 0 once the
// text has compiled, the compiler's status when it has not, kRefused when
// the call refused its cell or its date before compiling. formula_failed
// sets the status and prints the writer's line with the cell, the text and
// what is wrong in it (where the compilation stopped); date_refused says
// whether @DATE refuses the parts, and refuse_date prints their line.
inline constexpr std::int16_t kRefused = -1;
void set_formstatus(std::int16_t status);
void formula_failed(const char* writer, std::int16_t col, std::int16_t row, const char* text,
                    std::int16_t status, const wksf::LexState::Failure& where);
bool refuse_date(const char* writer, std::int16_t col, std::int16_t row, std::int16_t year,
                 std::int16_t month, std::int16_t day);
// The parts are checked here, where the writer is, so that a date within
// the limits costs a few comparisons; refuse_date says what is wrong.
inline bool date_refused(const char* writer, std::int16_t col, std::int16_t row, std::int16_t year,
                         std::int16_t month, std::int16_t day) {
  const int y = WKS_FIRSTYEAR + year;
  const bool leapday = y == calendar::kLeapDayYear && month == 2 && day == 29;
  if (year >= 0 && y <= WKS_LASTYEAR && (calendar::isday(y, month, day) || leapday)) return false;
  return refuse_date(writer, col, row, year, month, day);
}

// Runs body and returns its result. A C++ exception from below (the PC's
// file services take host memory for names) never leaves a C routine: it
// becomes the routine's failure result, with its line.
template <class Result, class Body>
Result guarded(const char* routine, Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    say("*** %s: out of memory\n", routine);
  } catch (...) {
    say("*** %s: internal failure\n", routine);
  }
  return failed;
}

// The room the DOS layer lends behind the last record written
// (pc::dos_lend): while the records fit, each is copied there, as dos_write
// would copy it, without a call for each. Any other use of the handle (the
// next write that does not fit, a read, the close) takes the bytes in and
// ends the loan; wksfile.cpp asks for a new one after each write of its own.
// The loan is the handle's own, so handles on other threads never meet it.

// The record's count bytes into the room, when wk's handle has a loan and
// they fit there; false, with nothing copied, when not. Most cells take
// 11 to 32 bytes: two copies of 16 bytes that overlap, without a call.
inline bool intoroom(const WKSFILE* wk, unsigned count) {
  pc::DosLoan* loan = pc::dos_loan(wk->fd);
  if (loan == nullptr || count > loan->left) return false;
  const auto* from = reinterpret_cast<const std::uint8_t*>(&wk->opcode);
  constexpr unsigned kHalf = 16;
  if (count >= kHalf && count <= 2 * kHalf) {
    std::memcpy(loan->at, from, kHalf);
    std::memcpy(loan->at + count - kHalf, from + count - kHalf, kHalf);
  } else {
    std::memcpy(loan->at, from, count);
  }
  loan->at += count;
  loan->left -= count;
  return true;
}

// The cell writers' WKSWREC: the record into the room while it fits there,
// else by WKSWREC itself.
inline int putrecord(WKSFILE* wk) {
  if (wk->length <= WKS_BODYMAX && intoroom(wk, WKS_HEADSIZE + wk->length)) return 0;
  return WKSWREC(wk);
}

// Reads count bytes; a short count goes on reading (a pipe may hand over a
// record in pieces), so a regular file is read in one call. Returns the
// count read, or -1 on a read error.
inline long readfull(int fd, std::uint8_t* buf, unsigned count) {
  unsigned got = 0;
  while (got < count) {
    const long n = pc::dos_read(fd, buf + got, count - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<unsigned>(n);
  }
  return static_cast<long>(got);
}

}  // namespace wks
