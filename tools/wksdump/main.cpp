// tools/wksdump/main.cpp: wksdump lists a 1-2-3 worksheet one record per
// line, in file order, and compiles formula text from the command line.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cp/cp.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "wks/formula/sheet.h"
#include "wks/wks.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a damaged worksheet, a formula that does not compile
constexpr int kExitUsage = 2;
constexpr char kUsage[] = "usage: wksdump [--values] FILE | wksdump --compile TEXT [--cell B7]\n";

constexpr unsigned kHeaderSize = WKS_HEADSIZE;
// Formulas are compiled into a buffer of the size WKSFORM uses, so that what
// compiles here also fits a formula cell.
constexpr std::int16_t kFormulaBuffer = wks::kFormulaBuffer;
// The decoder's text of the largest record body takes fewer than 14
// characters per code byte, and the rebuilt formula text fewer still; this
// room holds either.
constexpr std::int16_t kDecodeBuffer = INT16_MAX;
// Bytes of an unknown record's body shown on its line.
constexpr std::size_t kBodyShown = 32;

struct RecordName {
  std::uint16_t opcode;
  const char* name;
};
constexpr std::array<RecordName, 10> kRecordNames = {{
    {WKS_BOF, "BOF"},
    {WKS_EOF, "EOF"},
    {WKS_LABEL, "LABEL"},
    {WKS_NUMBER, "NUMBER"},
    {WKS_INTEGER, "INTEGER"},
    {WKS_FORMULA, "FORMULA"},
    {WKS_COLW1, "COLW1"},
    {WKS_WINDOW1, "WINDOW1"},
    {WKS_NAME, "NAME"},
    {WKS_NNAME, "NNAME"},
}};

// A record body as read, for the bytes of what no view describes.
struct Body {
  const std::uint8_t* bytes;
  std::size_t size;
};

// The shortest decimal text that reads back as the same double ("12.5",
// "1e+20", "nan").
std::string shortest_text(double value) {
  std::array<char, 32> field;  // the longest shortest form of a double has 24 characters
  const auto [end, ec] = std::to_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc()) return "?";
  return {field.data(), end};
}

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  char field[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(field, sizeof field, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += field;
  }
  return text;
}

// Labels are text in code page 850, the page the worksheet's readers read
// them in: shown as its characters when the locale's character set is
// UTF-8 (as the terminal presenter decides), else escaped.
bool labels_as_text = false;

