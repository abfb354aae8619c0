// tests/formula/test_decode.cpp: WKSDECODE, encoded formula bytes against
// their text, the buffer's boundary, and codes cut short by their length word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "wks/formula/formula.h"

namespace {

// Runs WKSDECODE over hand-built formula bytes and compares status and text with written-out
// results. The table test and the two loop tests all go through decode(), which sets up exact-size
// input and a guarded output buffer, makes the call and checks for stray writes before handing
// back an Outcome. The table pins single encodings and cut codes, the loops cover opcodes without
// a name and each possible buffer size. The null-pointer test calls WKSDECODE directly, since
// decode() always passes real blocks.
constexpr char kCanary = '\x5A';
constexpr std::size_t kGuard = 16;
// Longer than any text expected with it, so a failure status in such a row cannot come from a full
// buffer.
constexpr std::int16_t kRoomy = 512;

struct Outcome {
  std::int16_t status;
  std::string text;  // status 0: the text before the NUL; 18: the first size places
};

// Decodes bytes held in a block of exactly their size (a sanitizer build
// reports any read past them) into a buffer of size places followed by a
// guard that must stay untouched.
Outcome decode(const std::vector<std::uint8_t>& bytes, std::int16_t size) {
  auto formula = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), formula.get());
  // A negative size must become 0 before the cast, or -5 would turn into a huge size_t and the
  // allocation below would fail.
  const std::size_t places = size > 0 ? static_cast<std::size_t>(size) : 0;
  // The guard also keeps the block non-empty when places is 0, so the call gets a real pointer and
  // a single written byte shows up in the check below.
  std::vector<char> buffer(places + kGuard, kCanary);
  Outcome got{WKSDECODE(formula.get(), buffer.data(), size), {}};
  std::size_t used = places;
  if (got.status == WKS_OK) {
    // The search for the NUL stops at places, so a missing terminator is reported rather than
    // looked for in the guard.
    used = 0;
    while (used < places && buffer[used] != '\0') ++used;
    EXPECT_LT(used, places) << "no closing NUL";
    got.text.assign(buffer.data(), used);
    // Counting the NUL as used moves the check below to the byte after it: for an 11-character
    // text in 512 places, everything from index 12 on must still be the canary.
    ++used;  // the NUL
  } else {
    // There is no NUL to look for on failure, so all places are taken. If the decoder stopped
    // short of filling them, leftover canaries would make the text differ from the expected start.
    got.text.assign(buffer.data(), places);
  }
  for (std::size_t i = used; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kCanary) << "written past the text, at " << i;
  }
  return got;
}

// One row of the table. The bytes start with the length word, low byte first, which does not count
// itself: 0x08, 0x00 announces the 8 code bytes that follow. Rows on cut codes make that word, or
// the bytes after it, too short on purpose.
struct Case {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::int16_t size;
  std::int16_t status;
  std::string text;  // the whole text; for status 18, its first size characters are expected
};

