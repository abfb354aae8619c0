// tools/wksdump/main.cpp: wksdump lists a 1-2-3 worksheet one record per
// line, in file order, and compiles formula text from the command line.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"
#include "tools/wksdump/formula_text.h"
#include "wks/wks.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a damaged worksheet, a formula that does not compile
constexpr int kExitUsage = 2;
constexpr char kUsage[] = "usage: wksdump FILE | wksdump --compile TEXT [--cell B7]\n";

constexpr unsigned kHeaderSize = 4;  // opcode and length before every body
// Formulas are compiled into a buffer of the size WKSFORM uses, so that what
// compiles here also fits a formula cell.
constexpr std::int16_t kFormulaBuffer = 2048;
// The decoder's text of the largest record body takes fewer than 14
// characters per code byte; this room holds it.
constexpr std::int16_t kDecodeBuffer = INT16_MAX;
// Bytes of an unknown record's body shown on its line.
constexpr std::size_t kBodyShown = 32;

// Cell records: format byte, 16-bit column and row, then the contents.
constexpr std::size_t kCellHead = 5;
constexpr std::size_t kIntegerSize = kCellHead + 2;
constexpr std::size_t kNumberSize = kCellHead + 8;
constexpr std::size_t kFormulaCodeLength = kCellHead + 8;  // after the value
constexpr std::size_t kFormulaHead = kFormulaCodeLength + 2;
constexpr std::size_t kColwSize = 3;
constexpr std::size_t kWindowSize = 31;
constexpr std::size_t kNameSize = 16;              // the name, NUL-terminated
constexpr std::size_t kRangeSize = kNameSize + 8;  // and its four corners
constexpr std::uint16_t kBofRelease1A = 0x0404;

constexpr int kMaxCol = 255;
constexpr int kMaxRow = 8191;  // the last row a formula reference reaches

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

// The format byte: bit 7 protection, bits 6-4 the type, bits 3-0 the
// decimals (types 0-4) or the special format (type 7).
constexpr std::uint8_t kProtected = 0x80;
constexpr std::size_t kTypeSpecial = 7;
constexpr std::array<const char*, 5> kFormatTypes = {"fixed", "scientific", "currency", "percent",
                                                     "comma"};
constexpr std::array<const char*, 16> kSpecialFormats = {
    "+/-",   "general", "date D-M-Y", "date D-M", "date M-Y", "text",  nullptr, nullptr,
    nullptr, nullptr,   nullptr,      nullptr,    nullptr,    nullptr, nullptr, "default"};

// A record body as read: every access is bounded by its size.
struct Body {
  const std::uint8_t* bytes;
  std::size_t size;

  bool has(std::size_t end) const { return end <= size; }
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  double f64(std::size_t at) const {
    std::array<std::uint8_t, sizeof(double)> b;
    std::memcpy(b.data(), bytes + at, b.size());
    static_assert(std::endian::native == std::endian::little, "doubles are stored little-endian");
    return std::bit_cast<double>(b);
  }
};

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  char field[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(field, sizeof field, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += field;
  }
  return text;
}

// A text in double quotes; a quote, a backslash and every byte outside
// 20h-7Eh are escaped, so that no byte of a file reaches the terminal raw.
std::string quoted(const std::uint8_t* bytes, std::size_t n) {
  std::string text = "\"";
  char field[5];
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      std::snprintf(field, sizeof field, "\\x%02X", c);
      text += field;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

// The text up to the first NUL within n bytes, and whether a NUL was there.
std::size_t text_length(const std::uint8_t* bytes, std::size_t n, bool* terminated) {
  const void* nul = std::memchr(bytes, 0, n);
  *terminated = nul != nullptr;
  return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes) : n;
}

// "B7"; a cell that no address text names shows its indexes.
std::string cell_text(std::int16_t col, std::int16_t row) {
  if (col >= 0 && col <= kMaxCol && row >= 0) return wksdump::cell_name(col, row);
  return "(column " + std::to_string(col) + ", row " + std::to_string(row) + ")";
}

// "B"; a column beyond IV shows its index.
std::string column_text(std::int16_t col) {
  if (col >= 0 && col <= kMaxCol) return wkscolnames[col];
  return "(" + std::to_string(col) + ")";
}

std::string format_words(std::uint8_t f) {
  std::string text = f & kProtected ? "protected, " : "unprotected, ";
  const std::size_t type = (f >> 4) & 0x07u;
  const std::size_t low = f & 0x0Fu;
  if (type < kFormatTypes.size()) {
    text += kFormatTypes[type];
    text += " " + std::to_string(low) + (low == 1 ? " decimal" : " decimals");
  } else if (type == kTypeSpecial && kSpecialFormats[low] != nullptr) {
    text += kSpecialFormats[low];
  } else {
    text += "unknown format " + std::to_string(type) + "/" + std::to_string(low);
  }
  return text;
}

