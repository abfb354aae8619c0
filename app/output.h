// app/output.h: what the conversion decides of a table once (each column's
// kind, width and total, each cell's value), and the writers of the three
// formats behind one interface: the release 1A worksheet (wksout.cpp), the
// Office Open XML workbook (xlsxout.cpp) and CSV (csvout.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/names.h"
#include "app/textpage.h"
#include "dbf/dbf.h"

// What a column's cells hold, by the field's type (and the table's format).
enum class Kind : std::uint8_t {
  kText,     // C: text in the table's code page
  kNumber,   // N, F: decimal text
  kBinary,   // I, +, Y, B of Visual FoxPro, O: a binary number
  kDate,     // D: YYYYMMDD
  kStamp,    // T, @: a date and a time of day
  kLogical,  // L
  kMemo,     // M, B of dBASE III: the text of a memo
  kHidden,   // binary data or an unknown type: no cell shows it
};

// One column, as the conversion settles it before the first record.
struct OutColumn {
  Kind kind = Kind::kHidden;
  char type = '\0';
  std::uint8_t len = 0;
  std::uint8_t dec = 0;
  std::int16_t width = 0;  // the worksheet's width rule, the same in every format
  bool totalled = false;   // numbers that add up to a total under the column
  bool convert = false;    // text read in the table's code page
  char name[33] = "";      // the field's whole name, as stored
  // The field's own width by the rule (0: the column before's).
  std::int16_t rulewidth = 0;
  // A date-time field (kStamp) whose values hold a time of day other than
  // 00:00:00, or whose every value lies on 30 December 1899 (a time with
  // no date), as the read before the first record found.
  bool times = false;
  bool timeonly = false;
};

// What one cell of a record holds. Text is the field's bytes where they lie
// (a NUL among them ends the text), in the table's code page: each writer
// converts it into its own format's characters.
struct OutValue {
  enum class Is : std::uint8_t {
    kNull,       // the field is null (Visual FoxPro): no cell
    kText,       // text, len bytes
    kNumber,     // number; text the field's own decimal text (null for a binary number)
    kBlankNum,   // a numeric field of blanks (as a number, 0)
    kDay,        // a day of the calendar (any year): year, month, day; text the field's
    kBlankDate,  // no date
    kOddDate,    // a date field whose text is no day: text
    kStamp,      // a day and the seconds since midnight
    kLogical,    // logical: the field's first byte (NUL when it has none)
    kMemo,       // a memo's text, len bytes; cut when the memo may go on past them
    kNoMemo,     // no memo, an empty one, or one the reader could not deliver
    kHidden,     // a field no cell shows
  };
  Is is = Is::kNull;
  const char* text = nullptr;
  std::size_t len = 0;
  double number = 0.0;
  bool currency = false;  // a currency field: units are its ten-thousandths
  std::int64_t units = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  std::int32_t daynum = 0;  // kDay, kStamp: 1-2-3's day number (0 outside 1900-2099)
  std::int32_t secs = 0;    // kStamp
  char logical = '\0';
  bool cut = false;  // kMemo
};

// Whether a value leaves its cell empty in the formats of today (an empty
// CSV field, no XLSX cell): a null, blanks, no memo, a field no cell shows.
constexpr bool nocell(OutValue::Is is) {
  switch (is) {
    case OutValue::Is::kNull:
    case OutValue::Is::kBlankNum:
    case OutValue::Is::kBlankDate:
    case OutValue::Is::kNoMemo:
    case OutValue::Is::kHidden:
      return true;
    case OutValue::Is::kText:
    case OutValue::Is::kNumber:
    case OutValue::Is::kDay:
    case OutValue::Is::kOddDate:
    case OutValue::Is::kStamp:
    case OutValue::Is::kLogical:
    case OutValue::Is::kMemo:
      return false;
  }
  return false;
}

// A logical field's byte as the formats of today read it: 1 true (T, Y),
// 0 false (F, N), -1 neither (a "?", a blank: not known).
constexpr int truth(char logical) {
  switch (logical) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return 1;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return 0;
    default:
      return -1;
  }
}

// What every writer needs of the run.
struct OutRun {
  DBFFILE* db = nullptr;
  TextPage* text = nullptr;  // the table's page, and what conversions replaced
  char* fieldbuf = nullptr;  // kFieldBufSize bytes
  const OutColumn* columns = nullptr;
  int ncolumns = 0;
};

// A writer. Each call that writes returns 0, or -1 when the cell or row is
// not written: refused (the run goes on) or a failed write, which error()
// then names and which ends the run.
class Output {
 public:
  virtual ~Output() = default;
  // The records and columns the format holds.
  virtual std::uint32_t maxrecords() const = 0;
  virtual int maxcolumns() const = 0;
  // Of the n columns planned, the first ones whose fields the format has
  // room for (the release 1A worksheet gives a time column to a date-time).
  virtual int fieldsfit(const OutColumn*, int n) const { return n; }
  // Whether the totals fit under `records` records.
  virtual bool totalsfit(std::uint32_t records) const = 0;
  // The memo bytes to read for a cell (the reader delivers at most this
  // minus one); 0 asks for the whole memo.
  virtual std::uint32_t memoread() const = 0;
  // Creates the file under `name` (a pending file, as dos_create makes it):
  // the DOS handle, or -1 with errno.
  virtual int create(const char* name) = 0;
  virtual int handle() const = 0;
  // The column headings (and widths, window, frozen rows).
  virtual int begin(const OutRun& run) = 0;
  virtual int cell(int col, const OutValue& v) = 0;
  virtual int endrow() = 0;
  // Under the last record: the totals of the totalled columns (sums[col]).
  virtual int totals(const double* sums) = 0;
  // Closes the file and gives it its name: 0, or errno (EEXIST: the name
  // no longer held what it held when the file was created); reason() then
  // names a failure of the format's own library.
  virtual int close() = 0;
  virtual const char* reason() const { return nullptr; }
  // Gives up the file: the name keeps what it held.
  virtual void abandon() = 0;
  virtual int error() const = 0;
  // True when close() does work worth a line on the screen (zipping).
  virtual bool slowclose() const { return false; }
  // Texts the writer cut to what its cells hold, more than blanks cut
  // away; the characters a cell holds, and the format's word for a cell.
  virtual std::uint32_t textscut() const { return 0; }
  virtual std::size_t cellchars() const = 0;
  virtual const char* cellword() const { return "cell"; }
};

std::unique_ptr<Output> wksoutput();
std::unique_ptr<Output> csvoutput();
// Null where the build has no XLSX writer (the page).
std::unique_ptr<Output> xlsxoutput();

// How utf8text takes a text: a field's (trailing blanks trimmed), a
// memo's with each line break one LF (CR LF, the soft return 8Dh 0Ah, a
// lone CR), or a memo's with its line breaks as they are (the soft return
// as the CR LF it stands for).
enum class TextMode { kField, kMemoLf, kMemoRaw };

// A text as the formats of today hold it, into out (size bytes: 4 per
// input byte and a NUL hold any text): converted into UTF-8 from the
// table's page (text whose page is not known, or not converted, is read as
// code page 850, as the worksheet's readers read it), ending at a NUL.
// What the conversion replaces is counted in tp. Returns the bytes written.
std::size_t utf8text(TextPage* tp, bool convert, const char* text, std::size_t n, char* out,
                     std::size_t size, TextMode mode);

// The text of a number as CSV holds it: the shortest decimal that reads
// back as the same double; currency as its ten-thousandths with four
// decimals. Returns the bytes written into out (at least 32).
std::size_t numbertext(const OutValue& v, char* out);