// The worked example's text has 30 characters with its newline, so size 31 succeeds, 30 lacks only
// the NUL, and 11 ends just after "int<". In the cut rows the marker replaces the whole item, so a
// function missing its count byte is not named, while one with a fixed count is named first and
// the marker follows. The status is still WKS_OK there. The backslash in "?\?(" keeps the compiler
// from reading a trigraph, which would turn those three characters into "[".
const Case kCases[] = {
    {"worked example",
     {0x08, 0x00, 0x05, 0x01, 0x00, 0x05, 0x02, 0x00, 0x09, 0x03},
     31,
     WKS_OK,
     "len=8: int<1> int<2> plus EOF\n"},
    {"worked example, NUL without room",
     {0x08, 0x00, 0x05, 0x01, 0x00, 0x05, 0x02, 0x00, 0x09, 0x03},
     30,
     WKSE_DECODE,
     "len=8: int<1> int<2> plus EOF\n"},
    {"worked example, full inside an operand",
     {0x08, 0x00, 0x05, 0x01, 0x00, 0x05, 0x02, 0x00, 0x09, 0x03},
     11,
     WKSE_DECODE,
     "len=8: int<1> int<2> plus EOF\n"},
    {"size 0 writes nothing", {0x01, 0x00, 0x03}, 0, WKSE_DECODE, ""},
    {"negative size writes nothing", {0x01, 0x00, 0x03}, -5, WKSE_DECODE, ""},
    {"end opcode alone", {0x01, 0x00, 0x03}, kRoomy, WKS_OK, "len=1: EOF\n"},
    {"length word in signed decimal", {0xFF, 0xFF, 0x03}, kRoomy, WKS_OK, "len=-1: EOF\n"},
    {"cell words",
     {0x06, 0x00, 0x01, 0x05, 0x00, 0x02, 0x80, 0x03},
     kRoomy,
     WKS_OK,
     "len=6: cell<5/0x0005,-32766/0x8002> EOF\n"},
    {"cell words, every hex digit",
     {0x06, 0x00, 0x01, 0xFF, 0xFF, 0xCD, 0xAB, 0x03},
     kRoomy,
     WKS_OK,
     "len=6: cell<-1/0xFFFF,-21555/0xABCD> EOF\n"},
    {"real 1.0",
     {0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, 0x03},
     kRoomy,
     WKS_OK,
     "len=10: real<000000000000F03F> EOF\n"},
    {"real, stored order and capitals",
     {0x0A, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x03},
     kRoomy,
     WKS_OK,
     "len=10: real<0123456789ABCDEF> EOF\n"},
    {"range and count byte: @SUM(A2.A15) from row 17",
     {0x0C, 0x00, 0x02, 0x00, 0x80, 0xF1, 0xBF, 0x00, 0x80, 0xFE, 0xBF, 0x50, 0x01, 0x03},
     kRoomy,
     WKS_OK,
     "len=12: range<-32768,-16399..-32768,-16386> @SUM/0x01 EOF\n"},
    {"string, then the code after its NUL",
     {0x09, 0x00, 0x06, 0x41, 0x42, 0x00, 0x05, 0x07, 0x00, 0x18, 0x03},
     kRoomy,
     WKS_OK,
     "len=9: string<AB> int<7> concat EOF\n"},
    {"string bytes written as they are",
     {0x06, 0x00, 0x06, 0xC8, 0x00, 0x06, 0x00, 0x03},
     kRoomy,
     WKS_OK,
     "len=6: string<\xC8> string<> EOF\n"},
    {"int extremes",
     {0x07, 0x00, 0x05, 0xFF, 0x7F, 0x05, 0x00, 0x80, 0x03},
     kRoomy,
     WKS_OK,
     "len=7: int<32767> int<-32768> EOF\n"},
    {"@DATE(87,6,11)",
     {0x0B, 0x00, 0x05, 0x57, 0x00, 0x05, 0x06, 0x00, 0x05, 0x0B, 0x00, 0x36, 0x03},
     kRoomy,
     WKS_OK,
     "len=11: int<87> int<6> int<11> @DATE EOF\n"},
    {"count byte", {0x03, 0x00, 0x50, 0x03, 0x03}, kRoomy, WKS_OK, "len=3: @SUM/0x03 EOF\n"},
    {"count byte, every digit",
     {0x05, 0x00, 0x30, 0xFE, 0x51, 0x00, 0x03},
     kRoomy,
     WKS_OK,
     "len=5: @CHOOSE/0xFE @AVG/0x00 EOF\n"},
    {"fixed count reads no count byte",
     {0x03, 0x00, 0x21, 0x03, 0x03},
     kRoomy,
     WKS_OK,
     "len=3: @ABS EOF\n"},
    {"shared opcodes decode as the first row",
     {0x03, 0x00, 0x72, 0x37, 0x03},
     kRoomy,
     WKS_OK,
     "len=3: @APP @NOW EOF\n"},
    {"opcode 7", {0x02, 0x00, 0x07, 0x03}, kRoomy, WKS_OK, "len=2: ?\?(0x07) EOF\n"},
    {"operators",
     {0x13, 0x00, 0x04, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
      0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x03},
     kRoomy,
     WKS_OK,
     "len=19: paren uminus plus minus star div exp eq ne le ge lt gt and or not uplus concat "
     "EOF\n"},
    {"code after the end opcode is not read",
     {0x04, 0x00, 0x03, 0x09, 0x07, 0x50},
     kRoomy,
     WKS_OK,
     "len=4: EOF\n"},

    // The length word bounds the walk: what the bytes would say past it is
    // never read.
    {"no end opcode",
     {0x03, 0x00, 0x05, 0x01, 0x00},
     kRoomy,
     WKS_OK,
     "len=3: int<1> ?\?(truncated) EOF\n"},
    {"no code at all", {0x00, 0x00}, kRoomy, WKS_OK, "len=0: ?\?(truncated) EOF\n"},
    {"int cut by the end", {0x02, 0x00, 0x05, 0x01}, kRoomy, WKS_OK, "len=2: ?\?(truncated) EOF\n"},
    {"cell cut inside its row word",
     {0x04, 0x00, 0x01, 0x05, 0x00, 0x02},
     kRoomy,
     WKS_OK,
     "len=4: ?\?(truncated) EOF\n"},
    {"range cut",
     {0x08, 0x00, 0x02, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00},
     kRoomy,
     WKS_OK,
     "len=8: ?\?(truncated) EOF\n"},
    {"real cut",
     {0x06, 0x00, 0x09, 0x00, 0x00, 0x00, 0xF0, 0x3F},
     kRoomy,
     WKS_OK,
     "len=6: plus ?\?(truncated) EOF\n"},
    {"string without its NUL",
     {0x03, 0x00, 0x06, 0x41, 0x42},
     kRoomy,
     WKS_OK,
     "len=3: ?\?(truncated) EOF\n"},
    {"string whose NUL lies past the length word",
     {0x03, 0x00, 0x06, 0x41, 0x42, 0x00, 0x03},
     kRoomy,
     WKS_OK,
     "len=3: ?\?(truncated) EOF\n"},
    {"operand bytes past the length word",
     {0x02, 0x00, 0x05, 0x01, 0x00, 0x03},
     kRoomy,
     WKS_OK,
     "len=2: ?\?(truncated) EOF\n"},
    {"count byte cut", {0x01, 0x00, 0x50}, kRoomy, WKS_OK, "len=1: ?\?(truncated) EOF\n"},
    {"fixed-count function at the end",
     {0x01, 0x00, 0x21},
     kRoomy,
     WKS_OK,
     "len=1: @ABS ?\?(truncated) EOF\n"},
    {"buffer full inside the marker",
     {0x01, 0x00, 0x09},
     15,
     WKSE_DECODE,
     "len=1: plus ?\?(truncated) EOF\n"},
};

