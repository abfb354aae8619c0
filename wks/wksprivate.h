// wks/wksprivate.h: constants shared by the worksheet library's own files
// (not part of the public interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "pc/pc.h"
#include "wks/formula/lex.h"
#include "wks/formula/sheet.h"
#include "wks/wks.h"

namespace wks {

// The public header states the sheet's limits on its own.
static_assert(WKS_MAXCOL == kLastCol && WKS_MAXROW == kLastRow);

// A format argument whose low byte is this (the space character) stands for
// the default format: cells store 0xFF, the window record 0xF1.
inline constexpr int kDefaultFormat = WKSF_DEFAULT;
// A label cell holds at most this many characters, its prefix included.
inline constexpr int kLabelMax = WKS_LABELMAX;

// Every cell body begins with the format byte, the column and the row; a
// number or formula cell's value follows as an IEEE 754 double.
inline constexpr std::size_t kCellCol = 1;
inline constexpr std::size_t kCellRow = 3;
inline constexpr std::size_t kCellHead = 5;
inline constexpr std::size_t kValueSize = kDoubleSize;
// A NAME or NNAME body begins with the kRangeNameSize-byte name,
// NUL-terminated, and the range's four 16-bit corners: start column, start
// row, end column, end row.
inline constexpr std::size_t kRangeCorners = 4;
inline constexpr std::size_t kRangeSize = kRangeNameSize + 2 * kRangeCorners;
// Where corner i (0 to 3, in that order) lies in the body.
constexpr std::size_t range_corner(std::size_t i) {
  return kRangeNameSize + 2 * i;
}

// A COLW1 body: the 16-bit column, then the width byte.
inline constexpr std::size_t kColwWidth = 2;
inline constexpr std::size_t kColwSize = 3;

// The WINDOW1 body, 31 bytes: 16-bit words at these offsets, the default
// format byte at 4 and reserved bytes at 5 and 30. WKSWIN1 writes it and
// WKSGETWIN reads it by these names only.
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
inline constexpr std::size_t kSize = 31;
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
// what is wrong in it (where the compilation stopped); date_refused prints the line of @DATE parts
// that
// @DATE refuses, and says whether they are such.
inline constexpr std::int16_t kRefused = -1;
void set_formstatus(std::int16_t status);
void formula_failed(const char* writer, std::int16_t col, std::int16_t row, const char* text,
                    std::int16_t status, const wksf::LexState::Failure& where);
bool date_refused(const char* writer, std::int16_t col, std::int16_t row, std::int16_t year,
                  std::int16_t month, std::int16_t day);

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

}  // namespace wks
