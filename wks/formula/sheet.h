// wks/formula/sheet.h: the worksheet's own facts, written once for the
// formula and worksheet libraries and the programs built on them: the
// sheet's last column and row, column letters both ways, the address word
// of a formula reference, a label's length, the printable codes, the
// little-endian words and doubles of records and code, the hex digits and
// the formula work buffer. Not installed: wks.h, which has to stand alone,
// states WKS_MAXCOL, WKS_MAXROW and WKS_LABELMAX itself, and the library
// checks them against these.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wks/formula/formula.h"

namespace wks {

// ---- The sheet: columns 0 (A) to 255 (IV), rows 0 (row 1) to 8191 (row 8192).
inline constexpr int kLastCol = 255;
inline constexpr int kLastRow = 8191;
inline constexpr int kColumns = kLastCol + 1;
inline constexpr int kRows = kLastRow + 1;

// ---- A label cell holds at most this many characters, its prefix
// included; a formula's string value is no longer.
inline constexpr int kLabelMax = 240;

// ---- Column letters: A to Z, then for column c the two letters c / 26 - 1
// and c % 26 (AA, AZ, BA, ..., IV). Plain ASCII letters, of either case
// where they are read.
inline constexpr int kLetters = 26;

struct ColumnLetters {
  char text[3];  // one or two capitals and a NUL
};

// The letters of column col, 0 to kLastCol.
constexpr ColumnLetters column_letters(int col) {
  if (col < kLetters) return {{static_cast<char>('A' + col), '\0', '\0'}};
  return {
      {static_cast<char>('A' + col / kLetters - 1), static_cast<char>('A' + col % kLetters), '\0'}};
}

// The place 0 to 25 of a letter in the alphabet, of either case; -1 for any
// other character (and for -1, a reader's end of text).
constexpr int letter_index(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}

// The column of one letter (second -1) or two, given as letter_index gives
// them; -1 beyond IV.
constexpr int column_of(int first, int second = -1) {
  const int col = second < 0 ? first : (first + 1) * kLetters + second;
  return col > kLastCol ? -1 : col;
}

static_assert(column_of(letter_index('i'), letter_index('V')) == kLastCol);
static_assert(column_of(letter_index('I'), letter_index('W')) == -1);
static_assert(column_letters(column_of(letter_index('A'), letter_index('A'))).text[1] == 'A');

// ---- The address word of a formula reference: bit 15 clear, an absolute
// index; bit 15 set, an offset from the formula's own cell, a 14-bit
// two's-complement number in bits 13-0. Bit 14 of an offset is not looked
// at: the compiler leaves it clear, and a writer that kept the 16-bit sign
// there means the same offset.
inline constexpr std::uint16_t kRelative = 0x8000;
inline constexpr std::uint16_t kOffsetBits = 0x3FFF;
inline constexpr int kOffsetSign = 0x2000;
inline constexpr int kOffsetRange = 0x4000;

// The relative word of index target seen from index base.
constexpr std::uint16_t relative_word(std::int16_t target, std::int16_t base) {
  // A negative difference has bits 15 and 14 set: bit 14 is cleared.
  const auto d = static_cast<std::uint16_t>(target - base);
  return static_cast<std::int16_t>(d) >= 0
             ? static_cast<std::uint16_t>(d | kRelative)
             : static_cast<std::uint16_t>((d & kOffsetBits) | kRelative);
}

// The index a word points at from index base: the absolute index, or base
// and the offset; outside the sheet when the word is.
constexpr int word_index(std::uint16_t word, int base) {
  if ((word & kRelative) == 0) return word;
  int offset = word & kOffsetBits;
  if (offset & kOffsetSign) offset -= kOffsetRange;
  return base + offset;
}

static_assert(relative_word(3, 5) == 0xBFFE && word_index(0xBFFE, 5) == 3);
static_assert(relative_word(kLastRow, 0) == 0x9FFF && word_index(0x9FFF, 0) == kLastRow);

// ---- The printable codes, 20h (blank) to 7Eh (~): those a range name is
// read by and a formula's string holds.
inline constexpr unsigned kFirstPrintable = 0x20;
inline constexpr unsigned kLastPrintable = 0x7E;

constexpr bool printable(unsigned c) {
  return c >= kFirstPrintable && c <= kLastPrintable;
}

// ---- Range names: a NAME record's name field is 16 bytes, NUL-padded, so
// a name holds at most 15 characters, and the lexer looks that far for one.
inline constexpr std::size_t kRangeNameSize = 16;
inline constexpr std::size_t kRangeNameMax = kRangeNameSize - 1;

// ---- Little-endian words and doubles, as records and formula code store
// them; at need not be aligned.
inline constexpr std::size_t kDoubleSize = 8;
static_assert(sizeof(double) == kDoubleSize);
static_assert(std::endian::native == std::endian::little, "doubles are copied as stored");

inline std::uint16_t getu16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}
inline std::int16_t get16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(getu16(at));
}
inline void put16(std::uint8_t* at, int value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
inline double getdouble(const std::uint8_t* at) {
  double value = 0;
  std::memcpy(&value, at, kDoubleSize);
  return value;
}
inline void putdouble(std::uint8_t* at, double value) {
  std::memcpy(at, &value, kDoubleSize);
}

// ---- Text of bytes
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// ---- Encoded formulas: a 16-bit code length, then the code. WKSFORM
// compiles into a work buffer of kFormulaBuffer bytes, so a formula cell
// holds at most kFormulaBuffer - kLengthWord code bytes.
inline constexpr std::size_t kLengthWord = 2;
inline constexpr int kFormulaBuffer = WKS_FORMSIZE;

}  // namespace wks