TEST(Decode, BytesAgainstText) {
  for (const Case& c : kCases) {
    // Also labels failures raised inside decode(), which does not know the row's name.
    SCOPED_TRACE(c.what);
    const Outcome got = decode(c.bytes, c.size);
    EXPECT_EQ(got.status, c.status);
    if (c.status == WKS_OK) {
      EXPECT_EQ(got.text, c.text);
    } else {
      // Guards the row itself: with a text shorter than size, substr below would quietly give
      // fewer characters than the buffer holds. The max keeps a negative size from becoming a huge
      // unsigned number.
      ASSERT_GE(c.text.size(), static_cast<std::size_t>(std::max<int>(c.size, 0)));
      EXPECT_EQ(got.text, c.text.substr(0, got.text.size()));
    }
  }
}

TEST(Decode, OpcodesWithoutANameReadNoOperand) {
  std::vector<unsigned> nameless;
  // The opcodes between the last operator, 24, and the functions. Opcode 7 has no name either, but
  // has its own row in the table.
  for (unsigned op = 25; op <= 30; ++op) nameless.push_back(op);
  for (unsigned op = 122; op <= 255; ++op) nameless.push_back(op);
  // The counter is wider than a byte because a uint8_t would wrap at 255 and the loop would not
  // end, hence the cast in the list below. If the decoder took a count byte here, it would swallow
  // the 0x05 and read 0x2A as an opcode instead of printing int<42>.
  for (unsigned op : nameless) {
    // The int after the opcode must come out whole: nothing was read for it.
    const std::vector<std::uint8_t> bytes = {0x05, 0x00, static_cast<std::uint8_t>(op), 0x05, 0x2A,
                                             0x00, 0x03};
    char want[64];
    std::snprintf(want, sizeof want, "len=5: ?\?(0x%02X) int<42> EOF\n", op);
    const Outcome got = decode(bytes, kRoomy);
    EXPECT_EQ(got.status, WKS_OK) << op;
    EXPECT_EQ(got.text, want);
  }
}

TEST(Decode, EverySizeUpToTheTextHoldsItsStart) {
  // @SUM(A2.A15) then a string: every way the buffer can run out.
  const std::vector<std::uint8_t> bytes = {0x0F, 0x00, 0x02, 0x00, 0x80, 0xF1, 0xBF, 0x00, 0x80,
                                           0xFE, 0xBF, 0x50, 0x01, 0x06, 0x58, 0x00, 0x03};
  const std::string full = "len=15: range<-32768,-16399..-32768,-16386> @SUM/0x01 string<X> EOF\n";
  // The upper bound is inclusive: the text has 68 characters, and at size 68 all of them fit but
  // the NUL does not, so that is still a failure. Size 69, tried after the loop, is the first to
  // succeed.
  for (std::int16_t size = 0; size <= static_cast<std::int16_t>(full.size()); ++size) {
    SCOPED_TRACE(size);
    const Outcome got = decode(bytes, size);
    EXPECT_EQ(got.status, WKSE_DECODE);
    EXPECT_EQ(got.text, full.substr(0, static_cast<std::size_t>(size)));
  }
  const Outcome got = decode(bytes, static_cast<std::int16_t>(full.size() + 1));
  EXPECT_EQ(got.status, WKS_OK);
  EXPECT_EQ(got.text, full);
}

TEST(Decode, MissingPointersAreRefused) {
  const std::uint8_t bytes[] = {0x01, 0x00, 0x03};
  char buffer[8] = "AAAAAAA";
  EXPECT_EQ(WKSDECODE(nullptr, buffer, sizeof buffer), WKSE_DECODE);
  // The buffer was full of known characters, so this shows that the refusal comes before anything
  // is written, even a NUL.
  EXPECT_STREQ(buffer, "AAAAAAA");
  // The text "len=1: EOF" with its newline and NUL needs 12 places, so with 100 offered only the
  // null pointer can cause the refusal.
  EXPECT_EQ(WKSDECODE(bytes, nullptr, 100), WKSE_DECODE);
}

}  // namespace
