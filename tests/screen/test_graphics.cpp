// Messages in the CGA graphics modes 4, 5 and 6: opaque glyph cells in the
// attribute's colours, form feed, wrapping, tabs, backspace and scrolling on
// the interleaved graphics memory.
#include <algorithm>
#include <array>
#include <string>

#include "tests/screen/fixture.h"

namespace {

constexpr std::size_t kBank1 = 0x2000;
constexpr std::size_t kBankUsed = 8000;
constexpr std::uint8_t kPrefill = 0xAA;  // colour 2 in modes 4 and 5; alternate pixels in 6

int columns_of(int mode) {
  return mode == 6 ? 80 : 40;
}
int bits_of(int mode) {
  return mode == 6 ? 1 : 2;
}

// Byte offset of scan line y (0-199), byte x of that line.
std::size_t line_byte(int y, int x) {
  return (y & 1 ? kBank1 : 0) + static_cast<std::size_t>(y >> 1) * 80 + static_cast<std::size_t>(x);
}

// The colour (modes 4, 5) or the lit bit (mode 6) of pixel x, y.
int pixel(int mode, int x, int y) {
  const int per_byte = 8 / bits_of(mode);
  const std::uint8_t b = pc::colormem()[line_byte(y, x / per_byte)];
  const int shift = 8 - bits_of(mode) * (x % per_byte + 1);
  return (b >> shift) & (mode == 6 ? 1 : 3);
}

// Checks that the cell at row, col shows `glyph` as fg on bg pixels.
void expect_cell(int mode, int row, int col, const std::uint8_t* glyph, int fg, int bg) {
  for (int line = 0; line < 8; ++line) {
    for (int i = 0; i < 8; ++i) {
      const bool lit = (glyph[line] >> (7 - i)) & 1;
      ASSERT_EQ(pixel(mode, col * 8 + i, row * 8 + line), lit ? fg : bg)
          << "cell " << row << "," << col << " line " << line << " pixel " << i;
    }
  }
}

const std::uint8_t* rom_glyph(unsigned char ch) {
  return pc::romfont() + ch * 8;
}

// Everything outside the cells listed is still kPrefill.
void expect_untouched_except(int mode, std::initializer_list<std::pair<int, int>> cells) {
  const int cellbytes = mode == 6 ? 1 : 2;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool listed = std::any_of(cells.begin(), cells.end(), [&](auto rc) {
        return rc.first == y / 8 && rc.second == x / cellbytes;
      });
      if (listed) continue;
      ASSERT_EQ(pc::colormem()[line_byte(y, x)], kPrefill) << "line " << y << " byte " << x;
    }
  }
}

class Graphics : public ScreenTest {
 protected:
  void start(std::uint8_t mode, int row, int col) {
    pc::test::reset();
    pc::test::set_mode(mode);
    std::fill(pc::colormem(), pc::colormem() + pc::kColorMemSize, kPrefill);
    pc::test::set_cursor(0, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col));
  }
};

// The driver's settings give mode 4 colour 3 on 0, mode 5 colour 2 on 1; a
// cell is drawn opaque, so even a space covers what was there.
TEST_F(Graphics, GlyphsAreDrawnOpaqueInTheAttributesColours) {
  // clang-format off
  const std::array<std::uint8_t, 8> box{0x00, 0x7C, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00};
  // clang-format on
  const struct {
    std::uint8_t mode;
    unsigned char ch;
    const std::uint8_t* glyph;
    int fg, bg;
  } cases[] = {
      {4, ' ', rom_glyph(' '), 3, 0}, {4, 'A', rom_glyph('A'), 3, 0},
      {5, ' ', rom_glyph(' '), 2, 1}, {5, 'A', rom_glyph('A'), 2, 1},
      {6, 'A', rom_glyph('A'), 1, 0}, {6, '\a', rom_glyph('\a'), 1, 0},
      {4, 0x80, box.data(), 3, 0},    {6, 0xC1, box.data(), 1, 0},
      {5, 0xFF, box.data(), 2, 1},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{t.mode} << " code " << int{t.ch});
    start(t.mode, 3, 5);
    const char text[] = {static_cast<char>(t.ch), '\0'};
    EXPECT_EQ(scrputs(text), 0);
    expect_cell(t.mode, 3, 5, t.glyph, t.fg, t.bg);
    expect_untouched_except(t.mode, {{3, 5}});
    EXPECT_EQ(cursor(0), std::make_pair(3, 6));
  }
}

TEST_F(Graphics, FormFeedFillsBothBanksWithTheBackground) {
  const struct { std::uint8_t mode, fill; } cases[] = {{4, 0x00}, {5, 0x55}, {6, 0x00}};
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{t.mode});
    start(t.mode, 10, 10);
    EXPECT_EQ(scrputs("\f"), 0);
    EXPECT_EQ(cursor(0), std::make_pair(0, 0));
    const std::uint8_t* mem = pc::colormem();
    for (std::size_t i = 0; i < 2 * kBank1; ++i) {
      const bool used = i < kBankUsed || (i >= kBank1 && i < kBank1 + kBankUsed);
      ASSERT_EQ(mem[i], used ? t.fill : kPrefill) << "byte " << i;
    }
  }
}

