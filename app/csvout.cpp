// app/csvout.cpp: the CSV writer (RFC 4180): UTF-8 without a byte-order
// mark, rows ended by CR LF, a header row of the field names, one row per
// record, no totals. A field is quoted when it holds a comma, a quote or a
// line break, its quotes doubled.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/output.h"
#include "dbf/dbf.h"
#include "pc/pc.h"

namespace {

constexpr std::size_t kBufSize = 64 * 1024;  // gathered, then handed to dos_write at once
// A field's text in UTF-8: at most 4 bytes for each of its bytes.
constexpr std::size_t kFieldText = 4 * (DBF_TEXTMAX + 1);

// N or F text that is a decimal number as it stands, blanks around it
// trimmed: [+-] digits [. digits] [e [+-] digits], with a digit somewhere
// before the exponent.
bool decimaltext(const char* t, std::size_t n) {
  std::size_t i = 0;
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) ++digits;
  if (i < n && t[i] == '.') {
    for (++i; i < n && t[i] >= '0' && t[i] <= '9'; ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t e = 0;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) ++e;
    if (e == 0) return false;
  }
  return i == n;
}

// "YYYY-MM-DD" of a day of years 0-9999 into out (10 bytes), as printf's
// "%04d-%02d-%02d" writes it, without its cost per cell.
std::size_t isoday(const OutValue& v, char* out) {
  const auto digits = [](char* at, int value, int n) {
    for (int i = n - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
  };
  digits(out, v.year, 4);
  out[4] = '-';
  digits(out + 5, v.month, 2);
  out[7] = '-';
  digits(out + 8, v.day, 2);
  return 10;
}

class CsvOutput final : public Output {
 public:
  std::uint32_t maxrecords() const override { return UINT32_MAX; }
  int maxcolumns() const override { return INT16_MAX; }
  bool totalsfit(std::uint32_t) const override { return true; }
  std::uint32_t memoread() const override { return 0; }  // the whole memo

  int create(const char* name) override {
    fd_ = pc::dos_create(name);
    buf_.resize(kBufSize);
    text_.resize(kFieldText);
    return fd_;
  }
  int handle() const override { return fd_; }
  int error() const override { return error_; }
  std::uint32_t textscut() const override { return cut_; }
  // A field holds anything; only a memo past what the conversion reads at
  // most (64 MiB) is cut.
  std::size_t cellchars() const override { return std::size_t{1} << 26; }

  int begin(const OutRun& run) override {
    run_ = run;
    for (int i = 0; i < run.ncolumns; ++i) {
      const char* name = run.columns[i].name;
      const std::size_t n = utf8text(run.text, true, name, std::strlen(name), text_.data(),
                                     text_.size(), TextMode::kField);
      field(i, text_.data(), n);
    }
    return endrow();
  }

  int cell(int col, const OutValue& v) override {
    char number[32];
    if (nocell(v.is)) return field(col, "", 0);
    switch (v.is) {
      case OutValue::Is::kText:
      case OutValue::Is::kOddDate:
        return text(col, v, run_.columns[col].convert, TextMode::kField);
      case OutValue::Is::kMemo:
        if (v.cut) ++cut_;  // longer than the conversion reads at most
        return text(col, v, true, TextMode::kMemoRaw);
      case OutValue::Is::kNumber: {
        // The table's own digits where they are a number; otherwise the
        // value, as the workbook holds it.
        if (v.text != nullptr) {
          std::size_t b = 0, n = strnlen(v.text, v.len);
          while (b < n && v.text[b] == ' ') ++b;
          while (n > b && v.text[n - 1] == ' ') --n;
          if (decimaltext(v.text + b, n - b)) return field(col, v.text + b, n - b);
        }
        return field(col, number, numbertext(v, number));
      }
      case OutValue::Is::kDay:
        return field(col, number, isoday(v, number));
      case OutValue::Is::kStamp: {
        const int n = std::snprintf(number, sizeof number, "%04d-%02d-%02dT%02d:%02d:%02d", v.year,
                                    v.month, v.day, v.secs / 3600, v.secs / 60 % 60, v.secs % 60);
        return field(col, number, static_cast<std::size_t>(n));
      }
      case OutValue::Is::kLogical: {
        const int is = truth(v.logical);
        return field(col, is == 1 ? "T" : "F", is < 0 ? 0 : 1);
      }
      default:  // the kinds nocell names
        break;
    }
    return 0;
  }

  // A row ends with CR LF; a row of fewer cells (nulls at its end) gets its
  // commas first.
  int endrow() override {
    while (written_ < run_.ncolumns) next();
    written_ = 0;
    put("\r\n", 2);
    return error_ != 0 ? -1 : 0;
  }

  int totals(const double*) override { return flush() ? 0 : -1; }

  int close() override {
    const int fd = fd_;
    fd_ = -1;
    if (!flush()) {
      pc::dos_discard(fd);
      return error_;
    }
    return pc::dos_close(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
  }

  void abandon() override {
    if (fd_ >= 0) pc::dos_discard(fd_);
    fd_ = -1;
  }

 private:
  int text(int col, const OutValue& v, bool convert, TextMode mode) {
    // A byte of a single-byte page is three bytes of UTF-8 at most, and
    // UTF-8 stays as long as it was.
    const std::size_t need = 3 * v.len + 1;
    if (text_.size() < need) {
      try {
        text_.resize(need);
      } catch (const std::bad_alloc&) {  // memory lacking: the text is left out, and counted
        ++cut_;
        return field(col, "", 0);
      }
    }
    const std::size_t n = utf8text(run_.text, convert, v.text, v.len, text_.data(), need, mode);
    return field(col, text_.data(), n);
  }

  // The cell of column col: the commas of the cells before it that were
  // not written (nulls), then the field, quoted when it must be.
  int field(int col, const char* t, std::size_t n) {
    while (written_ < col) next();
    next();
    // Each character looked for through the whole text at once (memchr
    // goes many bytes a step): most fields hold none of them.
    const bool quote =
        n > 0 && (std::memchr(t, ',', n) != nullptr || std::memchr(t, '"', n) != nullptr ||
                  std::memchr(t, '\n', n) != nullptr || std::memchr(t, '\r', n) != nullptr);
    if (!quote) {
      put(t, n);
    } else {
      put("\"", 1);
      // Up to and with each quote, then the quote once more.
      const char* at = t;
      const char* const end = t + n;
      for (;;) {
        const auto* q =
            static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
        if (q == nullptr) break;
        put(at, static_cast<std::size_t>(q - at) + 1);
        put("\"", 1);
        at = q + 1;
      }
      put(at, static_cast<std::size_t>(end - at));
      put("\"", 1);
    }
    return error_ != 0 ? -1 : 0;
  }

  // The comma before the next cell of the row.
  void next() {
    if (written_++ > 0) put(",", 1);
  }

  void put(const char* t, std::size_t n) {
    while (n > 0) {
      if (used_ == buf_.size() && !flush()) return;
      const std::size_t k = std::min(n, buf_.size() - used_);
      std::memcpy(buf_.data() + used_, t, k);
      used_ += k;
      t += k;
      n -= k;
    }
  }

  bool flush() {
    if (error_ != 0) return false;
    if (used_ > 0 &&
        pc::dos_write(fd_, buf_.data(), static_cast<unsigned>(used_)) != static_cast<long>(used_)) {
      error_ = pc::dos_write_error(fd_) != 0 ? pc::dos_write_error(fd_) : EIO;
      return false;
    }
    used_ = 0;
    return true;
  }

  std::uint32_t cut_ = 0;
  int fd_ = -1;
  int error_ = 0;
  int written_ = 0;  // cells of the row written
  OutRun run_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
  std::vector<char> text_;
};

}  // namespace

std::unique_ptr<Output> csvoutput() {
  return std::make_unique<CsvOutput>();
}
