// app/convert.cpp: copies an open dBASE table into a new worksheet: window
// and column widths, a heading and a rule row, one row per record, then a
// closing rule and an @SUM total under every numeric column.
#include "app/convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "app/names.h"
#include "app/textpage.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "wks/wks.h"

namespace {

// Format bytes of the cells.
constexpr int kLabelFormat = WKSF_PROTECT | WKSF_SPECIAL | WKSF_SHEET;  // 0xFF
constexpr int kDateFormat = WKSF_SPECIAL | WKSF_DMY;                    // 0x72, unprotected
constexpr int kNumberFormat = WKSF_PROTECT | WKSF_COMMA | 2;            // 0xC2
static_assert(kLabelFormat == 0xFF && kDateFormat == 0x72 && kNumberFormat == 0xC2);

// The window record: default width 12, format 0x02 (fixed, 2 decimals), no
// title columns, the heading and rule rows as titles, the cursor under them.
constexpr std::int16_t kDefaultWidth = 12;
constexpr int kDefaultFormat = WKSF_FIXED | 2;
constexpr std::int16_t kTitleCols = 0;
constexpr std::int16_t kTitleRows = 2;

constexpr std::int16_t kHeadingRow = 0;
constexpr std::int16_t kRuleRow = 1;
constexpr std::int16_t kFirstRecordRow = 2;
// The last row a formula can reach, and so the last row the worksheet has.
constexpr std::int16_t kLastRow = WKS_MAXROW;
constexpr std::uint32_t kRecordRows = kLastRow - kFirstRecordRow + 1;

constexpr std::size_t kTypes = WKS_MAXCOL + 1;  // one entry per column

constexpr char kHeadingPrefix = '^';  // a centred label
constexpr const char* kRuleLabel = "\\=";
constexpr const char* kBlankDate = "  /  /  ";
constexpr std::string_view kZeroDate = "00000000";
constexpr const char* kOtherField = "  ";
constexpr std::string_view kEquals = "===========================";
static_assert(kEquals.size() == 27);
constexpr std::size_t kDateDigits = 8;
constexpr int kCentury = 1900;
constexpr std::int32_t kLeapDay1900 = 60;  // 29 February 1900 as 1-2-3 counts it

// The program's one worksheet handle.
WKSFILE sheetfile;

// The record counter. The number of the record being copied is written with
// "%c%5lu" when the BIOS clock has ticked since it was last written (some 18
// times a second, as often as an eye can follow it), and always before
// anything else reaches the screen: a failure line, the message of a stop,
// the end. So the screen never shows a count behind a message under it, and
// formatting a number costs nothing per record.
struct Counter {
  std::uint32_t reached = 0;  // the record being copied
  std::uint32_t shown = 0;    // the number on the screen; 0 while it is blank
  std::uint32_t tick = 0;     // the BIOS tick count when it was last written, or began
};
Counter counter;

void showcount() {
  if (counter.shown == counter.reached) return;
  counter.shown = counter.reached;
  scrprintf("%c%5lu", '\r', static_cast<unsigned long>(counter.reached));
}

// The counter is run from the first record to the end of the last, and so
// is the routine that brings it up to date before a line of standard error.
void startcount() {
  counter = Counter{};
  counter.tick = pc::bios_ticks();
  pc::dos_before_stderr(showcount);
}

void count(std::uint32_t n) {
  counter.reached = n;
  const std::uint32_t now = pc::bios_ticks();
  if (now == counter.tick) return;
  counter.tick = now;
  showcount();
}

// A stop while the count runs: the count of the record reached, then the
// message. Outside the count there is nothing to bring up to date.
void stopcount() {
  showcount();
  pc::dos_before_stderr(nullptr);
  counter = Counter{};
}

// The end of the count: the number of records copied, always written.
void endcount(std::uint32_t copied) {
  pc::dos_before_stderr(nullptr);
  counter = Counter{};
  scrprintf("%c%5lu", '\r', static_cast<unsigned long>(copied));
}

bool isdigits(const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

int number(const char* digits, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (digits[i] - '0');
  return v;
}

// The day number of a date, or 0 for one that no reader shows right: a day
// the calendar lacks, a year outside 1900-2099, and 29 February 1900, which
// 1-2-3 counts (day 60) and LibreOffice, Gnumeric and wks2csv do not.
std::int32_t shownday(int year, int month, int day) {
  const std::int32_t daynum = WKSDAYNUM(year, month, day);
  return daynum == kLeapDay1900 ? 0 : daynum;
}

// Whether a date is a day of the calendar (proleptic Gregorian) of years
// 1-9999 outside 1900-2099: one that no day number of 1-2-3 carries.
bool isfar(int year, int month, int day) {
  if (year < 1 || year > 9999 || (year >= WKS_FIRSTYEAR && year <= WKS_LASTYEAR)) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
}

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Cells that do not show all of their field, by the reason: memo cells
// whose text could not be read, texts cut to what a label holds, binary
// values that read as no number or date.
struct Tally {
  std::uint32_t nofile = 0;   // the memo file was not found
  std::uint32_t damaged = 0;  // the memo file or the memo's block is damaged
  int readfault = 0;          // errno of a read of the memo file the system refused
  std::uint32_t cut = 0;      // field texts longer than a label holds
  std::uint32_t novalue = 0;  // a double that is no number, a date-time that is no day
  std::uint32_t partial = 0;  // numbers whose text is not wholly a number
};

// Which part of its field a column shows: the whole field (a date-time's
// day), a date-time's time of day in a column of its own beside the day,
// or the time of day of a date-time field that holds times alone.
enum class Part : std::uint8_t { kWhole, kTime, kTimeOnly };

// What a cell writer gets: the worksheet and the cell, the table and the
// field (from 1), the field's bytes where they lie in the current record
// (NULs included, nothing behind them) and their number, the field buffer
// for a text the writer makes; and what it gives back: the record writer's
// result (0 written, -1 not: refused, or a failed write) and what the cell
// adds to an @SUM over it (a number's value; 0 for the others).
struct Cell {
  WKSFILE* wk;
  DBFFILE* db;
  std::int16_t index;
  std::int16_t col;
  std::int16_t row;
  const char* text;
  std::size_t len;
  char* buf;
  Tally* tally;
  TextPage* page;        // the table's code page, and what its conversion replaced
  bool convert = false;  // the field's text is converted from that page
  int status = 0;
  double value = 0.0;
  char type = '\0';          // the field's type letter
  Part part = Part::kWhole;  // what of the field the column shows
};

// What a label holds of a text behind its prefix.
constexpr std::size_t kLabelChars = 240;
constexpr std::size_t kLabelText = kLabelChars - 1;

// Whether a label of the n bytes at text (a NUL among them ends it) leaves
// out more than blanks: its characters past what a label holds.
bool cutshort(const char* text, std::size_t n) {
  for (std::size_t i = kLabelText; i < n && text[i] != '\0'; ++i) {
    if (text[i] != ' ') return true;
  }
  return false;
}

// The cell writers by field type, each for the cell (col, row). A label of
// field text is written behind the conversion's own left-aligned prefix,
// whatever its first character, so it shows the text exactly; text kept as
// it is (ASCII, or a page not known) is written from the record. A text
// longer than a label holds is cut, and counted when what is cut is more
// than blanks.
void puttext(Cell& c, std::size_t len) {
  const char* text = c.text;
  std::size_t n = len;
  if (c.convert) {
    n = std::min(len, kFieldBufSize - 1);
    std::memcpy(c.buf, c.text, n);
    n = labeltext(c.page, c.buf, n);
    text = c.buf;
  }
  if (cutshort(text, n)) ++c.tally->cut;
  c.status = WKSTEXT(c.wk, kLabelFormat, c.col, c.row, text, n);
}

void putlabel(Cell& c) {
  puttext(c, c.len);
}

// Visual FoxPro's varchar: text of the field's length, or, when the
// field's length bit is set, of the length its last byte holds.
void putvarchar(Cell& c) {
  std::size_t n = c.len;
  if (n > 0 && dbflenbit(c.db, c.index) != 0)
    n = std::min<std::size_t>(static_cast<unsigned char>(c.text[n - 1]), n - 1);
  puttext(c, n);
}

// A date formula carries its day number, the value 1-2-3 computes for it,
// so that readers that show stored values show the date: the library builds
// the code of @DATE(y,m,d) from the three numbers without the compiler. A
// blank date is the blank label; a date that is no date of 1900-2099 stays
// visible as the label of its text.
void putdate(Cell& c) {
  DateParts date;
  switch (datefmla(c.text, c.len, &date)) {
    case DateText::kDate:
      c.status = WKSDATE(
          c.wk, kDateFormat, c.col, c.row, static_cast<std::int16_t>(date.year - kCentury),
          static_cast<std::int16_t>(date.month), static_cast<std::int16_t>(date.day), date.daynum);
      break;
    case DateText::kBlank:
      c.status = WKSLABEL(c.wk, kLabelFormat, c.col, c.row, kBlankDate);
      break;
    case DateText::kFar:
      farday(c.buf, kFieldBufSize, date.year, date.month, date.day);
      c.status = WKSLABEL(c.wk, kLabelFormat, c.col, c.row, c.buf);
      break;
    case DateText::kOdd:
      c.status = WKSTEXT(c.wk, kLabelFormat, c.col, c.row, c.text, c.len);
      break;
  }
}

void putlogical(Cell& c) {
  c.status = WKSCHAR(c.wk, kLabelFormat, c.col, c.row, c.len > 0 ? c.text[0] : '\0');
}

// A number cell of the value, which is also what it adds to a total.
void putvalue(Cell& c, double value) {
  c.value = value;
  c.status = WKSNUM(c.wk, kNumberFormat, c.col, c.row, value);
}

// A number read only in part ("1,200.00" is 1) keeps the value read, as
// the conversion always took it, and is counted.
void putnumber(Cell& c) {
  bool whole = true;
  putvalue(c, fieldnumber(std::string_view(c.text, c.len), &whole));
  if (!whole) ++c.tally->partial;
}

// A field whose bytes no cell shows (binary, or a type the conversion does
// not know): the blank label, as WKSPRINTF writes it with "%-s" (the same
// format byte).
void putblank(Cell& c) {
  c.status = WKSLABEL(c.wk, kLabelFormat, c.col, c.row, kOtherField);
}

// The field's first n bytes as an unsigned number, in the byte order given
// (n is at most 8; bytes the field lacks count as 0).
std::uint64_t binary(const Cell& c, std::size_t n, bool bigendian) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = bigendian ? i : n - 1 - i;
    const auto byte = at < c.len ? static_cast<unsigned char>(c.text[at]) : 0u;
    v = v << 8 | byte;
  }
  return v;
}

