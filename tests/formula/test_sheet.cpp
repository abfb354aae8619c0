// tests/formula/test_sheet.cpp: the sheet's facts that both libraries read
// (wks/formula/sheet.h): column letters both ways, the address word and its
// inverse, the printable codes, little-endian words and doubles.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wks/formula/sheet.h"
#include "wks/wks.h"

namespace {

// The column of a text of one or two letters, as the readers take it.
int column_named(const std::string& letters) {
  const int first = wks::letter_index(letters[0]);
  const int second = letters.size() > 1 ? wks::letter_index(letters[1]) : -1;
  return first < 0 || (letters.size() > 1 && second < 0) ? -1 : wks::column_of(first, second);
}

TEST(SheetFacts, ColumnLettersReadBackAsTheirColumn) {
  const struct {
    int col;
    const char* letters;
  } kCases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {233, "HZ"}, {255, "IV"}};
  for (const auto& c : kCases) {
    EXPECT_STREQ(wks::column_letters(c.col).text, c.letters) << c.col;
    EXPECT_EQ(column_named(c.letters), c.col) << c.letters;
  }
  for (int col = 0; col <= wks::kLastCol; ++col) {
    const std::string upper = wks::column_letters(col).text;
    std::string lower = upper;
    for (char& ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
    EXPECT_EQ(column_named(upper), col) << upper;
    EXPECT_EQ(column_named(lower), col) << lower;
    EXPECT_EQ(upper, wkscolnames[col]);  // the public table spells them alike
  }
  for (const char* beyond : {"IW", "JA", "ZZ", "@", "[", "`", "{", "A1"}) {
    EXPECT_EQ(column_named(beyond), -1) << beyond;
  }
}

TEST(SheetFacts, AddressWordsPointBackAtTheirIndex) {
  const struct {
    std::int16_t target;
    std::int16_t base;
    std::uint16_t word;
  } kCases[] = {
      {5, 5, 0x8000},    {6, 5, 0x8001},    {4, 5, 0xBFFF},   {3, 5, 0xBFFE},
      {8191, 0, 0x9FFF}, {0, 8191, 0xA001}, {255, 0, 0x80FF}, {0, 255, 0xBF01},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(wks::relative_word(c.target, c.base), c.word) << c.target << " from " << c.base;
    EXPECT_EQ(wks::word_index(c.word, c.base), c.target) << std::hex << c.word;
    // Bit 14 is not looked at: a writer that kept the 16-bit sign there
    // means the same offset.
    EXPECT_EQ(wks::word_index(static_cast<std::uint16_t>(c.word | 0x4000), c.base), c.target);
  }
  // Every row from the first, the middle and the last row, and back.
  for (const int base : {0, 1, 4096, 8191}) {
    for (int row = 0; row <= wks::kLastRow; ++row) {
      const std::uint16_t word =
          wks::relative_word(static_cast<std::int16_t>(row), static_cast<std::int16_t>(base));
      ASSERT_EQ(wks::word_index(word, base), row) << base;
    }
  }
  // An absolute word is its index, wherever the formula stands.
  EXPECT_EQ(wks::word_index(0x1FFF, 300), 8191);
  EXPECT_EQ(wks::word_index(0, 300), 0);
}

TEST(SheetFacts, PrintableCodesAreBlankToTilde) {
  for (unsigned c = 0; c <= 0xFF; ++c) {
    EXPECT_EQ(wks::printable(c), c >= ' ' && c <= '~') << c;
  }
}

TEST(SheetFacts, WordsAndDoublesAreLittleEndian) {
  std::uint8_t bytes[10] = {0xFE, 0xFF, 0x34, 0x12};
  EXPECT_EQ(wks::get16(bytes), -2);
  EXPECT_EQ(wks::getu16(bytes), 0xFFFE);
  EXPECT_EQ(wks::get16(bytes + 2), 0x1234);
  wks::put16(bytes, -32768);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x80);
  wks::put16(bytes + 1, 0x0A0B);  // at need not be aligned
  EXPECT_EQ(bytes[1], 0x0B);
  EXPECT_EQ(bytes[2], 0x0A);

  const std::uint8_t one_and_a_half[] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  EXPECT_EQ(wks::getdouble(one_and_a_half), 1.5);
  wks::putdouble(bytes + 1, 1.5);
  for (std::size_t i = 0; i < wks::kDoubleSize; ++i) EXPECT_EQ(bytes[1 + i], one_and_a_half[i]);
  EXPECT_EQ(wks::getdouble(bytes + 1), 1.5);
}

}  // namespace
