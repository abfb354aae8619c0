// app/xlsxout.cpp: the Office Open XML workbook's writer, through
// libxlsxwriter in its constant-memory mode (each row written out before
// the next; memory stays flat): row 1 the field names, bold and frozen,
// with an autofilter over the records; the records from row 2; under the
// last record the totals row, a SUM carrying its value under every numeric
// column, above a border. Text is written in UTF-8 from the table's page,
// whole (a memo up to the 32 767 characters a cell holds).
#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/output.h"
#include "app/xlsxlib.h"
#include "pc/pc.h"

namespace {

constexpr std::uint32_t kRecordRows = LXW_ROW_MAX - 1;  // under the heading row
constexpr int kColumns = LXW_COL_MAX;
// A cell holds 32 767 characters (counted in UTF-16, as the format counts).
constexpr std::size_t kCellChars = 32767;
// A memo read as far as a cell holds: 4 bytes a character, and one byte
// more, so that a longer memo fills the buffer and is counted as cut.
constexpr std::uint32_t kMemoRead = 4 * kCellChars + 2;
constexpr std::size_t kDecimalsMost = 30;  // what a number format shows at most
constexpr int kBinaryDecimals = 2;         // binary numbers as the worksheet shows them
constexpr char kDateFormat[] = "dd-mmm-yyyy";
constexpr char kStampFormat[] = "dd-mmm-yyyy hh:mm:ss";
constexpr char kSheetName[] = "Sheet1";

// The workbook's creation time: the table's last update (the header's
// date, at midnight UTC), so that two runs give the same bytes; 1 January
// 1980 when the header's date is none.
time_t createdtime(const DBFHDR& h) {
  std::tm t{};
  const bool valid = h.month >= 1 && h.month <= 12 && h.day >= 1 && h.day <= 31;
  t.tm_year = valid ? h.year : 80;
  t.tm_mon = valid ? h.month - 1 : 0;
  t.tm_mday = valid ? h.day : 1;
  return timegm(&t);
}

// The UTF-8 text cut after `most` UTF-16 units, at a character's start.
// True when it was cut.
bool cutchars(char* text, std::size_t* n, std::size_t most) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < *n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue;
    units += b >= 0xF0 ? 2 : 1;
    if (units > most) {
      *n = i;
      text[i] = '\0';
      return true;
    }
  }
  return false;
}