// dBASE 7 stores its numbers big-endian with the sign bit flipped, so that
// they sort as bytes: a positive number has the bit set, a negative one has
// every bit inverted.
constexpr std::uint32_t kSign32 = std::uint32_t{1} << 31;
constexpr std::uint64_t kSign64 = std::uint64_t{1} << 63;

std::int32_t integer32(const Cell& c, bool dbase7) {
  std::uint32_t u = static_cast<std::uint32_t>(binary(c, 4, dbase7));
  if (dbase7) u ^= kSign32;
  return static_cast<std::int32_t>(u);
}

double double64(const Cell& c, bool dbase7) {
  std::uint64_t u = binary(c, 8, dbase7);
  if (dbase7) u = (u & kSign64) != 0 ? u ^ kSign64 : ~u;
  return std::bit_cast<double>(u);
}

void putinteger(Cell& c) {
  putvalue(c, integer32(c, false));
}

void putinteger7(Cell& c) {
  putvalue(c, integer32(c, true));
}

// Currency: a 64-bit integer of ten-thousandths.
void putcurrency(Cell& c) {
  const auto v = static_cast<std::int64_t>(binary(c, 8, false));
  putvalue(c, static_cast<double>(v) / 10000.0);
}

// A double that is no number (NaN) is no cell: none is ever written so,
// and it is counted. An infinity is written as it is.
void putdoublevalue(Cell& c, double v) {
  if (std::isnan(v)) {
    ++c.tally->novalue;
    return;
  }
  putvalue(c, v);
}

bool allzero(const Cell& c) {
  return std::all_of(c.text, c.text + c.len, [](char b) { return b == '\0'; });
}

void putdouble(Cell& c) {
  putdoublevalue(c, double64(c, false));
}

// Eight zero bytes, which dBASE 7 never stores for a number, are how other
// writers store a null in an O field: no cell, adding 0 to the total.
void putdouble7(Cell& c) {
  if (allzero(c)) return;
  putdoublevalue(c, double64(c, true));
}

// A date-time (T, @) as its bytes hold it: its day as a Julian day number
// (0: no date, the blank date) and the milliseconds since midnight, or a
// value that is no day of years 1 to 9999 (counted, no cell).
struct Stamp {
  std::int64_t day = 0;
  std::int64_t ms = 0;
  bool valid = true;
};

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kJulianDay0 = 1721425;          // dBASE 7's day 0 (1 January of year 1 is 1)
constexpr std::int64_t kJulianFirst = 1721426;         // 1 January of year 1
constexpr std::int64_t kJulianLast = 5373484;          // 31 December 9999
constexpr std::int64_t kJulianTimeOnly = 2415019;      // 30 December 1899: a time with no date
constexpr std::int64_t kJulian1970 = 2440588;          // 1 January 1970
constexpr double kLastStamp7 = 3652060.0 * kMsPerDay;  // the end of 31 December 9999

std::uint64_t bytesof(const char* p, std::size_t len, std::size_t n, bool bigendian) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = bigendian ? i : n - 1 - i;
    v = v << 8 | (at < len ? static_cast<unsigned char>(p[at]) : 0u);
  }
  return v;
}

