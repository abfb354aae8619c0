// Cell address text and status messages: column letters, row numbers, the
// range limits and their lines, and wkser's table.
#include <cstring>
#include <string>

#include "pc/pc.h"
#include "wkstest.h"

namespace {

class AddressTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::test::reset(); }
};

TEST_F(AddressTest, ColumnLetters) {
  const struct {
    int16_t col;
    const char* text;  // what is appended; empty when refused
    const char* err;
  } cases[] = {
      {0, "A", ""},
      {25, "Z", ""},
      {26, "AA", ""},
      {51, "AZ", ""},
      {52, "BA", ""},
      {130, "EA", ""},
      {234, "IA", ""},
      {255, "IV", ""},
      {256, "", "*** WKSACOL: Column (256) out of range"},
      {-1, "", "*** WKSACOL: Column (-1) out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.col);
    char text[16] = "x";
    EXPECT_EQ(WKSACOL(text, c.col), *c.err ? -1 : 0);
    EXPECT_EQ(std::string(text), std::string("x") + c.text);
    EXPECT_EQ(pc::test::take_stderr(), c.err);
  }
}

TEST_F(AddressTest, RowNumbers) {
  const struct {
    int16_t row;
    const char* text;
    const char* err;
  } cases[] = {
      {0, "1", ""},
      {14, "15", ""},
      {4096, "4097", ""},
      {4097, "", "*** WKSAROW: Row (4097) out of range"},
      {-1, "", "*** WKSAROW: Row (-1) out of range"},
      {INT16_MIN, "", "*** WKSAROW: Row (-32768) out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    char text[16] = "x";
    EXPECT_EQ(WKSAROW(text, c.row), *c.err ? -1 : 0);
    EXPECT_EQ(std::string(text), std::string("x") + c.text);
    EXPECT_EQ(pc::test::take_stderr(), c.err);
  }
}

TEST_F(AddressTest, ColumnThenRowMakeTheAddress) {
  char text[16] = "";
  ASSERT_EQ(WKSACOL(text, 27), 0);
  ASSERT_EQ(WKSAROW(text, 14), 0);
  EXPECT_STREQ(text, "AB15");
  char range[32] = "@SUM(";
  ASSERT_EQ(WKSACOL(range, 255), 0);
  ASSERT_EQ(WKSAROW(range, 4096), 0);
  EXPECT_STREQ(range, "@SUM(IV4097");
}

TEST(StatusTest, MessagesByCode) {
  const struct {
    int16_t code;
    const char* message;
  } cases[] = {
      {0, "wkser: invalid error value"},
      {19, "wkser: invalid error value"},
      {-1, "wkser: invalid error value"},
      {INT16_MIN, "wkser: invalid error value"},
      {1, "Duplicate range name"},
      {7, "Invalid range name"},
      {13, "Output buffer exhausted"},
      {14, "Syntax error"},
      {18, "No room in decode output buffer"},
  };
  for (const auto& c : cases) EXPECT_STREQ(wkser(c.code), c.message) << c.code;
}

}  // namespace
