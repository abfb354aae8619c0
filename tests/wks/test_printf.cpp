// Formatted cell writer: what the scanner makes of a percent directive, the
// number format from a precision, and the cells WKSPRINTF writes for each
// conversion, including the unrecognised one that ends the call.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "wkstest.h"

namespace {

using wkstest::Bytes;
using wkstest::operator+;
using wkstest::hex;
using wkstest::record;

// Five bytes that open the body of each expected cell: the format, then column and row, low byte
// first. For example, head(0xFF, 1, 3) is FF 01 00 03 00.
Bytes head(int format, int col, int row) {
  return {static_cast<uint8_t>(format), static_cast<uint8_t>(col), static_cast<uint8_t>(col >> 8),
          static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8)};
}
// The stored text must already carry its alignment prefix; only the closing zero is added here.
// For "\"abc" the body is 5 + 4 + 1 = 10 bytes, the 0A in the record spelled out in hex below.
Bytes lab(int col, int row, const std::string& stored) {
  return record(WKS_LABEL, head(0xFF, col, row) + Bytes(stored.begin(), stored.end()) + Bytes{0});
}
// The value goes in low byte first after a format byte fixed at 0xFF; the casts turn -1 into FF
// FF.
Bytes intc(int col, int row, int value) {
  return record(WKS_INTEGER, head(0xFF, col, row) + Bytes{static_cast<uint8_t>(value),
                                                          static_cast<uint8_t>(value >> 8)});
}
// Takes the format as a parameter, unlike the label and integer helpers, because the precision of
// a conversion shows up in that byte. The double is copied as the host holds it in memory.
Bytes num(int format, int col, int row, double value) {
  Bytes v(8);
  std::memcpy(v.data(), &value, 8);
  return record(WKS_NUMBER, head(format, col, row) + v);
}

// Every percent directive the scanner reports, as "conversion flag size
// precision" ("NL" for a newline, "NUL" for the string's end).
using Scanner = int (*)(const char**, char*, char*, char*, int16_t*);
// Runs the scanner to the end of the format and turns each report into text, so that a case can
// list what it expects as plain strings. A blank flag or size stays as a space: "%d" gives "d",
// five spaces and "-1".
std::vector<std::string> scan(const char* format, Scanner next = wksnextconv) {
  std::vector<std::string> out;
  const char* cursor = format;
  const char* end = format + std::strlen(format);
  // Question marks, which no expected string contains, make an output that the scanner fails to
  // set show up in the result.
  char conv = '?', flag = '?', size = '?';
  int16_t prec = 0;
  while (next(&cursor, &conv, &flag, &size, &prec)) {
    std::string c = conv == '\n' ? "NL" : conv == '\0' ? "NUL" : std::string(1, conv);
    // A newline is recorded without flag, size or precision, so the cases make no demand on those
    // outputs there.
    out.push_back(conv == '\n' ? c : c + " " + flag + " " + size + " " + std::to_string(prec));
    EXPECT_LE(cursor, end);
    // A report uses up at least one character, so more reports than characters means the cursor is
    // stuck; without this break the loop would not end.
    if (out.size() > std::strlen(format)) break;
  }
  EXPECT_EQ(cursor, end);
  EXPECT_EQ(next(&cursor, &conv, &flag, &size, &prec), 0);  // and stays at the end
  return out;
}