// Visual FoxPro's T: the Julian day number and the milliseconds, 32 bits
// each, little-endian. dBASE 7's @: a plain big-endian double (no sign bit
// flipped) of the milliseconds in which 1 January of year 1, 00:00, is day
// 1 (86 400 000); zero, eight zero bytes, is how writers store a null.
Stamp stampof(char type, const char* p, std::size_t len) {
  Stamp s;
  if (type == 'T') {
    const std::uint64_t v = bytesof(p, len, 8, false);
    const auto day = static_cast<std::int64_t>(v & 0xFFFFFFFFu);
    const auto ms = static_cast<std::int64_t>(v >> 32);
    if (day == 0) return s;
    s.day = day + ms / kMsPerDay;
    s.ms = ms % kMsPerDay;
  } else {
    const double ms = std::bit_cast<double>(bytesof(p, len, 8, true));
    if (ms == 0) return s;
    if (!(ms >= kMsPerDay && ms < kLastStamp7)) {
      s.valid = false;
      return s;
    }
    const auto whole = static_cast<std::int64_t>(ms);
    s.day = whole / kMsPerDay + kJulianDay0;
    s.ms = whole % kMsPerDay;
  }
  s.valid = s.day >= kJulianFirst && s.day <= kJulianLast;
  return s;
}

bool hastime(const Stamp& s) {
  return s.valid && s.day > 0 && s.ms / 1000 != 0;
}