// "A", "B", ..., "Z", "AA", ...
std::string columnname(int col) {
  std::string s;
  for (int c = col + 1; c > 0; c = (c - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

class XlsxOutput final : public Output {
 public:
  ~XlsxOutput() override { abandon(); }

  std::uint32_t maxrecords() const override { return kRecordRows; }
  int maxcolumns() const override { return kColumns; }
  bool totalsfit(std::uint32_t records) const override { return records < kRecordRows; }
  std::uint32_t memoread() const override { return kMemoRead; }
  bool slowclose() const override { return true; }

  // The pending file, and libxlsxwriter's workbook on its host path; the
  // library's own temporaries go into the same folder.
  int create(const char* name) override {
    char path[4096], folder[4096];
    if (!xlsxlib::load()) return -1;  // the library, loaded for the first workbook
    fd_ = pc::dos_create_host(name, path, folder, sizeof path);
    if (fd_ < 0) return -1;
    path_ = path;
    folder_ = folder;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder_.data();
    options.use_zip64 = LXW_TRUE;
    wb_ = XLSX(workbook_new_opt)(path_.c_str(), &options);
    if (wb_ == nullptr) {
      pc::dos_discard(fd_);
      fd_ = -1;
      errno = ENOMEM;
      return -1;
    }
    return fd_;
  }
  int handle() const override { return fd_; }
  int error() const override { return error_; }
  const char* reason() const override { return reason_.empty() ? nullptr : reason_.c_str(); }

  int begin(const OutRun& run) override {
    run_ = run;
    lxw_doc_properties props{};
    props.created = createdtime(run.db->hdr);
    XLSX(workbook_set_properties)(wb_, &props);
    ws_ = XLSX(workbook_add_worksheet)(wb_, kSheetName);
    if (ws_ == nullptr) return failed(LXW_ERROR_MEMORY_MALLOC_FAILED);
    bold_ = XLSX(workbook_add_format)(wb_);
    XLSX(format_set_bold)(bold_);
    date_ = XLSX(workbook_add_format)(wb_);
    XLSX(format_set_num_format)(date_, kDateFormat);
    stamp_ = XLSX(workbook_add_format)(wb_);
    XLSX(format_set_num_format)(stamp_, kStampFormat);
    formats_.assign(static_cast<std::size_t>(run.ncolumns), nullptr);
    totalformats_.assign(static_cast<std::size_t>(run.ncolumns), nullptr);
    text_.resize(kMemoRead * 2);
    for (int i = 0; i < run.ncolumns; ++i) {
      const OutColumn& c = run.columns[i];
      if (c.kind == Kind::kNumber || c.kind == Kind::kBinary) {
        const std::size_t dec =
            c.kind == Kind::kNumber ? std::min<std::size_t>(c.dec, kDecimalsMost) : kBinaryDecimals;
        formats_[static_cast<std::size_t>(i)] = numberformat(dec, false);
        totalformats_[static_cast<std::size_t>(i)] = numberformat(dec, true);
      }
      XLSX(worksheet_set_column)
      (ws_, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), c.width, nullptr);
      const std::size_t n = utf8text(run.text, true, c.name, std::strlen(c.name), text_.data(),
                                     text_.size(), TextMode::kField);
      text_[n] = '\0';
      if (const lxw_error e = XLSX(worksheet_write_string)(ws_, 0, static_cast<lxw_col_t>(i),
                                                           text_.data(), bold_)) {
        return failed(e);
      }
    }
    XLSX(worksheet_freeze_panes)(ws_, 1, 0);
    return 0;
  }

  int cell(int column, const OutValue& v) override {
    const auto col = static_cast<lxw_col_t>(column);
    lxw_error e = LXW_NO_ERROR;
    if (nocell(v.is)) return 0;
    switch (v.is) {
      case OutValue::Is::kText:
      case OutValue::Is::kOddDate:
        e = text(col, v, run_.columns[column].convert, TextMode::kField);
        break;
      case OutValue::Is::kMemo:
        e = text(col, v, true, TextMode::kMemoLf);
        break;
      case OutValue::Is::kNumber:
        // No cell holds an infinity or a NaN: their text.
        if (!std::isfinite(v.number)) {
          char t[32];
          t[numbertext(v, t)] = '\0';
          e = XLSX(worksheet_write_string)(ws_, row_, col, t, nullptr);
        } else {
          e = XLSX(worksheet_write_number)(ws_, row_, col, v.number,
                                           formats_[static_cast<std::size_t>(column)]);
        }
        break;
      case OutValue::Is::kDay:
        e = datetime(col, v, 0, date_);
        break;
      case OutValue::Is::kStamp:
        e = datetime(col, v, v.secs, stamp_);
        break;
      case OutValue::Is::kLogical: {
        const int is = truth(v.logical);
        if (is >= 0) e = XLSX(worksheet_write_boolean)(ws_, row_, col, is, nullptr);
        break;
      }
      default:  // the kinds nocell names
        break;
    }
    return e == LXW_NO_ERROR ? 0 : failed(e);
  }

  int endrow() override {
    ++row_;
    return 0;
  }

  // The autofilter over the heading and the records, set after the last
  // record and before the totals row; then the totals, when a row is left
  // for them and there is anything to add up.
  int totals(const double* sums) override {
    const lxw_row_t last = row_ - 1;
    XLSX(worksheet_autofilter)(ws_, 0, 0, last, static_cast<lxw_col_t>(run_.ncolumns - 1));
    if (row_ == 1 || !totalsfit(row_ - 1)) return 0;
    for (int i = 0; i < run_.ncolumns; ++i) {
      if (!run_.columns[i].totalled) continue;
      const std::string name = columnname(i);
      const std::string formula =
          "=SUM(" + name + "2:" + name + std::to_string(static_cast<unsigned long>(row_)) + ")";
      // The value a reader shows before it computes: the sum, where it is a number.
      const double value = std::isfinite(sums[i]) ? sums[i] : 0.0;
      const lxw_error e =
          XLSX(worksheet_write_formula_num)(ws_, row_, static_cast<lxw_col_t>(i), formula.c_str(),
                                            totalformats_[static_cast<std::size_t>(i)], value);
      if (e != LXW_NO_ERROR) return failed(e);
    }
    return 0;
  }

  // workbook_close writes and zips the whole file; only when it succeeds
  // is the pending file committed, otherwise it is discarded.
  int close() override {
    lxw_workbook* wb = wb_;
    wb_ = nullptr;
    errno = 0;
    const lxw_error e = XLSX(workbook_close)(wb);
    const int why = errno;
    const int fd = fd_;
    fd_ = -1;
    if (e != LXW_NO_ERROR) {
      pc::dos_discard(fd);
      setreason(e, why);
      return why != 0 ? why : EIO;
    }
    return pc::dos_close(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
  }

  // The workbook is freed without being written (the library opens its
  // file only when it closes), then the pending file discarded.
  void abandon() override {
    if (wb_ != nullptr) XLSX(lxw_workbook_free)(wb_);
    wb_ = nullptr;
    if (fd_ >= 0) pc::dos_discard(fd_);
    fd_ = -1;
  }

 private:
  lxw_format* numberformat(std::size_t dec, bool total) {
    std::string f = "#,##0";
    if (dec > 0) f += "." + std::string(dec, '0');
    f += ";(" + f + ")";
    lxw_format* format = XLSX(workbook_add_format)(wb_);
    XLSX(format_set_num_format)(format, f.c_str());
    if (total) XLSX(format_set_top)(format, LXW_BORDER_THIN);
    return format;
  }

  lxw_error text(lxw_col_t col, const OutValue& v, bool convert, TextMode mode) {
    const std::size_t need = 4 * v.len + 1;
    if (text_.size() < need) text_.resize(need);
    std::size_t n = utf8text(run_.text, convert, v.text, v.len, text_.data(), need, mode);
    // Cut here, or read only in part: longer than a cell holds.
    if (cutchars(text_.data(), &n, kCellChars) || v.cut) ++cut_;
    if (n == 0) return LXW_NO_ERROR;
    return XLSX(worksheet_write_string)(ws_, row_, col, text_.data(), nullptr);
  }

  // A day of 1900-9999 as a date cell; an earlier (or later) one as its
  // ISO 8601 text, which no reader takes for another day.
  lxw_error datetime(lxw_col_t col, const OutValue& v, int secs, lxw_format* format) {
    if (v.year >= 1900 && v.year <= 9999) {
      lxw_datetime d{v.year,      v.month,        v.day,
                     secs / 3600, secs / 60 % 60, static_cast<double>(secs % 60)};
      return XLSX(worksheet_write_datetime)(ws_, row_, col, &d, format);
    }
    char t[48];
    if (format == date_) {
      std::snprintf(t, sizeof t, "%04d-%02d-%02d", v.year, v.month, v.day);
    } else {
      std::snprintf(t, sizeof t, "%04d-%02d-%02dT%02d:%02d:%02d", v.year, v.month, v.day,
                    secs / 3600, secs / 60 % 60, secs % 60);
    }
    return XLSX(worksheet_write_string)(ws_, row_, col, t, nullptr);
  }

  int failed(lxw_error e) {
    setreason(e, 0);
    error_ = EIO;
    return -1;
  }

  void setreason(lxw_error e, int why) {
    reason_ = XLSX(lxw_strerror)(e);
    if (why != 0) reason_ += std::string(" (") + std::strerror(why) + ")";
  }

  int fd_ = -1;
  int error_ = 0;
  std::string path_;
  std::string folder_;
  std::string reason_;
  lxw_workbook* wb_ = nullptr;
  lxw_worksheet* ws_ = nullptr;
  lxw_format* bold_ = nullptr;
  lxw_format* date_ = nullptr;
  lxw_format* stamp_ = nullptr;
  std::vector<lxw_format*> formats_;
  std::vector<lxw_format*> totalformats_;
  OutRun run_;
  lxw_row_t row_ = 1;
  std::uint32_t cut_ = 0;
  std::vector<char> text_;

 public:
  std::uint32_t textscut() const override { return cut_; }
  std::size_t cellchars() const override { return kCellChars; }
};

}  // namespace

std::unique_ptr<Output> xlsxoutput() {
  return std::make_unique<XlsxOutput>();
}