TEST(PrintfScan, PercentDirectives) {
  using V = std::vector<std::string>;
  // A percent sign that ends the string yields no directive, but once a flag or width digit
  // follows it the end is reported as NUL. The precision 65538 is chosen because it would wrap to
  // 2 in 16 bits, which looks valid.
  const struct {
    const char* format;
    V specs;
  } cases[] = {
      {"", {}},
      {"literal text", {}},
      {"%", {}},
      {"text %", {}},
      {"%d", {"d     -1"}},
      {"%-s", {"s -   -1"}},
      {"%ld", {"d   l -1"}},
      {"%lhd", {"d   h -1"}},
      {"%.2f", {"f     2"}},
      {"%10.3f", {"f     3"}},
      {"%.000000002f", {"f     0"}},  // only the first eight digits count
      {"%.f", {"f     -1"}},          // a full stop alone sets no precision
      {"%.2.f", {"f     2"}},         // a new full stop keeps the value until a digit
      {"%.2.5f", {"f     5"}},
      {"%.2-3f", {"f -   2"}},        // the minus ends the digits; 3 is a width digit
      {"%.65538f", {"f     32767"}},  // saturates: never wraps to a small precision
      {"%.99999999f", {"f     32767"}},
      {"%%d", {"d     -1"}},
      {"%+# *d", {"d     -1"}},
      {"a\nb", {"NL"}},
      {"%d\n%s", {"d     -1", "NL", "s     -1"}},
      {"%x%d", {"x     -1", "d     -1"}},
      {"%-", {"NUL -   -1"}},
      {"%5", {"NUL     -1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan(c.format), c.specs) << '"' << c.format << '"';
    EXPECT_EQ(scan(c.format, wksnextspec), c.specs) << "by the former name: " << c.format;
  }
}

TEST(PrintfScan, PrecisionFormat) {
  // Precisions 0 to 15 are added to 0x80, so 2 gives 0x82 and 15 gives 0x8F; the negative ones and
  // those from 16 up give 0x20. The cells below differ: there a missing precision and a precision
  // of 16 both store 0xFF.
  const struct {
    int16_t precision;
    int format;
  } cases[] = {{-1, 0x20}, {-5, 0x20}, {0, 0x80}, {2, 0x82}, {15, 0x8F}, {16, 0x20}, {32767, 0x20}};
  for (const auto& c : cases) EXPECT_EQ(wksprecfmt(c.precision), c.format) << c.precision;
}

// One call and its whole effect: the cell it starts at, the column a newline returns to, the bytes
// it must add to the file, and the position it must leave behind. The table fills the members by
// position, so their order matters.
struct Case {
  const char* what;
  int16_t col, row, startcol;
  std::function<void(WKSFILE*, int16_t*, int16_t*, int16_t)> call;
  Bytes written;
  int16_t endcol, endrow;
};

class PrintfTest : public wkstest::WriterTest {};

TEST_F(PrintfTest, CellsPerConversion) {
  const std::string x300(300, 'x');
  // The cases run in order on one open worksheet. The value for %ld is picked to overflow: 70000 -
  // 65536 = 4464.
  const Case cases[] = {
      {"%-s with a caret: a centred label", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) {
         WKSPRINTF(w, c, r, s, "%-s", "^Title");
       },
       lab(0, 0, "^Title"), 1, 0},
      {"%s: a right-aligned label", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "%s", "abc"); },
       hex("0F 00 0A 00 FF 00 00 00 00 22 61 62 63 00"), 1, 0},
      {"%-s without a prefix: left-aligned", 4, 2, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "%-s", "abc"); },
       lab(4, 2, "'abc"), 5, 2},
      {"%s of 300 characters: 240 stored", 0, 0, 0,
       [&](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) {
         // The limit counts the prefix: one quote and WKS_LABELMAX - 1 = 239 characters of the
         // text make the 240 stored.
         WKSPRINTF(w, c, r, s, "%s", x300.c_str());
       },
       lab(0, 0, "\"" + x300.substr(0, WKS_LABELMAX - 1)), 1, 0},
      {"%-s of 300 letters: apostrophe and 239", 0, 0, 0,
       [&](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) {
         WKSPRINTF(w, c, r, s, "%-s", x300.c_str());
       },
       lab(0, 0, "'" + x300.substr(0, WKS_LABELMAX - 1)), 1, 0},
      {"%s of a null pointer: an empty text", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) {
         // The cast gives the variable argument the pointer type that %s takes. The label then
         // holds its prefix and nothing else.
         WKSPRINTF(w, c, r, s, "%s", static_cast<const char*>(nullptr));
       },
       lab(0, 0, "\""), 1, 0},
      {"two %d, a newline, a third", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) {
         // The newline sets the column back to 0 and moves to row 1, so 3 lands at (0, 1) and the
         // position ends at (1, 1).
         WKSPRINTF(w, c, r, s, "%d%d\n%d", 1, 2, 3);
       },
       intc(0, 0, 1) + intc(1, 0, 2) + intc(0, 1, 3), 1, 1},
      {"a newline alone goes to the start column",
       3,
       0,
       2,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "\n"); },
       {},
       2,
       1},
      {"%ld keeps the low 16 bits", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "%ld", 70000L); },
       intc(0, 0, 4464), 1, 0},
      {"%hd", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "%hd", -1); },
       intc(0, 0, -1), 1, 0},
      {"%f precisions", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) {
         // The 16 is out of range and is stored like no precision at all; the 10 is a width and
         // leaves no trace in the cell.
         WKSPRINTF(w, c, r, s, "%.2f%f%.16f%10.3f%.000000002f", 1.5, 2.0, 3.0, 4.0, 5.0);
       },
       num(0x82, 0, 0, 1.5) + num(0xFF, 1, 0, 2.0) + num(0xFF, 2, 0, 3.0) + num(0x83, 3, 0, 4.0) +
           num(0x80, 4, 0, 5.0),
       5, 0},
      {"%c", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "%c", 'Y'); },
       lab(0, 0, "\"Y"), 1, 0},
      {"each conversion takes its own argument", 1, 3, 1,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) {
         // The start column is 1 here, so the newline returns to 1 and not to 0, and the last
         // label leaves the column at 2.
         WKSPRINTF(w, c, r, s, "%s%d%.1f\n%c", "a", 2, 2.5, 'z');
       },
       lab(1, 3, "\"a") + intc(2, 3, 2) + num(0x81, 3, 3, 2.5) + lab(1, 4, "\"z"), 2, 4},
      {"%x stops the call; the column stays", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "%x%d", 5, 6); },
       lab(0, 0, "'x: UNRECOGNIZED TYPE"), 0, 0},
      {"cells before the unrecognised one stay", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) {
         // The label for %e ends the call without moving on from column 1; the newline and the
         // last %d are not reached, so the row stays 0.
         WKSPRINTF(w, c, r, s, "%d%e\n%d", 1, 2);
       },
       intc(0, 0, 1) + lab(1, 0, "'e: UNRECOGNIZED TYPE"), 1, 0},
      {"a trailing %- : the words alone", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "%d%-", 1); },
       intc(0, 0, 1) + lab(1, 0, "': UNRECOGNIZED TYPE"), 1, 0},
      {"literal text writes nothing", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "Total: %d", 7); },
       intc(0, 0, 7), 1, 0},
      {"%%d takes the integer", 0, 0, 0,
       [](WKSFILE* w, int16_t* c, int16_t* r, int16_t s) { WKSPRINTF(w, c, r, s, "%%d", 7); },
       intc(0, 0, 7), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases have already written to the same worksheet, so only the bytes past this size
    // belong to the current one.
    const std::size_t before = wkstest::sofar(wk_).size();
    // The call moves the position through pointers, so it works on copies and the table stays
    // constant.
    int16_t col = c.col, row = c.row;
    c.call(&wk_, &col, &row, c.startcol);
    const Bytes all = wkstest::sofar(wk_);
    EXPECT_EQ(Bytes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.written);
    EXPECT_EQ(col, c.endcol);
    EXPECT_EQ(row, c.endrow);
  }
  // Not even an unrecognised conversion prints a line: its label in the cell is the only sign of
  // it.
  EXPECT_EQ(pc::test::take_stderr(), "");
}

TEST_F(PrintfTest, ReturnsZeroWhenCellsFail) {
  int16_t col = 0, row = 0;
  // This device opens normally but refuses each write with ENOSPC, which makes the cells fail
  // without a full disk.
  const int full = pc::dos_open("/dev/full", pc::kOpenWrite);
  ASSERT_GE(full, 0);
  // Keeps the worksheet's own descriptor, which is put back at the end so that the handle no
  // longer refers to the closed device.
  const int16_t file = wk_.fd;
  wk_.fd = static_cast<int16_t>(full);
  EXPECT_EQ(WKSPRINTF(&wk_, &col, &row, 0, "%d%d", 1, 2), 0);
  EXPECT_EQ(col, 2);  // the second conversion went on after the first failed
  // An integer record is 4 bytes of header, 5 of format and position and 2 of value, hence 11. The
  // line is expected twice, once for each failed cell.
  const std::string line = std::string("*** WKSWREC requested 11 bytes; wrote -1 bytes: ") +
                           std::strerror(ENOSPC) + "\n";
  EXPECT_EQ(pc::test::take_stderr(), line + line);
  pc::dos_close(full);
  wk_.fd = file;
}

}  // namespace
