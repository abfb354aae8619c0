// app/convert.cpp: the conversion of an open dBASE table: what each column
// is (its kind, width and total) and what each field's bytes hold, decided
// once and handed to the writer of the format (app/output.h); the record
// counter, what was left out, and the lines of every stop.
#include "app/convert.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "app/names.h"
#include "app/output.h"
#include "app/textpage.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "wks/wks.h"

namespace {

constexpr std::string_view kZeroDate = "00000000";
constexpr std::size_t kDateDigits = 8;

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

// 29 February 1900, which 1-2-3 counts (day 60) and LibreOffice, Gnumeric
// and wks2csv do not.
bool leapday1900(int year, int month, int day) {
  return year == WKS_FIRSTYEAR && month == 2 && day == 29;
}

// The day number of a date, or 0 for one that no reader shows right: a day
// the calendar lacks, a year outside 1900-2099, and 29 February 1900.
std::int32_t shownday(int year, int month, int day) {
  return leapday1900(year, month, day) ? 0 : WKSDAYNUM(year, month, day);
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
// whose text could not be read, binary values that read as no number or
// date. (Texts cut to what a cell holds are counted by the writer.)
struct Tally {
  std::uint32_t nofile = 0;   // the memo file was not found
  std::uint32_t damaged = 0;  // the memo file or the memo's block is damaged
  int readfault = 0;          // errno of a read of the memo file the system refused
  std::uint32_t novalue = 0;  // a double that is no number, a date-time that is no day
  std::uint32_t partial = 0;  // numbers whose text is not wholly a number
};

// ---- What a field's bytes hold
//
// Each reader fills the value of one cell from the field's bytes where they
// lie in the record (NULs included, nothing behind them): the decisions
// every format shares. The writers decide only how their format shows it.

// How the reader of a kind reads the field: its text, or its value as
// the table reader types it (dbf/dbf.h).
enum class Read : std::uint8_t {
  kText,
  kVarchar,
  kNumber,    // N, F: decimal text, blank or read in part
  kInteger,   // I, +: zero bytes in dBASE 7 are a null
  kCurrency,  // Y
  kDouble,    // B of Visual FoxPro, O: a double that is no number is counted
  kDate,      // D
  kStamp,     // T, @
  kLogical,
  kMemo,
  kHidden
};

// Visual FoxPro stores a time with no date on 30 December 1899.
bool timeonlyday(const DBFDATE& d) {
  return d.year == 1899 && d.month == 12 && d.day == 30;
}

constexpr std::int32_t kMsPerSecond = 1000;

// What the read of the records before the headings finds of the
// date-time fields (T, @) the reader delivers: whether any value holds a
// time of day other than 00:00:00, and whether every value is on 30
// December 1899 (Visual FoxPro's time with no date).
struct StampLook {
  std::vector<bool> stamp, times, anyday, otherday;
  bool any = false;

  void prepare(const DBFFILE* db, const std::vector<bool>& isstamp) {
    const auto n = static_cast<std::size_t>(db->nfields);
    stamp.assign(n, false), times.assign(n, false), anyday.assign(n, false);
    otherday.assign(n, false);
    for (std::size_t k = 0; k < n && k < isstamp.size(); ++k) {
      stamp[k] = isstamp[k];
      any = any || stamp[k];
    }
  }

  void see(const DBFFILE& db) {
    for (std::size_t k = 0; k < stamp.size(); ++k) {
      if (!stamp[k]) continue;
      DBFDATE d;
      if (dbfdate(&db, static_cast<std::int16_t>(k + 1), &d) != DBF_VALUE) continue;
      anyday[k] = true;
      otherday[k] = otherday[k] || !timeonlyday(d);
      times[k] = times[k] || d.ms / kMsPerSecond != 0;
    }
  }

  bool timeonly(std::size_t k) const { return k < stamp.size() && anyday[k] && !otherday[k]; }
  bool withtimes(std::size_t k) const { return k < stamp.size() && times[k]; }
};

// A value of the reader that is no number or date (a NaN, a date-time
// outside years 1-9999) is no cell, and counted.
void novalue(OutValue* v, Tally* tally) {
  ++tally->novalue;
  v->is = OutValue::Is::kNull;
}

void setday(const DBFDATE& d, OutValue* v) {
  v->year = d.year, v->month = d.month, v->day = d.day;
  v->daynum = d.daynum;
}

// `index` is the field's (from 1). Null fields are left out before.
void readvalue(Read how, const DBFFILE* db, std::int16_t index, const char* text, std::size_t len,
               OutValue* v, Tally* tally) {
  double number = 0.0;
  DBFDATE date;
  switch (how) {
    case Read::kText:
      v->is = OutValue::Is::kText;
      v->text = text;
      v->len = len;
      return;
    // Visual FoxPro's varchar: text of the field's length, or, when the
    // field's length bit is set, of the length its last byte holds.
    case Read::kVarchar:
      v->is = OutValue::Is::kText;
      v->text = text;
      v->len = len;
      if (len > 0 && dbflenbit(db, index) != 0)
        v->len = std::min<std::size_t>(static_cast<unsigned char>(text[len - 1]), len - 1);
      return;
    // A number read only in part ("1,200.00" is 1) keeps the value read,
    // as the conversion always took it, and is counted.
    case Read::kNumber: {
      const int kind = dbfnumber(db, index, &number);
      v->is = kind == DBF_BLANK ? OutValue::Is::kBlankNum : OutValue::Is::kNumber;
      v->text = text;
      v->len = len;
      v->number = number;
      if (kind == DBF_PARTIAL) ++tally->partial;
      return;
    }
    // A blank integer or double (zero bytes, as other writers store a null
    // in dBASE 7's I and O) is no cell, adding 0 to the total.
    case Read::kInteger:
    case Read::kDouble: {
      const int kind = dbfnumber(db, index, &number);
      if (kind == DBF_NOVALUE) return novalue(v, tally);
      v->is = kind == DBF_VALUE ? OutValue::Is::kNumber : OutValue::Is::kNull;
      v->number = number;
      return;
    }
    // Currency: exactly, in ten-thousandths, for the formats that write
    // its text.
    case Read::kCurrency:
      v->is = OutValue::Is::kNumber;
      v->currency = true;
      dbfcurrency(db, index, &v->units);
      dbfnumber(db, index, &v->number);
      return;
    // A date field: the day its eight digits name; a blank date; otherwise
    // (and 29 February 1900) the text as it is.
    case Read::kDate: {
      v->text = text;
      v->len = len;
      const int kind = dbfdate(db, index, &date);
      // 29 February 1900, which 1-2-3 counts (day 60) and LibreOffice, Gnumeric
      // and wks2csv do not, is the label of its text too.
      if (kind == DBF_VALUE && !leapday1900(date.year, date.month, date.day)) {
        v->is = OutValue::Is::kDay;
        setday(date, v);
      } else {
        v->is = kind == DBF_BLANK ? OutValue::Is::kBlankDate : OutValue::Is::kOddDate;
      }
      return;
    }
    // A date-time: its day and the seconds since midnight; the blank date
    // for no date.
    case Read::kStamp: {
      const int kind = dbfdate(db, index, &date);
      if (kind == DBF_NOVALUE) return novalue(v, tally);
      if (kind != DBF_VALUE) {
        v->is = OutValue::Is::kBlankDate;
        return;
      }
      v->is = OutValue::Is::kStamp;
      setday(date, v);
      v->secs = date.ms / kMsPerSecond;
      return;
    }
    case Read::kLogical:
      v->is = OutValue::Is::kLogical;
      v->logical = len > 0 ? text[0] : '\0';
      return;
    case Read::kMemo:  // read by the run, which holds the memo's buffer
    case Read::kHidden:
      v->is = OutValue::Is::kHidden;
      return;
  }
}

// How a column's width is settled: the field's length plus the kind's
// width, the kind's width alone, or the width of the column before.
enum class Width { kLength, kFixed, kBefore };

// What the conversion makes of a field, by its type letter (and, where the
// versions differ, the table's format): what its cells hold and how they
// are read, the column's width, and whether the column gets a total.
struct FieldKind {
  char type;
  int format;  // DBF_VFP, ..., or kAnyFormat
  Width rule;
  std::int16_t width;
  Kind kind;
  Read read;
  bool totalled;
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

constexpr std::array<FieldKind, 20> kKinds = {{
    {'C', kAnyFormat, Width::kLength, 1, Kind::kText, Read::kText, false},
    // Visual FoxPro's varchar: text, of the length its length bit says.
    {'V', kAnyFormat, Width::kLength, 1, Kind::kText, Read::kVarchar, false},
    {'D', kAnyFormat, Width::kFixed, kDateWidth, Kind::kDate, Read::kDate, false},
    {'L', kAnyFormat, Width::kFixed, 2, Kind::kLogical, Read::kLogical, false},
    {'N', kAnyFormat, Width::kLength, 4, Kind::kNumber, Read::kNumber, true},
    // A later dBASE's floating type, written by map and statistics software
    // into dBASE III tables: the same right-aligned decimal text as N.
    {'F', kAnyFormat, Width::kLength, 4, Kind::kNumber, Read::kNumber, true},
    // Integers and autoincrements (the reader reads every version's bytes).
    {'I', kAnyFormat, Width::kFixed, kIntegerWidth, Kind::kBinary, Read::kInteger, true},
    {'+', kAnyFormat, Width::kFixed, kIntegerWidth, Kind::kBinary, Read::kInteger, true},
    {'Y', kAnyFormat, Width::kFixed, kWideNumberWidth, Kind::kBinary, Read::kCurrency, true},
    // B is a double in Visual FoxPro; elsewhere it points at a memo: in a
    // dBASE III table at its text, in the later versions at binary data.
    {'B', DBF_VFP, Width::kFixed, kWideNumberWidth, Kind::kBinary, Read::kDouble, true},
    {'B', DBF_DBASE3, Width::kFixed, kMemoWidth, Kind::kMemo, Read::kMemo, false},
    {'B', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
    {'O', kAnyFormat, Width::kFixed, kWideNumberWidth, Kind::kBinary, Read::kDouble, true},
    {'T', kAnyFormat, Width::kFixed, kDateWidth, Kind::kStamp, Read::kStamp, false},
    {'@', kAnyFormat, Width::kFixed, kDateWidth, Kind::kStamp, Read::kStamp, false},
    {'M', kAnyFormat, Width::kFixed, kMemoWidth, Kind::kMemo, Read::kMemo, false},
    // Objects, pictures and Visual FoxPro's varbinary: no cell shows them.
    {'G', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
    {'P', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
    {'Q', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
    {'W', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
}};

// A letter the conversion does not know: no cell shows it, the width before.
constexpr FieldKind kUnknown = {'\0',          kAnyFormat,    Width::kBefore, 0,
                                Kind::kHidden, Read::kHidden, false};

// The kind of a type letter in a table of the given format.
const FieldKind* kindof(char type, int format) {
  for (const FieldKind& k : kKinds) {
    if (k.type == type && (k.format == kAnyFormat || k.format == format)) return &k;
  }
  return &kUnknown;
}

// A field's length plus one, as for the widest field of 255 bytes (whose
// 256 the width record refuses, as every wider one's).
constexpr std::size_t kLengthWidthMax = WKS_WIDTHMAX + 1;

std::int16_t kindwidth(const FieldKind* kind, std::size_t len, std::int16_t before) {
  switch (kind->rule) {
    case Width::kLength:
      // Numbers in comma format take the width of their widest value.
      if (kind->kind == Kind::kNumber) return numberwidth(static_cast<std::uint8_t>(len));
      return static_cast<std::int16_t>(
          std::min(len + static_cast<std::size_t>(kind->width), kLengthWidthMax));
    case Width::kFixed:
      return kind->width;
    case Width::kBefore:
      break;
  }
  return before;
}

// The first column starts from the worksheet's default width when its
// field's type sets no width of its own.
constexpr std::int16_t kDefaultWidth = 12;

// Where a column's field lies in every record and how it is read, settled
// once for the table.
struct Column {
  std::uint32_t at = 0;   // the field's offset in the record
  std::size_t len = 0;    // its bytes
  bool nullable = false;  // it has a null bit (Visual FoxPro)
  bool delivered = true;  // among the fields the reader delivers (its memo and null bit)
  Read read = Read::kHidden;
};

// The line that names the columns no cell shows (binary fields, unknown
// types): the first few names, and how many more.
constexpr int kNamesShown = 8;

void notshown(const OutColumn* columns, int ncolumns, char* buf) {
  std::size_t n = 0;
  int named = 0;
  int more = 0;
  for (int i = 0; i < ncolumns; ++i) {
    if (columns[i].kind != Kind::kHidden) continue;
    if (named == kNamesShown) {
      ++more;
      continue;
    }
    if (named++ > 0) buf[n++] = ',', buf[n++] = ' ';
    const std::size_t len = std::strlen(columns[i].name);
    std::memcpy(buf + n, columns[i].name, len);
    n += len;
  }
  buf[n] = '\0';
  if (more > 0) {
    stopline("Columns left blank (binary or unknown type): %s and %d more\r\n", buf, more);
  } else {
    stopline("Columns left blank (binary or unknown type): %s\r\n", buf);
  }
}

// One run of the conversion, from the output's creation to its close.
struct Run {
  DBFFILE* db = nullptr;
  char* fieldbuf = nullptr;
  const char* tablename = nullptr;
  const char* sheetname = nullptr;
  Output* out = nullptr;
  // The code page of the table's text; each writer converts from it.
  TextPage text;
  int ncolumns = 0;
  std::vector<OutColumn> plan;
  std::vector<Column> columns;
  std::uint32_t ncopied = 0;  // the records copied
  bool cutshort = false;      // the table's file ends before its last record
  Tally tally;                // memo cells left blank
  std::vector<double> sums;   // of every column, in row order
  bool linestart = false;     // the screen's cursor is at the start of a line (under the counter)
  // The memo being read, in host memory: as long as the writer asks.
  std::vector<char> memo;
};

// What the last close or discard of the output could not remove, and where
// (said once). Once the file had its name it is in place, so the status
// stays; a file given up leaves the previous one as it was. Either way a
// later run that lists the folder removes what was left.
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

// The end of a run whose output could not be written: why, on the screen.
// A failed write ends the run; the writers also return -1 for a cell they
// refuse (a formula that does not compile), which leaves that cell out and
// the run goes on.
int notwritten(Run& r, int why, const char* reason = nullptr) {
  stopcount();
  if (r.out != nullptr) r.out->abandon();
  stoprun(r.db, r.fieldbuf);
  const ShownName n = shown(r.sheetname);
  // The DOS layer's EEXIST at the close: the name no longer held what it
  // held when the worksheet was begun, and nothing was replaced.
  if (reason != nullptr) {
    stopline("\r\n%s%s not written: %s\r\n", n.lead, n.rest, reason);
  } else if (why == EEXIST) {
    stopline("\r\n%s%s not written: the name changed during the run\r\n", n.lead, n.rest);
  } else if (why == WKS_ETEMPREPLACED) {
    // Another process put a file under the temporary's name: the names are
    // back as they were, and that file is left where it was put.
    stopline("\r\n%s%s not written: the temporary was replaced during the run\r\n", n.lead, n.rest);
  } else {
    stopline("\r\n%s%s not written: %s\r\n", n.lead, n.rest, std::strerror(why != 0 ? why : EIO));
  }
  sayleft(r.sheetname);  // what the discard left, unless the close said it
  return kStatusFailed;
}

// The output could not be created. A full disk (no blocks, no inodes, no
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
  if (r.out != nullptr) r.out->abandon();  // none yet when the .CPG was not read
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
constexpr int kWidestColumn = WKS_WIDTHMAX;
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

// The output created, and checked to replace only what it may. The file
// about to be replaced is the one the user was asked about, and a name
// that was free is free still: a link planted, or a file made, while the
// question waited changes nothing. Now that the output is open, the file
// it will replace is looked at again: whatever was linked or renamed since
// the question, it is not the table. An end of the run, or nothing.
std::optional<int> createsheet(Run& r, const pc::DosTarget& asked) {
  errno = 0;
  const int fd = r.out->create(r.sheetname);
  if (fd < 0) return notcreated(r, asked, errno);
  if (!pc::dos_replaces(fd, asked)) return notwritten(r, EEXIST);
  if (pc::dos_writes_into(fd, r.db->fp) || pc::dos_writes_into(fd, r.db->memofp)) {
    r.out->abandon();
    stopline("\r\nInput & Output file cannot be the same name!\r\n");
    return stoprun(r.db, r.fieldbuf);
  }
  return std::nullopt;
}

// Where field i (from 0) lies in the record: through the reader for the
// fields it delivers, from the descriptors for those past them.
Column settle(const DBFFILE* db, int i, Read read) {
  Column c;
  c.read = read;
  if (i < db->nfields) {
    const auto index = static_cast<std::int16_t>(i + 1);
    dbfspan(db, index, &c.at);
    c.len = static_cast<std::size_t>(dbflength(db, index));
    c.nullable = dbfnullable(db, index) != 0;
    return c;
  }
  // Past the reader's 255 fields: the bytes where the descriptor puts
  // them, clipped to the record; no memo and no null bit reach them.
  c.delivered = false;
  const DBFFIELD& f = db->fields[i];
  const std::uint32_t reclen = db->hdr.reclen;
  c.at = f.data < reclen ? f.data : 0;
  c.len = f.data < reclen ? std::min<std::size_t>(f.len, reclen - f.data) : 0;
  if (read == Read::kMemo) c.read = Read::kHidden;
  return c;
}

// What the conversion decides of every column before the first record:
// its kind, its width (the field's rule; a heading wider than that widens
// it, and the next column of no width of its own starts from it), its
// total and its name.
void plancolumns(Run& r, const StampLook& stamps) {
  const DBFFILE* db = r.db;
  r.plan.assign(static_cast<std::size_t>(r.ncolumns), OutColumn{});
  r.columns.assign(static_cast<std::size_t>(r.ncolumns), Column{});
  r.sums.assign(static_cast<std::size_t>(r.ncolumns), 0.0);
  // The heading's width is its characters as the worksheet shows them: a
  // copy of the page converts it, so that nothing is counted twice.
  TextPage scratch = r.text;
  char heading[kFieldBufSize];
  std::int16_t w = kDefaultWidth;
  for (int i = 0; i < r.ncolumns; ++i) {
    const DBFFIELD& f = db->fields[i];
    const auto at = static_cast<std::size_t>(i);
    OutColumn& c = r.plan[at];
    if (i < db->nfields) {
      dbffieldname(db, static_cast<std::int16_t>(i + 1), c.name);
    } else {
      std::memcpy(c.name, f.name, strnlen(f.name, sizeof f.name - 1));
    }
    const FieldKind* kind = kindof(f.type, db->format);
    r.columns[at] = settle(db, i, kind->read);
    c.kind = r.columns[at].read == Read::kHidden ? Kind::kHidden : kind->kind;
    c.type = f.type;
    c.len = f.len;
    c.dec = f.dec;
    c.totalled = kind->totalled;
    c.convert = !keepsbytes(r.text) && dbftext(db, static_cast<std::int16_t>(i + 1)) != 0;
    if (c.kind == Kind::kStamp) {
      c.timeonly = stamps.timeonly(at);
      c.times = !c.timeonly && stamps.withtimes(at);
    }
    heading[0] = '^';
    std::strcpy(heading + 1, c.name);
    totext(&scratch, heading + 1);
    const auto h = static_cast<std::int16_t>(std::strlen(heading));
    c.rulewidth = kind->rule == Width::kBefore ? 0 : kindwidth(kind, r.columns[at].len, 0);
    c.heading = h;
    w = kindwidth(kind, r.columns[at].len, w);
    if (w < h) w = static_cast<std::int16_t>(h + 1);
    c.width = w;
  }
}

// A memo's text, read as far as the writer asks (the whole memo when it
// asks for all: the buffer grows until the memo fits). A memo the reader
// cannot deliver leaves the cell blank and is counted.
constexpr std::uint32_t kMemoStart = 64 * 1024;
// A memo longer than 64 MiB is cut there (and counted by the writers that
// asked for it whole); memory the host lacks for it cuts it where it is.
constexpr std::uint32_t kMemoMost = std::uint32_t{1} << 26;

void readmemo(Run& r, std::int16_t index, OutValue* v) {
  const std::uint32_t asked = r.out->memoread();
  std::uint32_t size =
      asked != 0 ? asked
                 : std::max<std::uint32_t>(kMemoStart, static_cast<std::uint32_t>(r.memo.size()));
  std::int32_t n = 0;
  bool most = false;  // no more room can be had
  for (;;) {
    if (r.memo.size() < size) {
      try {
        r.memo.resize(size);
      } catch (const std::bad_alloc&) {
        size = static_cast<std::uint32_t>(r.memo.size());
        most = true;
      }
    }
    n = size > 0 ? dbfmemo(r.db, index, r.memo.data(), size) : 0;
    if (asked != 0 || most || n < 0 || static_cast<std::uint32_t>(n) + 1 < size ||
        size >= kMemoMost)
      break;
    size *= 2;
  }
  if (n <= 0) {
    if (n == DBF_MEMO_NOFILE) ++r.tally.nofile;
    if (n == DBF_MEMO_DAMAGED) ++r.tally.damaged;
    if (n == DBF_MEMO_EREAD && r.tally.readfault == 0) r.tally.readfault = errno != 0 ? errno : EIO;
    v->is = OutValue::Is::kNoMemo;
    return;
  }
  v->is = OutValue::Is::kMemo;
  v->text = r.memo.data();
  v->len = static_cast<std::size_t>(n);
  // The buffer is full: the memo may go on past it.
  v->cut = static_cast<std::uint32_t>(n) + 1 == size;
}

// The records, one row each, while the format has rows for them; the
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
    for (int i = 0; i < r.ncolumns; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const Column& f = r.columns[at];
      const auto index = static_cast<std::int16_t>(i + 1);
      if (f.nullable && dbfisnull(r.db, index)) continue;
      OutValue v;
      if (f.read == Read::kMemo) {
        readmemo(r, index, &v);
      } else {
        readvalue(f.read, r.db, index, record + f.at, f.len, &v, &r.tally);
      }
      // A cell that is not written is either refused (the run goes on, and
      // the cell adds nothing to a total) or a failed write, which ends it;
      // only then is the writer asked which.
      if (r.out->cell(i, v) != 0) {
        if (const int why = r.out->error()) return notwritten(r, why);
        continue;
      }
      if (r.plan[at].totalled) r.sums[at] += v.number;
    }
    // A memo the system would not read ends the run as the table's own
    // read does: a blank cell would pass for an empty memo.
    if (r.tally.readfault != 0) return notread(r, r.db->memoname, r.tally.readfault);
    if (r.out->endrow() != 0) return notwritten(r, r.out->error());
  }
  endcount(r.ncopied);
  return std::nullopt;
}

// What did not fit or could not be shown, each on a line of its own under
// the counter: records past the last row, fields past the last column,
// columns of binary or unknown types, memo texts not read or cut, totals
// without a row, characters the format's page lacks (a nearest letter
// keeps the run complete, a "?" does not). True when nothing of the table
// is left out.
bool reportleftout(Run& r, bool totalsfit) {
  const DBFFILE* db = r.db;
  const std::uint32_t nrecs = db->hdr.nrecs;
  const bool anytotal =
      std::any_of(r.plan.begin(), r.plan.end(), [](const OutColumn& c) { return c.totalled; });
  const auto fieldsleft = static_cast<unsigned>(std::max(db->tablefields - r.ncolumns, 0));
  const bool totalsleft = anytotal && !totalsfit;
  const auto hidden = static_cast<std::size_t>(std::count_if(
      r.plan.begin(), r.plan.end(), [](const OutColumn& c) { return c.kind == Kind::kHidden; }));
  const CPCOUNT& replaced = r.text.count;
  const std::uint32_t cut = r.out->textscut();
  const bool complete = r.ncopied == nrecs && fieldsleft == 0 && !totalsleft && hidden == 0 &&
                        r.tally.nofile == 0 && r.tally.damaged == 0 && cut == 0 &&
                        r.tally.novalue == 0 && r.tally.partial == 0 && replaced.unknown == 0;
  r.linestart = !complete || replaced.nearest > 0;
  if (r.linestart) scrprintf("\r\n");
  if (r.ncopied < nrecs) {
    stopline("%lu records not copied: %s\r\n", static_cast<unsigned long>(nrecs - r.ncopied),
             r.cutshort ? "the table's file ends before them" : "the worksheet has no more rows");
  }
  if (fieldsleft > 0) {
    stopline("%u fields not copied: the worksheet has no more columns\r\n", fieldsleft);
  }
  if (hidden > 0) notshown(r.plan.data(), r.ncolumns, r.fieldbuf);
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
  if (cut > 0) {
    stopline("%lu text%s cut at the %zu characters a %s holds\r\n", static_cast<unsigned long>(cut),
             cut == 1 ? "" : "s", r.out->cellchars(), r.out->cellword());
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

// The output takes its name only if the close succeeds.
int finish(Run& r, bool complete) {
  pc::heap_free(r.fieldbuf);
  r.fieldbuf = nullptr;
  if (r.out->slowclose()) {
    const ShownName n = shown(r.sheetname);
    scrprintf("%swriting %s%s\r\n", r.linestart ? "" : "\r\n", n.lead, n.rest);
  }
  const int why = r.out->close();
  sayleft(r.sheetname);
  if (why != 0) {
    // Named, but the folder's fsync failed: in place, maybe not on disk.
    if (r.out->reason() == nullptr && pc::dos_unconfirmed()) {
      const ShownName n = shown(r.sheetname);
      stopline("\r\n%s%s is in place but may not be on disk: %s\r\n", n.lead, n.rest,
               std::strerror(why));
      return kStatusFailed;
    }
    return notwritten(r, why, r.out->reason());
  }
  return complete ? kStatusDone : kStatusIncomplete;
}

std::unique_ptr<Output> outputof(Format format) {
  switch (format) {
    case Format::kXlsx:
      return xlsxoutput();
    case Format::kCsv:
      return csvoutput();
    case Format::kWks:
      break;
  }
  return wksoutput();
}

}  // namespace

int convert(DBFFILE* db, char* fieldbuf, const char* tablename, const char* sheetname,
            const pc::DosTarget& asked, int codepage, Format format) {
  Run r;
  r.db = db;
  r.fieldbuf = fieldbuf;
  r.tablename = tablename;
  r.sheetname = sheetname;
  std::unique_ptr<Output> out = outputof(format);
  if (out == nullptr) {
    stopline("\r\nThis build writes no XLSX workbook: the program writes it\r\n");
    return stoprun(db, fieldbuf);
  }
  // Every field the format has columns for: past the reader's 255 from the
  // descriptors.
  r.ncolumns = std::min<int>(out->maxcolumns(), std::max<int>(db->tablefields, db->nfields));
  r.ncopied = std::min(db->hdr.nrecs, out->maxrecords());
  // The code page is decided before the output is created (whose
  // temporary changes the folder, so that the .CPG beside the table is
  // found in the listing its name was found in).
  // The date-times' time of day is looked at in the same read of the
  // records.
  std::vector<bool> isstamp(static_cast<std::size_t>(db->nfields));
  for (int i = 0; i < db->nfields; ++i) {
    const Read read = kindof(db->fields[i].type, db->format)->read;
    isstamp[static_cast<std::size_t>(i)] = read == Read::kStamp;
  }
  StampLook stamps;
  stamps.prepare(db, isstamp);
  RecordLook look;
  if (stamps.any) look = [&stamps](const DBFFILE& d) { stamps.see(d); };
  r.text = tablepage(db, r.ncopied, look, codepage);
  // A .CPG (or a memo) the system would not read leaves the page unknown:
  // the run stops as on a refused read of the table.
  if (r.text.readfault != 0) return notread(r, r.text.cpgname, r.text.readfault);
  plancolumns(r, stamps);
  // The fields whose columns the format has room for.
  r.ncolumns = out->fieldsfit(r.plan.data(), r.ncolumns);
  r.plan.resize(static_cast<std::size_t>(r.ncolumns));
  r.columns.resize(static_cast<std::size_t>(r.ncolumns));
  r.sums.resize(static_cast<std::size_t>(r.ncolumns));
  r.out = out.get();
  if (const auto end = createsheet(r, asked)) return *end;
  const OutRun run{db, &r.text, fieldbuf, r.plan.data(), r.ncolumns};
  if (r.out->begin(run) != 0) return notwritten(r, r.out->error());
  if (const auto end = copyrecords(r)) return *end;
  const bool totalsfit = r.out->totalsfit(r.ncopied);
  const bool complete = reportleftout(r, totalsfit);
  dbfclose(db);
  if (r.out->totals(r.sums.data()) != 0) return notwritten(r, r.out->error());
  return finish(r, complete);
}