// A text in double quotes; a quote, a backslash and every byte outside
// 20h-7Eh are escaped, so that no byte of a file reaches the terminal raw;
// with `as850`, the bytes from 80h up are the UTF-8 of their code page 850
// characters instead.
std::string quoted(const std::uint8_t* bytes, std::size_t n, bool as850 = false) {
  std::string text = "\"";
  char field[5];
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    if (as850 && c > 0x7F) {
      char utf8[4];
      const std::size_t len = cpconvert(CP_850, CP_UTF8, reinterpret_cast<const char*>(&c), 1, utf8,
                                        sizeof utf8, nullptr);
      text.append(utf8, len);
    } else if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (!wks::printable(c)) {
      std::snprintf(field, sizeof field, "\\x%02X", c);
      text += field;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

// "B7"; a cell that no address text names shows its indexes.
std::string cell_text(std::int16_t col, std::int16_t row) {
  if (col >= 0 && col <= WKS_MAXCOL && row >= 0) return wkscolnames[col] + std::to_string(row + 1);
  return "(column " + std::to_string(col) + ", row " + std::to_string(row) + ")";
}

// "B"; a column beyond IV shows its index.
std::string column_text(std::int16_t col) {
  if (col >= 0 && col <= WKS_MAXCOL) return wkscolnames[col];
  return "(" + std::to_string(col) + ")";
}

std::string format_words(std::uint8_t f) {
  char text[WKS_FMTTEXTMAX];
  return wksfmttext(f, text, sizeof text);
}

std::string short_body(const Body& b) {
  return "short body: " + std::to_string(b.size) + " bytes" +
         (b.size ? " " + hex(b.bytes, b.size) : std::string());
}

// "B7  protected, comma 2 decimals": the head that every cell record shares.
std::string cell_head(const WKSCELL& c) {
  return cell_text(c.col, c.row) + "  " + format_words(c.format);
}

std::string label(const WKSCELL& c) {
  return cell_head(c) + "  label " +
         quoted(reinterpret_cast<const std::uint8_t*>(c.text), c.textlen, labels_as_text) +
         (c.terminated ? "" : "  (no closing NUL)");
}

// The decoder's text, or a formula text, as one line.
std::string one_line(const std::vector<char>& text) {
  std::string_view line(text.data());
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

// A stored value; ERR's and NA's bytes are named.
std::string value_text(double v) {
  const int kind = wksvalkind(v);
  return shortest_text(v) + (kind == WKSV_ERR ? " (ERR)" : kind == WKSV_NA ? " (NA)" : "");
}

// With --values: every formula of the worksheet, computed.
WKSCALC* computed = nullptr;

// The formula, rebuilt as formula text, and the decoder's text. Only the
// code bytes that the record holds are read: a code length beyond them is
// noted, and the code is read as far as it goes.
std::string formula(const WKSCELL& c) {
  const std::size_t stored = wks::getu16(c.code);
  const std::size_t held = c.codelen - wks::kLengthWord;
  std::string text = cell_head(c) + "  value " + value_text(c.number);
  double v = 0;
  if (computed != nullptr && WKSCALCVAL(computed, c.col, c.row, &v) == 0) {
    text += "  computed " + value_text(v);
  }
  if (held < stored) {
    text += "  code length " + std::to_string(stored) + ", record holds " + std::to_string(held);
  }

  std::vector<char> out(kDecodeBuffer);
  const std::int16_t rebuilt = WKSFTEXT(c.col, c.row, c.code, c.codelen, out.data(), kDecodeBuffer);
  if (rebuilt == WKSE_DECODE) {
    text += "  formula [does not fit]";
  } else {
    const std::string ftext = one_line(out);
    text += "  formula " + (ftext.empty() ? std::string("[empty]") : ftext);
    // Code that no formula text gives: the text is the nearest, and says so.
    if (rebuilt != WKS_OK) text += " [not exact: " + std::string(wkser(rebuilt)) + "]";
  }

  if (WKSDECODEN(c.code, c.codelen, out.data(), kDecodeBuffer) != WKSE_DECODE) {
    text += "  decoded " + one_line(out);
  } else {
    text += "  decoded [does not fit]";
  }
  return text;
}

// "1 row", "2 rows".
std::string count(std::int16_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string window(const WKSWINDOW& w) {
  std::string text =
      "cursor " + cell_text(w.curcol, w.currow) + "  default " + format_words(w.format) +
      "  column width " + std::to_string(w.colwidth) + "  screen " + count(w.screencols, "column") +
      " " + count(w.screenrows, "row") + "  window from " + cell_text(w.leftcol, w.toprow) +
      "  titles " + count(w.titlecols, "column") + " " + count(w.titlerows, "row") + " from " +
      cell_text(w.titlecol, w.titlerow) + "  borders " + count(w.bordercols, "column") + " " +
      count(w.borderrows, "row") + "  window width " + std::to_string(w.winwidth);
  if (w.reserved[0] != 0 || w.reserved[1] != 0) text += "  reserved " + hex(w.reserved, 2);
  return text;
}

std::string range_name(const WKSRANGE& r) {
  std::string text = "name " + quoted(reinterpret_cast<const std::uint8_t*>(r.name), r.namelen) +
                     (r.terminated ? "" : " (no closing NUL)") + "  range " +
                     cell_text(r.startcol, r.startrow) + "." + cell_text(r.endcol, r.endrow);
  if (r.extra > 0) text += "  and " + std::to_string(r.extra) + " bytes more";
  return text;
}

std::string other(const Body& b) {
  if (b.size == 0) return {};
  std::string text = "body " + hex(b.bytes, std::min(b.size, kBodyShown));
  if (b.size > kBodyShown) text += " ...";
  return text;
}

// What a record holds, in words.
std::string contents(const WKSFILE& wk, const Body& b) {
  WKSCELL c;
  const bool cell = WKSGETCELL(&wk, &c) == 0;
  std::uint16_t release = 0;
  WKSWINDOW w;
  WKSCOLW colw;
  WKSRANGE r;
  switch (wk.opcode) {
    case WKS_BOF:
      if (WKSGETBOF(&wk, &release) != 0) return short_body(b);
      if (release == WKS_RELEASE1A) return "release 1A (0404)";
      return "release " + hex(b.bytes, 2);
    case WKS_EOF:
      return {};
    case WKS_LABEL:
      return cell ? label(c) : short_body(b);
    case WKS_NUMBER:
      return cell ? cell_head(c) + "  number " + shortest_text(c.number) : short_body(b);
    case WKS_INTEGER:
      return cell ? cell_head(c) + "  integer " + std::to_string(c.integer) : short_body(b);
    case WKS_FORMULA:
      return cell ? formula(c) : short_body(b);
    case WKS_COLW1:
      return WKSGETCOLW(&wk, &colw) == 0
                 ? "column " + column_text(colw.col) + "  width " + std::to_string(colw.width)
                 : short_body(b);
    case WKS_WINDOW1:
      return WKSGETWIN(&wk, &w) == 0 ? window(w) : short_body(b);
    case WKS_NAME:
    case WKS_NNAME:
      return WKSGETNAME(&wk, &r) == 0 ? range_name(r) : short_body(b);
    default:
      return other(b);
  }
}

void print_record(unsigned long offset, const WKSFILE& wk) {
  std::string name = std::to_string(wk.opcode);
  for (const RecordName& r : kRecordNames) {
    if (r.opcode == wk.opcode) name = r.name;
  }
  // The library refuses a body beyond its room, so length never exceeds it.
  const Body body{wk.body, std::min<std::size_t>(wk.length, WKS_BODYMAX)};
  const std::string text = wk.opcode == WKS_EOF ? std::string() : contents(wk, body);
  std::printf("%08lX  %-7s %5u%s%s\n", offset, name.c_str(), static_cast<unsigned>(wk.length),
              text.empty() ? "" : "  ", text.c_str());
}

// True when standard output and standard error are one file, as on a
// terminal: the library's lines then have to follow the records before them.
bool one_stream() {
  struct stat out, err;
  return fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev &&
         out.st_ino == err.st_ino;
}

// The library writes its failure lines straight to standard error; what
// this program printed before them goes out first.
void library_lines() {
  std::fflush(stdout);
}

// "-" is standard input, opened as the file of descriptor 0. A pipe is read
// as a file is: the records are read in order and nothing seeks. With
// --values the records are held until the end, since a formula's value may
// need cells after it, and listed then.
int dump(const char* file, bool values) {
  WKSFILE wk;
  const bool in = std::strcmp(file, "-") == 0;
  if (in) file = "standard input";
  if (WKSOPEN(&wk, in ? "/dev/stdin" : file, "") == nullptr) {
    library_lines();
    std::fprintf(stderr, "wksdump: %s: no worksheet record could be read\n", file);
    return kExitFailed;
  }
  const bool flush = one_stream();
  unsigned long offset = 0;
  int status = kExitOk;
  std::vector<std::pair<unsigned long, std::vector<std::uint8_t>>> held;
  if (values && (computed = WKSCALCNEW()) == nullptr) {
    std::fprintf(stderr, "wksdump: no memory for the values\n");
    WKSCLOSE(&wk);
    return kExitFailed;
  }
  const auto show = [&] {
    if (!values) {
      print_record(offset, wk);
      if (flush) std::fflush(stdout);
      return;
    }
    const auto* image = reinterpret_cast<const std::uint8_t*>(&wk.opcode);
    // The end record's body is never read: its length may say anything.
    const std::size_t body = std::min<std::size_t>(wk.length, WKS_BODYMAX);
    held.emplace_back(offset, std::vector<std::uint8_t>(image, image + kHeaderSize + body));
    WKSCALCPUT(computed, &wk);
  };
  for (;;) {
    show();
    offset += kHeaderSize + wk.length;
    if (WKSNEXTR(&wk) == 0) continue;
    // -1 is the end record only when its whole header was read, which the
    // bytes read tell: after a short header the opcode is never the end
    // record's (a header cut after its bytes 01 00 is no end).
    if (wk.opcode == WKS_EOF) {
      show();
    } else {
      status = kExitFailed;
    }
    break;
  }
  for (const auto& [at, image] : held) {
    WKSFILE record;
    std::memcpy(&record.opcode, image.data(), image.size());
    print_record(at, record);
  }
  if (status != kExitOk) {
    library_lines();
    std::fprintf(stderr, "wksdump: %s: damaged at offset %08lX\n", file, offset);
  }
  WKSCALCFREE(computed);
  computed = nullptr;
  if (WKSCLOSE(&wk) != 0) status = kExitFailed;
  library_lines();
  return status;
}

// "B7", "iv8192": one or two column letters and a row from 1 to 8192.
bool parse_cell(std::string_view text, std::int16_t* col, std::int16_t* row) {
  auto letter = [&text](std::size_t at) {
    return at < text.size() ? wks::letter_index(text[at]) : -1;
  };
  std::size_t i = 0;
  const int first = letter(i);
  if (first < 0) return false;
  const int second = letter(++i);
  if (second >= 0) ++i;
  const int c = wks::column_of(first, second);
  int r = 0;
  const std::size_t digits = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    r = r * 10 + (text[i] - '0');
    if (r > WKS_MAXROW + 1) return false;
  }
  if (i == digits || i != text.size() || r < 1 || c < 0) return false;
  *col = static_cast<std::int16_t>(c);
  *row = static_cast<std::int16_t>(r - 1);
  return true;
}

int compile(const char* text, std::int16_t col, std::int16_t row) {
  std::array<std::uint8_t, kFormulaBuffer> code{};
  const std::int16_t status = WKSENCODE(col, row, text, code.data(), kFormulaBuffer);
  if (status != WKS_OK) {
    std::fprintf(stderr, "wksdump: status %d: %s\n", status, wkser(status));
    return kExitFailed;
  }
  const std::size_t n = wks::kLengthWord + wks::getu16(code.data());
  std::printf("%s\n", hex(code.data(), n).c_str());
  std::vector<char> decoded(kDecodeBuffer);
  if (WKSDECODE(code.data(), decoded.data(), kDecodeBuffer) == WKS_OK) {
    std::fputs(decoded.data(), stdout);
  }
  return kExitOk;
}

// Asked for (--help), the usage goes to standard output with status 0; as
// the answer to a wrong command line, to standard error with status 2.
int usage(std::FILE* to) {
  std::fputs(kUsage, to);
  return to == stdout ? kExitOk : kExitUsage;
}

int run(int argc, char** argv) {
  labels_as_text = pc::host_utf8();
  const char* file = nullptr;
  const char* formula_text = nullptr;
  const char* cell = nullptr;
  bool options = true;
  bool values = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && (arg == "--help" || arg == "-h")) return usage(stdout);
    if (options && arg == "--values") {
      values = true;
      continue;
    }
    if (options && (arg == "--compile" || arg == "--cell")) {
      if (i + 1 == argc) return usage(stderr);
      (arg == "--compile" ? formula_text : cell) = argv[++i];
    } else if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "wksdump: unknown option %s\n", argv[i]);
      return usage(stderr);
    } else if (file == nullptr) {
      file = argv[i];
    } else {
      return usage(stderr);
    }
  }
  if (formula_text != nullptr && file == nullptr && !values) {
    std::int16_t col = 0;
    std::int16_t row = 0;
    if (cell != nullptr && !parse_cell(cell, &col, &row)) {
      std::fprintf(stderr, "wksdump: %s is no cell address (A1 to IV8192)\n", cell);
      return usage(stderr);
    }
    return compile(formula_text, col, row);
  }
  if (file == nullptr || formula_text != nullptr || cell != nullptr) return usage(stderr);
  return dump(file, values);
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(argc, argv);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("wksdump: standard output");
    status = kExitFailed;
  }
  return status;
}
