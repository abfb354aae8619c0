// app/wksout.cpp: the release 1A worksheet's writer: the window and column
// widths, centred headings and a rule row, one row per record, then a
// closing rule and an @SUM total under every numeric column. What only this
// format needs is here: code page 850, the 240-character label, the blank
// date's placeholder, dates as @DATE formulas for 1900-2099 and labels
// otherwise, and the rules of "=".
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "app/convert.h"
#include "app/kinds.h"
#include "app/output.h"
#include "dbf/dbf.h"
#include "pc/pc.h"
#include "wks/wks.h"

namespace {

// Format bytes of the cells.
constexpr int kLabelFormat = WKSF_PROTECT | WKSF_SPECIAL | WKSF_SHEET;  // 0xFF
constexpr int kDateFormat = WKSF_SPECIAL | WKSF_DMY;                    // 0x72, unprotected
constexpr int kNumberFormat = WKSF_PROTECT | WKSF_COMMA | 2;            // 0xC2
static_assert(kLabelFormat == 0xFF && kDateFormat == 0x72 && kNumberFormat == 0xC2);

// The window record: the default width (12), format 0x02 (fixed, 2
// decimals), no title columns, the heading and rule rows as titles, the
// cursor under them.
constexpr int kDefaultFormat = WKSF_FIXED | 2;
constexpr std::int16_t kTitleCols = 0;
constexpr std::int16_t kTitleRows = 2;

constexpr std::int16_t kHeadingRow = 0;
constexpr std::int16_t kRuleRow = 1;
constexpr std::int16_t kFirstRecordRow = 2;
// The last row a formula can reach, and so the last row the worksheet has.
constexpr std::int16_t kLastRow = WKS_MAXROW;
constexpr std::uint32_t kRecordRows = kLastRow - kFirstRecordRow + 1;
constexpr int kFields = DBF_FIELDSMAX;  // the reader delivers the first ones
constexpr int kColumns = WKS_MAXCOL + 1;
// The time column of a date-time field: labels of eight characters,
// headed "NAME time".
constexpr std::int16_t kTimeWidth = 8;
constexpr const char* kTimeHeading = " time";

constexpr char kHeadingPrefix = '^';  // a centred label
constexpr const char* kRuleLabel = "\\=";
constexpr const char* kBlankDate = "  /  /  ";
constexpr const char* kOtherField = "  ";
constexpr std::string_view kEquals = "===========================";
static_assert(kEquals.size() == 27);
constexpr int kCentury = 1900;

// A memo's text as a left-aligned label of its own prefix (so a memo that
// begins with a prefix character shows it), each line break one space, cut
// at what a label holds.
constexpr std::size_t kLabelChars = WKS_LABELMAX;
constexpr std::size_t kLabelText = kLabelChars - 1;

// Whether a label of the n bytes at text (a NUL among them ends it) leaves
// out more than blanks: its characters past what a label holds.
bool cutshort(const char* text, std::size_t n) {
  for (std::size_t i = kLabelText; i < n && text[i] != '\0'; ++i) {
    if (text[i] != ' ') return true;
  }
  return false;
}
constexpr std::uint32_t kMemoRead = 2 * kLabelChars + 1;  // a line break is two bytes at most
// A character of UTF-8 is four bytes at most.
constexpr std::uint32_t kMemoReadUtf8 = 4 * kLabelChars + 1;
static_assert(kMemoReadUtf8 <= kFieldBufSize);

// The program's one worksheet handle.
WKSFILE sheetfile;

// The value a total stores: the column's sum as the spreadsheet adds it.
// A column holding an infinite number (a field of 1e999) sums to an
// infinity, stored as it is, or to a NaN where infinities of both signs
// meet, stored as the one quiet NaN whatever sign the arithmetic gave it:
// readers show an error there rather than a total that looks right.
double totalvalue(double sum) {
  return std::isnan(sum) ? std::numeric_limits<double>::quiet_NaN() : sum;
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

class WksOutput final : public Output {
 public:
  std::uint32_t maxrecords() const override { return kRecordRows; }
  int maxcolumns() const override { return kFields; }
  // A date-time field with times of day takes a second column, for the
  // time; the fields that no longer fit the worksheet's columns are left.
  int fieldsfit(const OutColumn* plan, int n) const override {
    int cols = 0;
    for (int i = 0; i < n; ++i) {
      cols += plan[i].times ? 2 : 1;
      if (cols > kColumns) return i;
    }
    return n;
  }
  // A closing rule and the totals under it.
  bool totalsfit(std::uint32_t records) const override {
    return kFirstRecordRow + records + 1 <= static_cast<std::uint32_t>(kLastRow);
  }
  std::uint32_t memoread() const override {
    return run_.text != nullptr && run_.text->page == CP_UTF8 ? kMemoReadUtf8 : kMemoRead;
  }

  int create(const char* name) override {
    wk_ = WKSOPEN(&sheetfile, "", name);
    return wk_ != nullptr ? wk_->fd : -1;
  }
  int handle() const override { return wk_ != nullptr ? wk_->fd : -1; }
  std::uint32_t textscut() const override { return cut_; }
  std::size_t cellchars() const override { return kLabelText; }
  const char* cellword() const override { return "label"; }
  int error() const override { return wk_ != nullptr ? WKSWERR(wk_) : 0; }

  // The window, the columns' widths and headings, and the rule row: a
  // column for each field, and for a date-time field with times of day a
  // second one, the time's, right after it (a field of times alone takes
  // the time's column only). A column of no width of its own takes the one
  // before it, and a heading wider than the width widens it.
  int begin(const OutRun& run) override {
    run_ = run;
    char* buf = run.fieldbuf;
    WKSWIN1(wk_, kDefaultWidth, kDefaultFormat, kTitleCols, kTitleRows, 0, kFirstRecordRow);
    colof_.assign(static_cast<std::size_t>(run.ncolumns), 0);
    std::int16_t col = 0;
    std::int16_t row = kHeadingRow;
    std::int16_t w = kDefaultWidth;
    const auto heading = [&](const OutColumn& c, bool time, std::int16_t rulewidth) {
      // The whole name: 11 characters, or dBASE 7's 32, which a heading holds.
      buf[0] = kHeadingPrefix;
      std::strcpy(buf + 1, c.name);
      if (time) std::strcat(buf + 1, kTimeHeading);
      totext(run_.text, buf + 1);  // its length after in characters
      const auto h = static_cast<std::int16_t>(std::strlen(buf));
      if (rulewidth != 0) w = rulewidth;
      if (w < h) w = static_cast<std::int16_t>(h + 1);
      widths_.push_back(w);
      totalled_.push_back(c.totalled && !time);
      WPARM11(wk_, col, w);
      WKSPRINTF(wk_, &col, &row, 0, "%-s", buf);
    };
    for (int i = 0; i < run.ncolumns; ++i) {
      const OutColumn& c = run.columns[i];
      colof_[static_cast<std::size_t>(i)] = col;
      if (c.kind == Kind::kStamp && c.timeonly) {
        heading(c, false, kTimeWidth);
      } else {
        heading(c, false, c.rulewidth);
        if (c.kind == Kind::kStamp && c.times) heading(c, true, kTimeWidth);
      }
      if (WKSWERR(wk_) != 0) return -1;
    }
    ncols_ = col;
    WKSPRINTF(wk_, &col, &row, 0, "\n");
    for (col = 0; col < ncols_; ++col) WKSLABEL(wk_, kLabelFormat, col, kRuleRow, kRuleLabel);
    return WKSWERR(wk_) != 0 ? -1 : 0;
  }

  int cell(int column, const OutValue& v) override {
    const std::int16_t col = colof_[static_cast<std::size_t>(column)];
    switch (v.is) {
      case OutValue::Is::kNull:
        return 0;
      case OutValue::Is::kText:
        return label(col, v.text, v.len, run_.columns[column].convert);
      case OutValue::Is::kNumber:
      case OutValue::Is::kBlankNum:
        return WKSNUM(wk_, kNumberFormat, col, row_, v.number);
      case OutValue::Is::kDay:
        return date(col, v);
      case OutValue::Is::kBlankDate:
        // A field of times alone has no day to leave blank.
        if (run_.columns[column].timeonly) return 0;
        return WKSLABEL(wk_, kLabelFormat, col, row_, kBlankDate);
      case OutValue::Is::kOddDate:
        return WKSTEXT(wk_, kLabelFormat, col, row_, v.text, v.len);
      case OutValue::Is::kStamp: {
        const OutColumn& c = run_.columns[column];
        if (c.timeonly) return time(col, v);
        const int status = day(col, v, true);
        if (status != 0 || !c.times) return status;
        return time(static_cast<std::int16_t>(col + 1), v);
      }
      case OutValue::Is::kLogical:
        return WKSCHAR(wk_, kLabelFormat, col, row_, v.logical);
      case OutValue::Is::kMemo:
        return memo(col, v);
      case OutValue::Is::kNoMemo:
      case OutValue::Is::kHidden:
        // The blank label, as WKSPRINTF writes it with "%-s" (the same format byte).
        return WKSLABEL(wk_, kLabelFormat, col, row_, kOtherField);
    }
    return 0;
  }

  int endrow() override {
    ++row_;
    return 0;
  }

  // The closing rule and the totals, in the rows under the last record
  // while the worksheet has them: a rule under every totalled column as
  // wide as the column leaves room for, and the column's @SUM under it.
  int totals(const double* sums) override {
    const std::int16_t rulerow = row_;
    if (rulerow > kLastRow) return 0;
    char* buf = run_.fieldbuf;
    for (std::int16_t col = 0; col < ncols_; ++col) {
      const auto at = static_cast<std::size_t>(col);
      if (!totalled_[at]) continue;
      const auto n = static_cast<std::size_t>(widths_[at] - 1);
      const std::string_view rule = kEquals.substr(0, std::min(n, kEquals.size()));
      std::snprintf(buf, kFieldBufSize, "%.*s%s", static_cast<int>(rule.size()), rule.data(),
                    n <= kEquals.size() ? " " : "");
      WKSLABEL(wk_, kLabelFormat, col, rulerow, buf);
    }
    const auto totalrow = static_cast<std::int16_t>(rulerow + 1);
    if (totalrow > kLastRow) return 0;
    for (int i = 0; i < run_.ncolumns; ++i) {
      if (!run_.columns[i].totalled) continue;
      const std::int16_t col = colof_[static_cast<std::size_t>(i)];
      sumformula(buf, col, rulerow);
      WKSFORMV(wk_, kNumberFormat, col, totalrow, buf, totalvalue(sums[i]));
      if (WKSWERR(wk_) != 0) return -1;
    }
    return 0;
  }

  // The worksheet takes its name only if the close succeeds. After a
  // failed EOF record the file is still open: it is discarded, not left
  // behind.
  int close() override {
    if (WKSCLOSE(wk_) == 0) return 0;
    const int why = wk_->fd >= 0 ? WKSWERR(wk_) : errno;
    abandon();
    return why != 0 ? why : EIO;
  }

  void abandon() override {
    if (wk_ == nullptr) return;
    if (wk_->fd >= 0) pc::dos_discard(wk_->fd);
    wk_->fd = -1;
    wk_->mode = '\0';
  }

 private:
  // A label of field text is written behind the conversion's own
  // left-aligned prefix, whatever its first character, so it shows the
  // text exactly; text kept as it is (ASCII, or a page not known) is
  // written from the record.
  // A text longer than a label holds is cut, and counted when what is cut
  // is more than blanks.
  int label(std::int16_t col, const char* text, std::size_t len, bool convert) {
    std::size_t n = len;
    if (convert) {
      n = std::min(len, kFieldBufSize - 1);
      std::memcpy(run_.fieldbuf, text, n);
      n = labeltext(run_.text, run_.fieldbuf, n);
      text = run_.fieldbuf;
    }
    if (cutshort(text, n)) ++cut_;
    return WKSTEXT(wk_, kLabelFormat, col, row_, text, n);
  }

  // A date formula carries its day number, the value 1-2-3 computes for
  // it, so that readers that show stored values show the date: the library
  // builds the code of @DATE(y,m,d) from the three numbers without the
  // compiler. A day that is no day of 1900-2099 stays visible as the label
  // of its text.
  int date(std::int16_t col, const OutValue& v) { return day(col, v, false); }

  // A day of 1900-2099 as its @DATE; another calendar day of years 1-9999
  // as the label of its day, month and whole year ("30-Jun-1870"); a date
  // field's other days (year 0) as the label of their text. A date-time's
  // day outside 1900-2099 is always of years 1-9999.
  int day(std::int16_t col, const OutValue& v, bool stamp) {
    // The reader's day number: 0 outside 1900-2099. (A D field of 29
    // February 1900, day 60, which no other reader shows, comes as the
    // text of its field.)
    const std::int32_t daynum = v.daynum;
    if (daynum == 0) {
      if (!stamp && !(v.year >= 1 && v.year <= 9999)) {
        return WKSTEXT(wk_, kLabelFormat, col, row_, v.text, v.len);
      }
      farday(run_.fieldbuf, kFieldBufSize, v.year, v.month, v.day);
      return WKSLABEL(wk_, kLabelFormat, col, row_, run_.fieldbuf);
    }
    return WKSDATE(wk_, kDateFormat, col, row_, static_cast<std::int16_t>(v.year - kCentury),
                   static_cast<std::int16_t>(v.month), static_cast<std::int16_t>(v.day), daynum);
  }

  // The time column: the time of day as a label, "15:19:53" (to the second).
  int time(std::int16_t col, const OutValue& v) {
    std::snprintf(run_.fieldbuf, kFieldBufSize, "%02d:%02d:%02d", v.secs / 3600, v.secs / 60 % 60,
                  v.secs % 60);
    return WKSLABEL(wk_, kLabelFormat, col, row_, run_.fieldbuf);
  }

  // In the table's code page, its line breaks one space each, cut at what
  // a label holds. The text lies in the conversion's buffer, which may be
  // changed in place.
  int memo(std::int16_t col, const OutValue& v) {
    char* text = const_cast<char*>(v.text);
    const std::size_t out = memotext(run_.text, text, v.len, kLabelChars);
    return WKSTEXT(wk_, kLabelFormat, col, row_, text, out);
  }

  WKSFILE* wk_ = nullptr;
  std::uint32_t cut_ = 0;
  std::vector<std::int16_t> colof_;   // each field's (first) column
  std::vector<std::int16_t> widths_;  // of every column
  std::vector<bool> totalled_;        // every column's: a rule and a total under it
  std::int16_t ncols_ = 0;
  OutRun run_;
  std::int16_t row_ = kFirstRecordRow;
};

}  // namespace

std::unique_ptr<Output> wksoutput() {
  return std::make_unique<WksOutput>();
}
