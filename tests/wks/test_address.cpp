// Cell address text and status messages: column letters, row numbers, the
// range limits and their lines, and wkser's table.
#include <cstring>
#include <string>

#include "pc/pc.h"
#include "wkstest.h"

namespace {

using AddressTest = tabsheet_test::MachineTest;

TEST_F(AddressTest, ColumnLettersAndRowNumbers) {
  const struct {
    int (*append)(char*, int16_t);
    int16_t index;
    const char* text;  // what is appended; nothing when refused
    const char* err;
  } cases[] = {
      {WKSACOL, 0, "A", ""},
      {WKSACOL, 25, "Z", ""},
      {WKSACOL, 26, "AA", ""},
      {WKSACOL, 51, "AZ", ""},
      {WKSACOL, 52, "BA", ""},
      {WKSACOL, 130, "EA", ""},
      {WKSACOL, 234, "IA", ""},
      {WKSACOL, 255, "IV", ""},
      {WKSACOL, 256, "", "*** WKSACOL: Column (256) out of range\n"},
      {WKSACOL, -1, "", "*** WKSACOL: Column (-1) out of range\n"},
      {WKSAROW, 0, "1", ""},
      {WKSAROW, 14, "15", ""},
      {WKSAROW, 4096, "4097", ""},
      {WKSAROW, 8191, "8192", ""},
      {WKSAROW, 8192, "", "*** WKSAROW: Row (8192) out of range\n"},
      {WKSAROW, -1, "", "*** WKSAROW: Row (-1) out of range\n"},
      {WKSAROW, INT16_MIN, "", "*** WKSAROW: Row (-32768) out of range\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.append == WKSACOL ? "column " : "row ") + std::to_string(c.index));
    char text[16] = "x";  // what the text held before stays in front
    // The expected result follows from the message column: a case with an error line must return
    // -1, one without must return 0.
    EXPECT_EQ(c.append(text, c.index), *c.err ? -1 : 0);
    EXPECT_EQ(std::string(text), std::string("x") + c.text);
    // Taking the text also empties it, so a line left by one case cannot satisfy the next.
    EXPECT_EQ(pc::test::take_stderr(), c.err);
  }
}

// Both routines append, so the column has to be added before the row. Index 27 is 1 * 26 + 1,
// giving AB, and row index 14 gives 15.
TEST_F(AddressTest, ColumnThenRowMakeTheAddress) {
  char text[16] = "";
  ASSERT_EQ(WKSACOL(text, 27), 0);
  ASSERT_EQ(WKSAROW(text, 14), 0);
  EXPECT_STREQ(text, "AB15");
  char range[32] = "@SUM(";
  ASSERT_EQ(WKSACOL(range, 255), 0);
  ASSERT_EQ(WKSAROW(range, 8191), 0);
  EXPECT_STREQ(range, "@SUM(IV8192");
}

// Valid codes run from 1 to 20; the values on either side and the most negative one share a single
// fallback text.
TEST(StatusTest, MessagesByCode) {
  const struct {
    int16_t code;
    const char* message;
  } cases[] = {
      {0, "wkser: invalid error value"},
      {21, "wkser: invalid error value"},
      {-1, "wkser: invalid error value"},
      {INT16_MIN, "wkser: invalid error value"},
      {1, "Duplicate range name"},
      {7, "Invalid range name"},
      {13, "Output buffer exhausted"},
      {14, "Syntax error"},
      {18, "No room in decode output buffer"},
      {19, "Encoded formula runs past the bytes given"},
      {20, "No formula text compiles to this code"},
  };
  for (const auto& c : cases) EXPECT_STREQ(wkser(c.code), c.message) << c.code;
}

}  // namespace