std::string short_body(const Body& b) {
  return "short body: " + std::to_string(b.size) + " bytes" +
         (b.size ? " " + hex(b.bytes, b.size) : std::string());
}

// "B7  protected, comma 2 decimals": the head that every cell record shares.
std::string cell_head(const Body& b) {
  return cell_text(b.i16(1), b.i16(3)) + "  " + format_words(b.bytes[0]);
}

std::string label(const Body& b) {
  bool terminated = false;
  const std::size_t n = text_length(b.bytes + kCellHead, b.size - kCellHead, &terminated);
  return cell_head(b) + "  label " + quoted(b.bytes + kCellHead, n) +
         (terminated ? "" : "  (no closing NUL)");
}

// The formula, rebuilt as formula text, and the decoder's text. Only the
// code bytes that the record holds are read: a code length beyond them is
// noted and the code is cut there.
std::string formula(const Body& b) {
  const std::size_t stored = b.u16(kFormulaCodeLength);
  const std::size_t held = std::min(stored, b.size - kFormulaHead);
  const std::span<const std::uint8_t> code(b.bytes + kFormulaHead, held);
  std::string text = cell_head(b) + "  value " + wksdump::shortest_text(b.f64(kCellHead));
  if (held < stored) {
    text += "  code length " + std::to_string(stored) + ", record holds " + std::to_string(held);
  }

  const wksdump::Rebuilt rebuilt = wksdump::formula_text(code, b.i16(1), b.i16(3));
  if (!rebuilt.ok) {
    text += "  formula [cannot be rebuilt: " + rebuilt.why + "]";
  } else {
    text += "  formula " + (rebuilt.text.empty() ? "[empty]" : rebuilt.text);
  }

  // The decoder reads as far as the length word says: it gets a copy whose
  // length word is the count of bytes held.
  std::vector<std::uint8_t> copy(2 + held);
  copy[0] = static_cast<std::uint8_t>(held & 0xFF);
  copy[1] = static_cast<std::uint8_t>(held >> 8);
  std::copy(code.begin(), code.end(), copy.begin() + 2);
  std::vector<char> decoded(kDecodeBuffer);
  if (WKSDECODE(copy.data(), decoded.data(), kDecodeBuffer) == WKS_OK) {
    std::string_view line(decoded.data());
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    text += "  decoded ";
    text += line;
  } else {
    text += "  decoded [does not fit]";
  }
  return text;
}