// The calendar day of a Julian day number (proleptic Gregorian), by eras
// of 400 years from 1 March of year 0.
DateParts civil(std::int64_t jdn) {
  const std::int64_t z = jdn - kJulian1970 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  DateParts d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

// The date column of a date-time: the day's number (@DATE, as for a D
// field, with no time of day: readers that round a day number with a
// fraction would show the afternoon as the next day), a day outside
// 1900-2099 as its day-month-year label, the blank date for none.
void putday(Cell& c, const Stamp& s) {
  if (!s.valid) {
    ++c.tally->novalue;
    return;
  }
  if (s.day == 0) {
    c.status = WKSLABEL(c.wk, kLabelFormat, c.col, c.row, kBlankDate);
    return;
  }
  const DateParts d = civil(s.day);
  const std::int32_t daynum =
      d.year >= WKS_FIRSTYEAR && d.year <= WKS_LASTYEAR ? shownday(d.year, d.month, d.day) : 0;
  if (daynum == 0) {
    farday(c.buf, kFieldBufSize, d.year, d.month, d.day);
    c.status = WKSLABEL(c.wk, kLabelFormat, c.col, c.row, c.buf);
    return;
  }
  c.status = WKSDATE(c.wk, kDateFormat, c.col, c.row, static_cast<std::int16_t>(d.year - kCentury),
                     static_cast<std::int16_t>(d.month), static_cast<std::int16_t>(d.day), daynum);
}

// The time column beside it: the time of day as a label, "15:19:53" (to
// the second); no cell where the field holds no date. The only column of a
// field that holds times alone counts what is no date-time.
void puttime(Cell& c, const Stamp& s, bool alone) {
  if (!s.valid && alone) ++c.tally->novalue;
  if (!s.valid || s.day == 0) return;
  const std::int64_t secs = s.ms / 1000;
  std::snprintf(c.buf, kFieldBufSize, "%02d:%02d:%02d", static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  c.status = WKSLABEL(c.wk, kLabelFormat, c.col, c.row, c.buf);
}

void putstamp(Cell& c) {
  const Stamp s = stampof(c.type, c.text, c.len);
  switch (c.part) {
    case Part::kWhole:
      putday(c, s);
      break;
    case Part::kTime:
      puttime(c, s, false);
      break;
    case Part::kTimeOnly:
      puttime(c, s, true);
      break;
  }
}

// A memo's text as a left-aligned label of its own prefix (so a memo that
// begins with a prefix character shows it), each line break one space, cut
// at what a label holds. A memo the reader cannot deliver stays blank and is
// counted.
constexpr std::uint32_t kMemoRead = 2 * kLabelChars + 1;  // a line break is two bytes at most
// A character of UTF-8 is four bytes at most.
constexpr std::uint32_t kMemoReadUtf8 = 4 * kLabelChars + 1;
static_assert(kMemoReadUtf8 <= kFieldBufSize);

void putmemo(Cell& c) {
  char* memo = c.buf;
  const std::uint32_t want = c.page->page == CP_UTF8 ? kMemoReadUtf8 : kMemoRead;
  const std::int32_t n = dbfmemo(c.db, c.index, memo, want);
  if (n <= 0) {
    if (n == DBF_MEMO_NOFILE) ++c.tally->nofile;
    if (n == DBF_MEMO_DAMAGED) ++c.tally->damaged;
    if (n == DBF_MEMO_EREAD && c.tally->readfault == 0)
      c.tally->readfault = errno != 0 ? errno : EIO;
    putblank(c);
    return;
  }
  // In the table's code page, its line breaks one space each.
  const std::size_t out = memotext(c.page, memo, static_cast<std::size_t>(n), kLabelChars);
  c.status = WKSTEXT(c.wk, kLabelFormat, c.col, c.row, memo, out);
}

// How a column's width is settled: the field's length plus the kind's
// width, the kind's width alone, or the width of the column before.
enum class Width { kLength, kFixed, kBefore };

// What the conversion makes of a field, by its type letter (and, where the
// versions differ, the table's format): the column's width, the writer of
// its cells, whether the column gets a closing rule and a total, and
// whether its cells show the field at all.
struct FieldKind {
  char type;
  int format;  // DBF_VFP, ..., or kAnyFormat
  Width rule;
  std::int16_t width;
  void (*put)(Cell& c);
  bool totalled;
  bool shown;
};

constexpr int kAnyFormat = -1;
// Widths that show each binary type's widest value in the comma format, in
// parentheses when negative, with the position 1-2-3 keeps free behind it
// (as numberwidth gives N fields): (2,147,483,648.00) for 32 bits; for
// currency and doubles 15 digits, (922,337,203,685,477.58) (wider doubles
// show as asterisks).
constexpr std::int16_t kIntegerWidth = 19;
constexpr std::int16_t kWideNumberWidth = 25;
constexpr std::int16_t kDateWidth = 12;
constexpr std::int16_t kMemoWidth = 30;

constexpr std::array<FieldKind, 22> kKinds = {{
    {'C', kAnyFormat, Width::kLength, 1, putlabel, false, true},
    // Visual FoxPro's varchar: text, of the length its length bit says.
    {'V', kAnyFormat, Width::kLength, 1, putvarchar, false, true},
    {'D', kAnyFormat, Width::kFixed, kDateWidth, putdate, false, true},
    {'L', kAnyFormat, Width::kFixed, 2, putlogical, false, true},
    {'N', kAnyFormat, Width::kLength, 4, putnumber, true, true},
    // A later dBASE's floating type, written by map and statistics software
    // into dBASE III tables: the same right-aligned decimal text as N.
    {'F', kAnyFormat, Width::kLength, 4, putnumber, true, true},
    // Integers and autoincrements: little-endian, in dBASE 7 big-endian with the sign flipped.
    {'I', DBF_DBASE7, Width::kFixed, kIntegerWidth, putinteger7, true, true},
    {'I', kAnyFormat, Width::kFixed, kIntegerWidth, putinteger, true, true},
    {'+', DBF_DBASE7, Width::kFixed, kIntegerWidth, putinteger7, true, true},
    {'+', kAnyFormat, Width::kFixed, kIntegerWidth, putinteger, true, true},
    {'Y', kAnyFormat, Width::kFixed, kWideNumberWidth, putcurrency, true, true},
    // B is a double in Visual FoxPro; elsewhere it points at a memo: in a
    // dBASE III table at its text, in the later versions at binary data.
    {'B', DBF_VFP, Width::kFixed, kWideNumberWidth, putdouble, true, true},
    {'B', DBF_DBASE3, Width::kFixed, kMemoWidth, putmemo, false, true},
    {'B', kAnyFormat, Width::kBefore, 0, putblank, false, false},
    {'O', kAnyFormat, Width::kFixed, kWideNumberWidth, putdouble7, true, true},
    {'T', kAnyFormat, Width::kFixed, kDateWidth, putstamp, false, true},
    {'@', kAnyFormat, Width::kFixed, kDateWidth, putstamp, false, true},
    {'M', kAnyFormat, Width::kFixed, kMemoWidth, putmemo, false, true},
    // Objects, pictures and Visual FoxPro's varbinary: no cell shows them.
    {'G', kAnyFormat, Width::kBefore, 0, putblank, false, false},
    {'P', kAnyFormat, Width::kBefore, 0, putblank, false, false},
    {'Q', kAnyFormat, Width::kBefore, 0, putblank, false, false},
    {'W', kAnyFormat, Width::kBefore, 0, putblank, false, false},
}};

// The time column of a date-time field: labels of eight characters.
constexpr std::int16_t kTimeWidth = 8;
constexpr FieldKind kTimeKind = {'T', kAnyFormat, Width::kFixed, kTimeWidth, putstamp, false, true};
constexpr const char* kTimeHeading = " time";

// A letter the conversion does not know: blank labels, the width before.
constexpr FieldKind kUnknown = {'\0', kAnyFormat, Width::kBefore, 0, putblank, false, false};

// The kind of a type letter in a table of the given format.
const FieldKind* kindof(char type, int format) {
  for (const FieldKind& k : kKinds) {
    if (k.type == type && (k.format == kAnyFormat || k.format == format)) return &k;
  }
  return &kUnknown;
}

// A field's length plus one, as for the widest field of 255 bytes (whose
// 256 the width record refuses, as every wider one's).
constexpr std::size_t kLengthWidthMax = 256;

// What the read of the records before the headings finds of the
// date-time fields (T, @): whether any value holds a time of day other
// than 00:00:00, and whether every value is on 30 December 1899.
struct StampLook {
  std::array<bool, kTypes> stamp{};     // the field is a date-time
  std::array<bool, kTypes> times{};     // a value with a time of day
  std::array<bool, kTypes> anyday{};    // a value with a day
  std::array<bool, kTypes> otherday{};  // a value of another day than 30 December 1899
  std::array<std::uint32_t, kTypes> at{};
  std::array<std::size_t, kTypes> len{};
  bool any = false;

  void prepare(DBFFILE* db) {
    for (int i = 0; i < db->nfields; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const auto index = static_cast<std::int16_t>(i + 1);
      stamp[k] = kindof(db->fields[i].type, db->format)->put == putstamp;
      any = any || stamp[k];
      dbfspan(db, index, &at[k]);
      len[k] = static_cast<std::size_t>(dbflength(db, index));
    }
  }

  void see(const DBFFILE& db) {
    const auto* record = reinterpret_cast<const char*>(db.recbuf);
    for (int i = 0; i < db.nfields; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (!stamp[k] || dbfisnull(&db, static_cast<std::int16_t>(i + 1)) != 0) continue;
      const Stamp s = stampof(db.fields[i].type, record + at[k], len[k]);
      if (!s.valid || s.day == 0) continue;
      anyday[k] = true;
      otherday[k] = otherday[k] || s.day != kJulianTimeOnly;
      times[k] = times[k] || hastime(s);
    }
  }

  bool timeonly(std::size_t k) const { return anyday[k] && !otherday[k]; }
};

std::int16_t kindwidth(const FieldKind* kind, std::size_t len, std::int16_t before) {
  switch (kind->rule) {
    case Width::kLength:
      // Numbers in comma format take the width of their widest value.
      if (kind->put == putnumber) return numberwidth(static_cast<std::uint8_t>(len));
      return static_cast<std::int16_t>(
          std::min(len + static_cast<std::size_t>(kind->width), kLengthWidthMax));
    case Width::kFixed:
      return kind->width;
    case Width::kBefore:
      break;
  }
  return before;
}

bool totalled(const FieldKind* kind) {
  return kind != nullptr && kind->totalled;
}

// The value a total stores: the column's sum as the spreadsheet adds it.
// A column holding an infinite number (a field of 1e999) sums to an
// infinity, stored as it is, or to a NaN where infinities of both signs
// meet, stored as the one quiet NaN whatever sign the arithmetic gave it:
// readers show an error there rather than a total that looks right.
double totalvalue(double sum) {
  return std::isnan(sum) ? std::numeric_limits<double>::quiet_NaN() : sum;
}

// Where a column's field lies in every record and whether it can be null,
// settled once for the table.
struct Column {
  int field = 0;                   // the field it shows (from 0)
  Part part = Part::kWhole;        // and what of it
  char type = '\0';                // the field's type letter
  std::uint32_t at = 0;            // the field's offset in the record
  std::size_t len = 0;             // its bytes
  bool nullable = false;           // it has a null bit (Visual FoxPro)
  bool convert = false;            // text converted from the table's code page
  bool totalled = false;           // its values add up to a total
  void (*put)(Cell& c) = nullptr;  // its writer
};

// The line that names the columns no cell shows (binary fields, unknown
// types): the first few names, and how many more.
constexpr int kNamesShown = 8;

void notshown(const DBFFILE* db, const FieldKind* const* kinds, const Column* columns, int ncols,
              char* buf) {
  std::size_t n = 0;
  int named = 0;
  int more = 0;
  for (int i = 0; i < ncols; ++i) {
    if (kinds[i]->shown) continue;
    if (named == kNamesShown) {
      ++more;
      continue;
    }
    if (named++ > 0) buf[n++] = ',', buf[n++] = ' ';
    const auto index = static_cast<std::int16_t>(columns[i].field + 1);
    n += static_cast<std::size_t>(dbffieldname(db, index, buf + n));
  }
  buf[n] = '\0';
  if (more > 0) {
    stopline("Columns left blank (binary or unknown type): %s and %d more\r\n", buf, more);
  } else {
    stopline("Columns left blank (binary or unknown type): %s\r\n", buf);
  }
}

// One run of the conversion, from the worksheet's creation to its close.
struct Run {
  DBFFILE* db = nullptr;
  char* fieldbuf = nullptr;
  const char* tablename = nullptr;
  const char* sheetname = nullptr;
  WKSFILE* wk = nullptr;
  // The code page of the table's text; labels and headings are written in
  // code page 850, as the readers read.
  TextPage text;
  int nfields = 0;  // the fields copied
  int ncols = 0;    // and the columns they take
  std::array<const FieldKind*, kTypes> kinds{};
  std::array<Column, kTypes> columns{};
  std::array<std::int16_t, kTypes> widths{};
  std::uint32_t ncopied = 0;           // the records copied
  bool cutshort = false;               // the table's file ends before its last record
  std::int16_t row = kFirstRecordRow;  // the row under the last record copied
  Tally tally;                         // memo cells left blank
  std::array<double, kTypes> sums{};   // of every column, in row order
};

// Gives up the worksheet without giving it its name: the file of that name,
// if any, stays as it was and nothing partial is left.
void abandon(WKSFILE* wk) {
  if (wk->fd >= 0) pc::dos_discard(wk->fd);
  wk->fd = -1;
  wk->mode = '\0';
}

// The end of a run whose worksheet could not be written: why, on the screen.
// A failed write (WKSWERR) ends the run; the writers also return -1 for a
// cell they refuse (a formula that does not compile), which leaves that cell
// out and the run goes on.
// What the last close or discard of the worksheet could not remove, and
// where. Once the worksheet had its name it is in place, so the status
// stays; a worksheet given up leaves the previous one as it was. Either
// way a later run that lists the folder removes what was left.
void sayleft(const char* sheetname) {
  const pc::DosLeft left = pc::dos_left_behind();
  if (left.path == nullptr) return;
  const ShownName n = shown(sheetname);
  const ShownName at = shown(left.path);
  if (left.unfinished) {
    stopline("\r\nThe unfinished %s%s could not be removed (%s) and is left as %s%s\r\n", n.lead,
             n.rest, std::strerror(left.error), at.lead, at.rest);
    return;
  }
  const char* what = left.previous ? "the previous one" : "a second name of it";
  stopline("\r\n%s%s is in place; %s could not be removed (%s) and is left as %s%s\r\n", n.lead,
           n.rest, what, std::strerror(left.error), at.lead, at.rest);
}

int notwritten(Run& r, int why) {
  stopcount();
  const bool discarded = r.wk->fd >= 0;  // a closed worksheet has said what it left
  abandon(r.wk);
  stoprun(r.db, r.fieldbuf);
  const ShownName n = shown(r.sheetname);
  // The DOS layer's EEXIST at the close: the name no longer held what it
  // held when the worksheet was begun, and nothing was replaced.
  if (why == EEXIST) {
    stopline("\r\n%s%s not written: the name changed during the run\r\n", n.lead, n.rest);
  } else if (why == WKS_ETEMPREPLACED) {
    // Another process put a file under the temporary's name: the names are
    // back as they were, and that file is left where it was put.
    stopline("\r\n%s%s not written: the temporary was replaced during the run\r\n", n.lead, n.rest);
  } else {
    stopline("\r\n%s%s not written: %s\r\n", n.lead, n.rest, std::strerror(why != 0 ? why : EIO));
  }
  if (discarded) sayleft(r.sheetname);
  return kStatusFailed;
}

// The worksheet could not be created. A full disk (no blocks, no inodes, no
// quota) is a failure of the disk, as when it fills later (255); anything
// else ends the run as a worksheet that cannot be created (1). When the
// name holds a file and its folder takes no new file, that file is kept:
// nothing is ever written in place.
int notcreated(Run& r, const pc::DosTarget& asked, int why) {
  const ShownName n = shown(r.sheetname);
  stopline("\r\nUnable to open output file: %s%s\r\n", n.lead, n.rest);
  stoprun(r.db, r.fieldbuf);
  if (why == ENOSPC || why == EDQUOT) return kStatusFailed;
  if (why == ENOTTY)
    stopline("%s%s is a terminal: no worksheet is written to it\r\n", n.lead, n.rest);
  if (asked.kind == pc::kTargetFile && (why == EACCES || why == EPERM || why == EROFS)) {
    stopline("The folder does not allow a new file: %s%s is kept as it was\r\n", n.lead, n.rest);
  }
  return kStatusStopped;
}

// The end of a run whose table could not be read: why, on the screen, and
// the worksheet is not written.
int notread(Run& r, const char* from, int why) {
  // The line is made before the table is closed: the name may be the memo
  // file's, which the handle holds.
  char line[kMessageMax];
  readerror(line, sizeof line, from, r.sheetname, why);
  if (r.wk != nullptr) abandon(r.wk);  // none yet when the .CPG beside the table was not read
  stoprun(r.db, r.fieldbuf);
  stopline("%s", line);
  return kStatusFailed;
}

}  // namespace

void readerror(char* line, std::size_t size, const char* from, const char* sheetname, int why) {
  const ShownName f = shown(from);
  const ShownName to = shown(sheetname);
  std::snprintf(line, size, "\r\nError reading %s%s: %s; %s%s not written\r\n", f.lead, f.rest,
                std::strerror(why != 0 ? why : EIO), to.lead, to.rest);
}

int stoprun(DBFFILE* db, char* fieldbuf) {
  pc::heap_free(fieldbuf);
  dbfclose(db);
  return kStatusStopped;
}

void stopline(const char* format, ...) {
  char line[kMessageMax];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  char screen[kMessageMax];
  std::memcpy(screen, line, sizeof screen);
  onscreen(screen);
  scrprintf("%s", screen);
  pc::dos_report(line);
}

// The comma format writes separators every three digits and two decimals, a
// negative value in parentheses; 1-2-3 shows a number only in a column at
// least one wider than its text. A field of len characters holds at most len
// digits, or a minus and len - 1 digits, and a value of more than 15 digits
// may gain one as a double (16 nines are 10^16); more decimals than two
// round to a value with at most len - 3 digits. So the column takes the
// widest of those texts and one more, never less than the field's length + 4
// and never more than the 255 a column holds.
namespace {
constexpr int kCommaDecimals = 3;  // the point and two decimals
constexpr int kParentheses = 2;
constexpr int kShowRoom = 1;
constexpr int kNumberExtra = 4;
constexpr int kWidestColumn = 255;
constexpr int kExactDigits = 15;  // what a double holds of any decimal number

// The text of a number of `digits` digits in the comma format.
constexpr int commatext(int digits) {
  if (digits <= 0) return 0;
  if (digits > kExactDigits) ++digits;
  return digits + (digits - 1) / 3 + kCommaDecimals;
}
}  // namespace

std::int16_t numberwidth(std::uint8_t len) {
  const int widest = std::max(commatext(len), commatext(len - 1) + kParentheses);
  // A point and three decimals leave len - 4 digits, and rounding adds one:
  // 9.999 is shown 10.00.
  const int rounded = commatext(len - 4 + 1);
  const int w = std::max(widest, rounded) + kShowRoom;
  return static_cast<std::int16_t>(std::min(std::max(w, len + kNumberExtra), kWidestColumn));
}

static_assert(kIntegerWidth == commatext(10) + kParentheses + kShowRoom &&
                  kWideNumberWidth == commatext(kExactDigits) + kParentheses + kShowRoom,
              "the binary types' widths follow the rule of numberwidth");

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;
// Digits that a 64-bit mantissa takes without wrapping; a fraction longer
// than a field can be is cut in the count (its value goes to strtod then).
constexpr std::ptrdiff_t kMaxMantissaDigits = 19;
constexpr std::ptrdiff_t kMaxFraction = 1000;

// A numeric field holds decimal text. The C library's atof of today would
// also take hexadecimal, "nan" and "inf", which no dBASE field means, so only
// the decimal form is read. A field's usual text (at most 15 or so digits and
// a small exponent) is a mantissa and a power of ten that a double holds
// exactly, and one multiplication or division of the two is the correctly
// rounded value, as strtod would give it; anything else goes to strtod (the
// program never changes the C locale, so the point is ".").
// Whether the text from p to its end (or a NUL) holds blanks only, and
// the whole field blanks and * only.
bool readsall(std::string_view field, const char* p) {
  const char* const end = field.data() + field.size();
  const auto blank = [](char b) { return b == ' '; };
  const char* stop = std::find(p, end, '\0');
  if (std::all_of(p, stop, blank)) return true;
  stop = std::find(field.data(), end, '\0');
  return std::all_of(field.data(), stop, [](char b) { return b == ' ' || b == '*'; });
}

double fieldnumber(std::string_view field, bool* whole) {
  const char* p = field.data();
  const char* const end = p + field.size();
  if (whole != nullptr) *whole = true;
  const auto isdigit = [end](const char* q) { return q < end && *q >= '0' && *q <= '9'; };
  const auto is = [end](const char* q, char c) { return q < end && *q == c; };
  while (p < end && *p == ' ') ++p;  // the usual lead, before the other white space
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  const char* start = p;
  const bool negative = is(p, '-');
  if (is(p, '+') || is(p, '-')) ++p;
  // Up to 19 digits cannot wrap the mantissa; more go to strtod.
  std::uint64_t mantissa = 0;
  const char* first = p;
  for (; isdigit(p); ++p) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  std::ptrdiff_t digits = p - first;
  int scale = 0;  // the power of ten the mantissa is to be multiplied by
  if (is(p, '.')) {
    const char* fraction = ++p;
    for (; isdigit(p); ++p) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    scale = -static_cast<int>(std::min<std::ptrdiff_t>(p - fraction, kMaxFraction));
    digits += p - fraction;
  }
  if (digits == 0) {
    if (whole != nullptr) *whole = readsall(field, start);
    return 0.0;
  }
  if (is(p, 'e') || is(p, 'E')) {
    const char* e = p + 1;
    const bool down = is(e, '-');
    if (is(e, '+') || is(e, '-')) ++e;
    if (isdigit(e)) {
      int exponent = 0;
      for (; isdigit(e); ++e) {
        if (exponent < 1000) exponent = exponent * 10 + (*e - '0');
      }
      scale += down ? -exponent : exponent;
      p = e;
    }
  }
  if (whole != nullptr) *whole = readsall(field, p);
  if (digits <= kMaxMantissaDigits && mantissa <= kExactMantissa && scale >= -22 && scale <= 22) {
    const double m = static_cast<double>(mantissa);
    const double value = scale < 0 ? m / kExactPowers[static_cast<std::size_t>(-scale)]
                                   : m * kExactPowers[static_cast<std::size_t>(scale)];
    return negative ? -value : value;
  }
  char number[kFieldBufSize];
  const auto n = std::min(static_cast<std::size_t>(p - start), sizeof number - 1);
  std::memcpy(number, start, n);
  number[n] = '\0';
  return std::strtod(number, nullptr);
}

void farday(char* out, std::size_t size, int year, int month, int day) {
  std::snprintf(out, size, "%02d-%s-%04d", day, kMonths[static_cast<std::size_t>(month - 1) % 12],
                year);
}

DateText datefmla(const char* text, std::size_t len, DateParts* date) {
  *date = DateParts{};
  // Year, month and day are the digits 4, 2 and 2 of the text, which is
  // what "%4d%02d%02d" reads from eight digits; what follows them does not
  // count.
  if (len >= kDateDigits && isdigits(text, kDateDigits)) {
    date->year = number(text, 4);
    date->month = number(text + 4, 2);
    date->day = number(text + 6, 2);
    date->daynum = shownday(date->year, date->month, date->day);
    if (date->daynum != 0) return DateText::kDate;
    if (isfar(date->year, date->month, date->day)) return DateText::kFar;
    *date = DateParts{};
  }
  // The text ends at a NUL among its bytes, as a field's text read as a
  // string does. Some writers store an empty date as eight zeros, which as
  // @DATE(-1900,0,0) would be an error cell in every reader: it is a blank
  // date too.
  const std::size_t n = strnlen(text, len);
  if (n == 0 || text[0] == ' ' || std::string_view(text, n) == kZeroDate) return DateText::kBlank;
  return DateText::kOdd;
}

namespace {

// The worksheet created, and checked to replace only what it may. The
// file about to be replaced is the one the user was asked about, and a name
// that was free is free still: a link planted, or a file made, while the
// question waited changes nothing. Now that the worksheet is open, the file
// it will replace is looked at again: whatever was linked or renamed since
// the question, it is not the table. An end of the run, or nothing.
std::optional<int> createsheet(Run& r, const pc::DosTarget& asked) {
  errno = 0;
  r.wk = WKSOPEN(&sheetfile, "", r.sheetname);
  if (r.wk == nullptr) return notcreated(r, asked, errno);
  if (!pc::dos_replaces(r.wk->fd, asked)) return notwritten(r, EEXIST);
  if (pc::dos_writes_into(r.wk->fd, r.db->fp) || pc::dos_writes_into(r.wk->fd, r.db->memofp)) {
    abandon(r.wk);
    stopline("\r\nInput & Output file cannot be the same name!\r\n");
    return stoprun(r.db, r.fieldbuf);
  }
  return std::nullopt;
}

// Where column col's field lies, and what it asks of every record.
void settle(Run& r, int col) {
  Column& c = r.columns[static_cast<std::size_t>(col)];
  const auto index = static_cast<std::int16_t>(c.field + 1);
  dbfspan(r.db, index, &c.at);
  c.len = static_cast<std::size_t>(dbflength(r.db, index));
  c.nullable = dbfnullable(r.db, index) != 0;
  c.convert = !keepsbytes(r.text) && istext(r.db, c.field);
  const FieldKind* kind = r.kinds[static_cast<std::size_t>(col)];
  c.totalled = totalled(kind);
  c.put = kind->put;
}

// The columns of the fields, in field order: one for each field, and for a
// date-time field whose records hold a time of day other than 00:00:00 a
// second one, the time's, right after it (times) ; a date-time field whose
// every value is on 30 December 1899 (Visual FoxPro's time with no date)
// takes the time's column alone (timeonly). The fields that no longer fit
// the worksheet's 256 columns are not copied.
void plancolumns(Run& r, const StampLook& stamps) {
  int col = 0;
  int i = 0;
  for (; i < r.db->nfields; ++i) {
    const DBFFIELD& f = r.db->fields[i];
    const auto at = static_cast<std::size_t>(i);
    const FieldKind* kind = kindof(f.type, r.db->format);
    const bool stamp = kind->put == putstamp;
    const bool timeonly = stamp && stamps.timeonly(at);
    const bool times = stamp && !timeonly && stamps.times[at];
    const int need = times ? 2 : 1;
    if (col + need > static_cast<int>(kTypes)) break;
    const auto put = [&](const FieldKind* k, Part part) {
      const auto c = static_cast<std::size_t>(col++);
      r.kinds[c] = k;
      r.columns[c] = Column{};
      r.columns[c].field = i;
      r.columns[c].part = part;
      r.columns[c].type = f.type;
    };
    if (timeonly) {
      put(&kTimeKind, Part::kTimeOnly);
    } else {
      put(kind, Part::kWhole);
      if (times) put(&kTimeKind, Part::kTime);
    }
  }
  r.nfields = i;
  r.ncols = col;
}

// The window, the columns' widths and headings, and the rule row. The first
// column starts from the window's default width when its field's type sets
// no width of its own.
std::optional<int> writelayout(Run& r) {
  WKSFILE* wk = r.wk;
  char* buf = r.fieldbuf;
  WKSWIN1(wk, kDefaultWidth, kDefaultFormat, kTitleCols, kTitleRows, 0, kFirstRecordRow);
  std::int16_t col = 0;
  std::int16_t row = kHeadingRow;
  std::int16_t w = kDefaultWidth;
  for (int i = 0; i < r.ncols; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const Column& c = r.columns[at];
    // The whole name: 11 characters, or dBASE 7's 32, which a heading holds;
    // a time column beside its day's is headed "NAME time".
    buf[0] = kHeadingPrefix;
    const int n = dbffieldname(r.db, static_cast<std::int16_t>(c.field + 1), buf + 1);
    if (c.part == Part::kTime) std::strcpy(buf + 1 + n, kTimeHeading);
    totext(&r.text, buf + 1);  // its length after in characters
    const auto h = static_cast<std::int16_t>(std::strlen(buf));
    settle(r, i);
    w = kindwidth(r.kinds[at], c.len, w);
    if (w < h) w = static_cast<std::int16_t>(h + 1);
    r.widths[at] = w;
    WPARM11(wk, col, w);
    WKSPRINTF(wk, &col, &row, 0, "%-s", buf);
    if (const int why = WKSWERR(wk)) return notwritten(r, why);
  }
  WKSPRINTF(wk, &col, &row, 0, "\n");
  for (col = 0; col < r.ncols; ++col) WKSLABEL(wk, kLabelFormat, col, kRuleRow, kRuleLabel);
  if (const int why = WKSWERR(wk)) return notwritten(r, why);
  return std::nullopt;
}

// The records, one row each, while the worksheet has rows for them; the
// records the file holds are copied, the rest are said to be missing.
std::optional<int> copyrecords(Run& r) {
  const ShownName from = shown(r.tablename);
  const ShownName to = shown(r.sheetname);
  char copying[kMessageMax];
  std::snprintf(copying, sizeof copying, "\r\nCopying %s%s to %s%s\r\n", from.lead, from.rest,
                to.lead, to.rest);
  onscreen(copying);
  scrprintf("%s", copying);
  scrprintf("%s", r.text.line);
  scrprintf("      records copied...");
  startcount();
  const std::uint32_t last = r.ncopied;
  for (std::uint32_t n = 1; n <= last; ++n) {
    count(n);
    const std::int16_t got = dbfgoto(r.db, n);
    // A read the system refuses ends the run as a failed write does: blank
    // rows in its place would pass for the table's data.
    if (got == DBF_EREAD) return notread(r, r.tablename, errno);
    if (got == DBF_ESHORT) {
      r.ncopied = n - 1;
      r.cutshort = true;
      break;
    }
    // Each field read where it lies in the record. A field that is null
    // (Visual FoxPro) leaves its cell empty.
    const auto* record = reinterpret_cast<const char*>(r.db->recbuf);
    Cell cell{r.wk, r.db, 1, 0, r.row, nullptr, 0, r.fieldbuf, &r.tally, &r.text};
    for (int i = 0; i < r.ncols; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const Column& f = r.columns[at];
      cell.index = static_cast<std::int16_t>(f.field + 1);
      cell.col = static_cast<std::int16_t>(i);
      if (f.nullable && dbfisnull(r.db, cell.index)) continue;
      cell.text = record + f.at;
      cell.len = f.len;
      cell.convert = f.convert;
      cell.type = f.type;
      cell.part = f.part;
      cell.status = 0;
      cell.value = 0.0;
      f.put(cell);
      // A cell that is not written is either refused (the run goes on, and
      // the cell adds nothing to a total) or a failed write, which ends it;
      // only then is the stream asked which.
      if (cell.status != 0) {
        if (const int why = WKSWERR(r.wk)) return notwritten(r, why);
        continue;
      }
      if (f.totalled) r.sums[at] += cell.value;
    }
    // A memo the system would not read ends the run as the table's own
    // read does: a blank cell would pass for an empty memo.
    if (r.tally.readfault != 0) return notread(r, r.db->memoname, r.tally.readfault);
    ++r.row;
  }
  endcount(r.ncopied);
  return std::nullopt;
}

// What did not fit or could not be shown, each on a line of its own under
// the counter: records past the last row, fields past the last column (the
// table module delivers the first 255), columns of binary or unknown types,
// memo texts not read, totals without a row, characters code page 850
// lacks (a nearest letter keeps the run complete, a "?" does not). True
// when nothing of the table is left out.
bool reportleftout(const Run& r) {
  const DBFFILE* db = r.db;
  const std::uint32_t nrecs = db->hdr.nrecs;
  const bool anytotal = std::any_of(r.kinds.begin(), r.kinds.end(), totalled);
  const auto fieldsleft = static_cast<unsigned>(std::max(db->tablefields - r.nfields, 0));
  const bool totalsleft = anytotal && r.row + 1 > kLastRow;
  const auto hidden = static_cast<std::size_t>(std::count_if(
      r.kinds.begin(), r.kinds.begin() + r.ncols, [](const FieldKind* k) { return !k->shown; }));
  const CPCOUNT& replaced = r.text.count;
  const bool complete = r.ncopied == nrecs && fieldsleft == 0 && !totalsleft && hidden == 0 &&
                        r.tally.nofile == 0 && r.tally.damaged == 0 && r.tally.cut == 0 &&
                        r.tally.novalue == 0 && r.tally.partial == 0 && replaced.unknown == 0;
  if (!complete || replaced.nearest > 0) scrprintf("\r\n");
  if (r.ncopied < nrecs) {
    stopline("%lu records not copied: %s\r\n", static_cast<unsigned long>(nrecs - r.ncopied),
             r.cutshort ? "the table's file ends before them" : "the worksheet has no more rows");
  }
  if (fieldsleft > 0) {
    stopline("%u fields not copied: the worksheet has no more columns\r\n", fieldsleft);
  }
  if (hidden > 0) notshown(db, r.kinds.data(), r.columns.data(), r.ncols, r.fieldbuf);
  if (r.tally.nofile + r.tally.damaged > 0) {
    const std::uint32_t blank = r.tally.nofile + r.tally.damaged;
    const ShownName m = shown(db->memoname);
    stopline("Memo file %s%s %s: %lu memo cell%s left blank\r\n", m.lead, m.rest,
             r.tally.nofile > 0 ? "not found" : "damaged", static_cast<unsigned long>(blank),
             blank == 1 ? "" : "s");
  }
  if (r.tally.partial > 0) {
    stopline("%lu number%s read only in part\r\n", static_cast<unsigned long>(r.tally.partial),
             r.tally.partial == 1 ? "" : "s");
  }
  if (r.tally.cut > 0) {
    stopline("%lu text%s cut at the %zu characters a label holds\r\n",
             static_cast<unsigned long>(r.tally.cut), r.tally.cut == 1 ? "" : "s", kLabelText);
  }
  if (r.tally.novalue > 0) {
    stopline("%lu value%s that read as no number or date left blank\r\n",
             static_cast<unsigned long>(r.tally.novalue), r.tally.novalue == 1 ? "" : "s");
  }
  if (totalsleft) stopline("no room for the totals\r\n");
  // Only a "?" leaves something of the table out, and is said on standard
  // error too, as the lines above are.
  if (replaced.nearest + replaced.unknown > 0) {
    char line[80];
    std::snprintf(line, sizeof line, "characters replaced: %lu by a nearest letter, %lu by ?\r\n",
                  static_cast<unsigned long>(replaced.nearest),
                  static_cast<unsigned long>(replaced.unknown));
    if (replaced.unknown > 0) {
      stopline("%s", line);
    } else {
      scrprintf("%s", line);
    }
  }
  return complete;
}

// The text of "@SUM(A2.A8191)": column col from the rule row, which holds
// no number, down to the closing rule's row (torow), which holds none
// either, so that rows inserted at either end are summed too.
void sumformula(char* out, std::int16_t col, std::int16_t torow) {
  std::strcpy(out, "@SUM(");
  WKSACOL(out, col);
  WKSAROW(out, kRuleRow);
  std::strcat(out, ".");
  WKSACOL(out, col);
  WKSAROW(out, torow);
  std::strcat(out, ")");
}

// The closing rule and the totals, in the rows under the last record while
// the worksheet has them: a rule under every totalled column as wide as the
// column leaves room for, and the column's @SUM under it.
std::optional<int> writetotals(Run& r) {
  const std::int16_t rulerow = r.row;
  if (rulerow > kLastRow) return std::nullopt;
  char* buf = r.fieldbuf;
  for (std::int16_t col = 0; col < r.ncols; ++col) {
    const auto at = static_cast<std::size_t>(col);
    if (!totalled(r.kinds[at])) continue;
    const auto n = static_cast<std::size_t>(r.widths[at] - 1);
    const std::string_view rule = kEquals.substr(0, std::min(n, kEquals.size()));
    std::snprintf(buf, kFieldBufSize, "%.*s%s", static_cast<int>(rule.size()), rule.data(),
                  n <= kEquals.size() ? " " : "");
    WKSLABEL(r.wk, kLabelFormat, col, rulerow, buf);
  }
  const auto totalrow = static_cast<std::int16_t>(rulerow + 1);
  if (totalrow > kLastRow) return std::nullopt;
  for (std::int16_t col = 0; col < r.ncols; ++col) {
    const auto at = static_cast<std::size_t>(col);
    if (!totalled(r.kinds[at])) continue;
    sumformula(buf, col, rulerow);
    WKSFORMV(r.wk, kNumberFormat, col, totalrow, buf, totalvalue(r.sums[at]));
    if (const int why = WKSWERR(r.wk)) return notwritten(r, why);
  }
  return std::nullopt;
}

// The worksheet takes its name only if the close succeeds. After a failed
// EOF record the file is still open: it is discarded, not left behind.
int finish(Run& r, bool complete) {
  pc::heap_free(r.fieldbuf);
  r.fieldbuf = nullptr;
  const int closed = WKSCLOSE(r.wk);
  sayleft(r.sheetname);
  if (closed != 0) {
    const int why = r.wk->fd >= 0 ? WKSWERR(r.wk) : errno;
    // Named, but the folder's fsync failed: in place, maybe not on disk.
    if (pc::dos_unconfirmed()) {
      const ShownName n = shown(r.sheetname);
      stopline("\r\n%s%s is in place but may not be on disk: %s\r\n", n.lead, n.rest,
               std::strerror(why != 0 ? why : EIO));
      return kStatusFailed;
    }
    return notwritten(r, why);
  }
  return complete ? kStatusDone : kStatusIncomplete;
}

}  // namespace

int convert(DBFFILE* db, char* fieldbuf, const char* tablename, const char* sheetname,
            const pc::DosTarget& asked, int codepage) {
  Run r;
  r.db = db;
  r.fieldbuf = fieldbuf;
  r.tablename = tablename;
  r.sheetname = sheetname;
  r.ncopied = std::min(db->hdr.nrecs, kRecordRows);
  // The code page and the date-times' time columns are decided in one read
  // of the records before the worksheet is created (whose temporary
  // changes the folder, so that the .CPG beside the table is found in the
  // listing its name was found in).
  StampLook stamps;
  stamps.prepare(db);
  RecordLook look;
  if (stamps.any) look = [&stamps](const DBFFILE& d) { stamps.see(d); };
  r.text = tablepage(db, r.ncopied, look, codepage);
  plancolumns(r, stamps);
  // A .CPG (or a memo) the system would not read leaves the page unknown:
  // the run stops as on a refused read of the table.
  if (r.text.readfault != 0) return notread(r, r.text.cpgname, r.text.readfault);
  if (const auto end = createsheet(r, asked)) return *end;
  if (const auto end = writelayout(r)) return *end;
  if (const auto end = copyrecords(r)) return *end;
  const bool complete = reportleftout(r);
  dbfclose(db);
  if (const auto end = writetotals(r)) return *end;
  return finish(r, complete);
}