TEST_F(Graphics, EightyLettersAndOneWrapInModeSix) {
  start(6, 0, 0);
  std::string line;
  for (int i = 0; i < 80; ++i) line += static_cast<char>('A' + i % 26);
  EXPECT_EQ(scrputs((line + "z").c_str()), 0);
  expect_cell(6, 0, 0, rom_glyph('A'), 1, 0);
  expect_cell(6, 0, 79, rom_glyph(static_cast<unsigned char>(line[79])), 1, 0);
  expect_cell(6, 1, 0, rom_glyph('z'), 1, 0);
  EXPECT_EQ(cursor(0), std::make_pair(1, 1));
}

// Tabs, carriage return and line feed move the position and draw nothing.
TEST_F(Graphics, MovesDrawNothing) {
  const struct {
    std::uint8_t mode;
    int row, col;
    const char* text;
    int endrow, endcol;
  } cases[] = {
      {6, 2, 0, "\t", 2, 8},   {6, 2, 8, "\t", 2, 16}, {6, 2, 3, "\t", 2, 8},
      {6, 2, 72, "\t", 3, 0},  {6, 2, 79, "\t", 3, 0}, {4, 2, 0, "\t", 2, 8},
      {4, 2, 31, "\t", 2, 32}, {4, 2, 32, "\t", 3, 0}, {4, 2, 39, "\t", 3, 0},
      {5, 2, 35, "\t", 3, 0},  {5, 7, 20, "\r", 7, 0}, {6, 7, 20, "\r\n\n", 9, 0},
      {4, 23, 9, "\n", 24, 9},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{t.mode} << " at " << t.row << "," << t.col);
    start(t.mode, t.row, t.col);
    EXPECT_EQ(scrputs(t.text), 0);
    EXPECT_EQ(cursor(0), std::make_pair(t.endrow, t.endcol));
    expect_untouched_except(t.mode, {});
  }
}

// A backspace clears the cell before the position to the background, from
// column 0 the last cell of the row above; at 0,0 it does nothing.
TEST_F(Graphics, BackspaceClearsTheCellBefore) {
  const struct {
    std::uint8_t mode;
    int row, col;
    int endrow, endcol;
    int bg;
  } cases[] = {
      {4, 5, 0, 4, 39, 0}, {5, 5, 0, 4, 39, 1}, {6, 5, 0, 4, 79, 0},
      {6, 5, 3, 5, 2, 0},  {5, 5, 3, 5, 2, 1},
  };
  const std::uint8_t blank[8] = {};
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{t.mode} << " at " << t.row << "," << t.col);
    start(t.mode, t.row, t.col);
    EXPECT_EQ(scrputs("\b"), 0);
    EXPECT_EQ(cursor(0), std::make_pair(t.endrow, t.endcol));
    expect_cell(t.mode, t.endrow, t.endcol, blank, -1, t.bg);
    expect_untouched_except(t.mode, {{t.endrow, t.endcol}});
  }
  start(4, 0, 0);
  EXPECT_EQ(scrputs("\b"), 0);
  EXPECT_EQ(cursor(0), std::make_pair(0, 0));
  expect_untouched_except(4, {});
}

// Running off the last row moves the picture up by eight scan lines in both
// banks and blanks the last row in the background.
TEST_F(Graphics, ScrollMovesThePictureUpEightScanLines) {
  const struct {
    std::uint8_t mode;
    int col;
    const char* text;
    int endcol;
    bool letters;  // "xy": x at the last column, y wrapped to column 0
    int fg, bg;
  } cases[] = {
      {4, 39, "xy", 1, true, 3, 0},   {5, 39, "xy", 1, true, 2, 1},  {6, 79, "xy", 1, true, 1, 0},
      {6, 30, "\n", 30, false, 1, 0}, {5, 36, "\t", 0, false, 2, 1},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{t.mode} << " text " << t.text);
    start(t.mode, 24, t.col);
    // Every scan line y holds its own number, so each line shows where it went.
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 80; ++x) pc::colormem()[line_byte(y, x)] = static_cast<std::uint8_t>(y);
    }
    EXPECT_EQ(scrputs(t.text), 0);
    EXPECT_EQ(cursor(0), std::make_pair(24, t.endcol));
    const int cellbytes = t.mode == 6 ? 1 : 2;
    for (int y = 0; y < 192; ++y) {
      for (int x = 0; x < 80; ++x) {
        if (t.letters && y >= 184 && x / cellbytes == t.col) continue;  // the x, scrolled up
        ASSERT_EQ(pc::colormem()[line_byte(y, x)], y + 8) << "line " << y << " byte " << x;
      }
    }
    const std::uint8_t blank[8] = {};
    for (int c = 0; c < columns_of(t.mode); ++c) {
      const std::uint8_t* want = t.letters && c == 0 ? rom_glyph('y') : blank;
      expect_cell(t.mode, 24, c, want, t.fg, t.bg);
    }
    if (t.letters) expect_cell(t.mode, 23, t.col, rom_glyph('x'), t.fg, t.bg);
    // The bytes between the banks' 8000 and the next bank stay as they were.
    EXPECT_EQ(pc::colormem()[kBankUsed], kPrefill);
    EXPECT_EQ(pc::colormem()[kBank1 + kBankUsed], kPrefill);
  }
}

// A cursor beyond the 25 rows or the last column is taken to the screen's
// edge, so nothing is drawn outside the banks.
TEST_F(Graphics, CursorOutsideTheScreenStaysInsideTheBanks) {
  start(6, 30, 90);
  EXPECT_EQ(scrputs("A"), 0);
  EXPECT_EQ(cursor(0), std::make_pair(24, 0));
  expect_cell(6, 23, 79, rom_glyph('A'), 1, 0);
}

}  // namespace