// "1 row", "2 rows".
std::string count(std::int16_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string window(const Body& b) {
  std::string text = "cursor " + cell_text(b.i16(0), b.i16(2)) + "  default " +
                     format_words(b.bytes[4]) + "  column width " + std::to_string(b.i16(6)) +
                     "  screen " + count(b.i16(8), "column") + " " + count(b.i16(10), "row") +
                     "  window from " + cell_text(b.i16(12), b.i16(14)) + "  titles " +
                     count(b.i16(16), "column") + " " + count(b.i16(18), "row") + " from " +
                     cell_text(b.i16(20), b.i16(22)) + "  borders " + count(b.i16(24), "column") +
                     " " + count(b.i16(26), "row") + "  window width " + std::to_string(b.i16(28));
  if (b.bytes[5] != 0 || b.bytes[30] != 0) {
    const std::uint8_t reserved[] = {b.bytes[5], b.bytes[30]};
    text += "  reserved " + hex(reserved, 2);
  }
  return text;
}

std::string range_name(const Body& b) {
  bool terminated = false;
  const std::size_t n = text_length(b.bytes, kNameSize, &terminated);
  std::string text = "name " + quoted(b.bytes, n) + (terminated ? "" : " (no closing NUL)") +
                     "  range " + cell_text(b.i16(16), b.i16(18)) + "." +
                     cell_text(b.i16(20), b.i16(22));
  if (b.size > kRangeSize) text += "  and " + std::to_string(b.size - kRangeSize) + " bytes more";
  return text;
}

std::string other(const Body& b) {
  if (b.size == 0) return {};
  std::string text = "body " + hex(b.bytes, std::min(b.size, kBodyShown));
  if (b.size > kBodyShown) text += " ...";
  return text;
}

// What a record holds, in words.
std::string contents(std::uint16_t opcode, const Body& b) {
  switch (opcode) {
    case WKS_BOF:
      if (!b.has(2)) return short_body(b);
      if (b.u16(0) == kBofRelease1A) return "release 1A (0404)";
      return "release " + hex(b.bytes, 2);
    case WKS_EOF:
      return {};
    case WKS_LABEL:
      return b.has(kCellHead) ? label(b) : short_body(b);
    case WKS_NUMBER:
      return b.has(kNumberSize)
                 ? cell_head(b) + "  number " + wksdump::shortest_text(b.f64(kCellHead))
                 : short_body(b);
    case WKS_INTEGER:
      return b.has(kIntegerSize) ? cell_head(b) + "  integer " + std::to_string(b.i16(kCellHead))
                                 : short_body(b);
    case WKS_FORMULA:
      return b.has(kFormulaHead) ? formula(b) : short_body(b);
    case WKS_COLW1:
      return b.has(kColwSize)
                 ? "column " + column_text(b.i16(0)) + "  width " + std::to_string(b.bytes[2])
                 : short_body(b);
    case WKS_WINDOW1:
      return b.has(kWindowSize) ? window(b) : short_body(b);
    case WKS_NAME:
    case WKS_NNAME:
      return b.has(kRangeSize) ? range_name(b) : short_body(b);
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
  const std::string text = wk.opcode == WKS_EOF ? std::string() : contents(wk.opcode, body);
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
void library_lines() { std::fflush(stdout); }

int dump(const char* file) {
  WKSFILE wk;
  if (WKSOPEN(&wk, file, "") == nullptr) {
    library_lines();
    std::fprintf(stderr, "wksdump: %s: no worksheet record could be read\n", file);
    return kExitFailed;
  }
  const bool flush = one_stream();
  unsigned long offset = 0;
  int status = kExitOk;
  for (;;) {
    print_record(offset, wk);
    offset += kHeaderSize + wk.length;
    if (flush) std::fflush(stdout);
    if (WKSNEXTR(&wk) == 0) continue;
    // -1 is the end record only when its whole header was read: a file cut
    // inside a header may have left the end record's opcode behind.
    const long at = pc::dos_seek(wk.fd, 0, pc::kSeekCur);
    if (wk.opcode == WKS_EOF && at >= 0 && static_cast<unsigned long>(at) == offset + kHeaderSize) {
      print_record(offset, wk);
    } else {
      library_lines();
      std::fprintf(stderr, "wksdump: %s: damaged at offset %08lX\n", file, offset);
      status = kExitFailed;
    }
    break;
  }
  if (WKSCLOSE(&wk) != 0) status = kExitFailed;
  library_lines();
  return status;
}

// "B7", "iv8192": one or two column letters and a row from 1 to 8192.
bool parse_cell(std::string_view text, std::int16_t* col, std::int16_t* row) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto index = [](char c) { return (c | 0x20) - 'a'; };
  std::size_t i = 0;
  int c = -1;
  if (i < text.size() && letter(text[i])) c = index(text[i++]);
  if (c < 0) return false;
  if (i < text.size() && letter(text[i])) c = (c + 1) * 26 + index(text[i++]);
  int r = 0;
  const std::size_t digits = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    r = r * 10 + (text[i] - '0');
    if (r > kMaxRow + 1) return false;
  }
  if (i == digits || i != text.size() || r < 1 || c > kMaxCol) return false;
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
  const std::size_t n = 2 + static_cast<std::size_t>(code[0] | code[1] << 8);
  std::printf("%s\n", hex(code.data(), n).c_str());
  std::vector<char> decoded(kDecodeBuffer);
  if (WKSDECODE(code.data(), decoded.data(), kDecodeBuffer) == WKS_OK) {
    std::fputs(decoded.data(), stdout);
  }
  return kExitOk;
}

int usage(std::FILE* to) {
  std::fputs(kUsage, to);
  return kExitUsage;
}

int run(int argc, char** argv) {
  const char* file = nullptr;
  const char* formula_text = nullptr;
  const char* cell = nullptr;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && (arg == "--help" || arg == "-h")) return usage(stdout);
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
  if (formula_text != nullptr && file == nullptr) {
    std::int16_t col = 0;
    std::int16_t row = 0;
    if (cell != nullptr && !parse_cell(cell, &col, &row)) {
      std::fprintf(stderr, "wksdump: %s is no cell address (A1 to IV8192)\n", cell);
      return usage(stderr);
    }
    return compile(formula_text, col, row);
  }
  if (file == nullptr || formula_text != nullptr || cell != nullptr) return usage(stderr);
  return dump(file);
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
