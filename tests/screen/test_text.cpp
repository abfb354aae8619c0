// Messages in the text modes 0-3 and 7: control characters, scrolling,
// form feed, page addresses, the message length limit, and the retrace wait
// of the 80-column colour modes.
#include <algorithm>
#include <string>
#include <string_view>

#include "tests/screen/fixture.h"

namespace {

using pc::test::Event;

constexpr std::uint8_t kMarkAttr = 0x4F;  // white on red: never one of the call's attributes

int columns_of(std::uint8_t mode) {
  return mode <= 1 ? 40 : 80;
}

// A page takes more room than its cells: 40 columns need 2000 bytes of 2048, 80 columns 4000 of
// 4096. Page 1 of mode 1 thus starts at byte 2048, page 1 of mode 3 at 4096.
std::uint8_t* page_base(std::uint8_t mode, std::uint8_t page) {
  if (mode == 7) return pc::monomem() + page * 4096;
  return pc::colormem() + page * (columns_of(mode) == 40 ? 2048 : 4096);
}

// Fills the active page with row letters: every cell of row r holds 'a' + r
// in kMarkAttr, so that scrolled rows, blanks and untouched cells show.
void mark_rows(std::uint8_t mode, std::uint8_t page) {
  std::uint8_t* base = page_base(mode, page);
  const int w = columns_of(mode);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < w; ++c) {
      // A cell is its character byte followed by its attribute byte. The rows run from 'a' to 'y',
      // so after one scroll row 0 shows 'b' and row 23 shows 'y'.
      base[(r * w + c) * 2] = static_cast<std::uint8_t>('a' + r);
      base[(r * w + c) * 2 + 1] = kMarkAttr;
    }
  }
}

// A fresh machine in `mode` with marked rows and the cursor at row, col.
void start(std::uint8_t mode, int row, int col) {
  // Only page 0 is marked and given a cursor, so cases built on this expect page 0 to be the
  // active one.
  pc::test::reset();
  pc::test::set_mode(mode);
  mark_rows(mode, 0);
  pc::test::set_cursor(0, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col));
}

struct Cell {
  int row, col;
  char ch;
  std::uint8_t attr;
};

// A place on the screen.
struct Pos {
  int row, col;
};

// A text written with the cursor at `at`: where the cursor ends, and the
// cells to look at then.
struct MoveCase {
  const char* what;
  std::uint8_t mode;
  Pos at;
  const char* text;
  Pos end;
  std::vector<Cell> cells = {};
};

class TextMode : public ScreenTest {};

// Each case starts from marked rows, so a cell that shows its own row's letter in kMarkAttr was
// left alone, and a letter from the row below shows that one scroll took place.
TEST_F(TextMode, ControlCharactersScrollingAndTheCursor) {
  // Line feed keeps the column; on row 24 it scrolls instead of moving down. So ab from 24,10 ends
  // up in row 23, with the old 'y' beside it and a blank row 24 in the call's attribute. A tab
  // goes to the next multiple of 8 and leaves the cells it passes alone: 5 goes to 8, and 72 goes
  // to 80, which is column 0 of the next row. Backspace steps back one cell and blanks it,
  // crossing from 3,0 to 2,79, but stops at 0,0.
  const MoveCase cases[] = {
      {.what = "letters, CR, LF at the last row scroll",
       .mode = 3,
       .at = {24, 10},
       .text = "ab\r\n",
       .end = {24, 0},
       .cells = {{23, 10, 'a', 0x1E},
                 {23, 11, 'b', 0x1E},
                 {23, 0, 'y', kMarkAttr},
                 {0, 0, 'b', kMarkAttr},
                 {24, 0, ' ', 0x1E},
                 {24, 79, ' ', 0x1E}}},
      {.what = "LF alone at the last row",
       .mode = 3,
       .at = {24, 30},
       .text = "\n",
       .end = {24, 30},
       .cells = {{0, 0, 'b', kMarkAttr}, {23, 30, 'y', kMarkAttr}, {24, 30, ' ', 0x1E}}},
      {.what = "LF alone at the last row, monochrome",
       .mode = 7,
       .at = {24, 30},
       .text = "\n",
       .end = {24, 30},
       .cells = {{0, 0, 'b', kMarkAttr}, {23, 30, 'y', kMarkAttr}, {24, 30, ' ', 0x07}}},
      {.what = "LF above the last row",
       .mode = 3,
       .at = {10, 30},
       .text = "\n",
       .end = {11, 30},
       .cells = {{0, 0, 'a', kMarkAttr}}},
      {.what = "CR",
       .mode = 3,
       .at = {5, 5},
       .text = "abc\r",
       .end = {5, 0},
       .cells = {{5, 5, 'a', 0x1E}, {5, 7, 'c', 0x1E}, {5, 4, 'f', kMarkAttr}}},
      {.what = "past the last column",
       .mode = 3,
       .at = {5, 79},
       .text = "xy",
       .end = {6, 1},
       .cells = {{5, 79, 'x', 0x1E}, {6, 0, 'y', 0x1E}}},
      {.what = "past the last cell",
       .mode = 3,
       .at = {24, 79},
       .text = "Z",
       .end = {24, 0},
       .cells = {{23, 79, 'Z', 0x1E}, {22, 79, 'x', kMarkAttr}, {24, 0, ' ', 0x1E}}},
      {.what = "tab from column 0",
       .mode = 3,
       .at = {10, 0},
       .text = "\t",
       .end = {10, 8},
       .cells = {{10, 0, 'k', kMarkAttr}}},
      {.what = "tab from column 8", .mode = 3, .at = {10, 8}, .text = "\t", .end = {10, 16}},
      {.what = "tab from column 5", .mode = 3, .at = {10, 5}, .text = "\t", .end = {10, 8}},
      {.what = "tab from column 72",
       .mode = 3,
       .at = {10, 72},
       .text = "\t",
       .end = {11, 0},
       .cells = {{10, 72, 'k', kMarkAttr}}},
      {.what = "tab from column 79", .mode = 3, .at = {10, 79}, .text = "\t", .end = {11, 0}},
      {.what = "tab from column 75 of the last row",
       .mode = 3,
       .at = {24, 75},
       .text = "\t",
       .end = {24, 0},
       .cells = {{0, 0, 'b', kMarkAttr}, {24, 0, ' ', 0x1E}}},
      {.what = "tab in 40 columns", .mode = 1, .at = {10, 17}, .text = "\t", .end = {10, 24}},
      {.what = "tab from column 32 of 40", .mode = 1, .at = {10, 32}, .text = "\t", .end = {11, 0}},
      {.what = "tab from column 39 of 40", .mode = 1, .at = {10, 39}, .text = "\t", .end = {11, 0}},
      {.what = "tab from column 36 of the last row of 40",
       .mode = 1,
       .at = {24, 36},
       .text = "\t",
       .end = {24, 0},
       .cells = {{0, 0, 'b', kMarkAttr}, {24, 39, ' ', 0x1E}}},
      {.what = "backspace at 0,0 does nothing",
       .mode = 3,
       .at = {0, 0},
       .text = "\b",
       .end = {0, 0},
       .cells = {{0, 0, 'a', kMarkAttr}}},
      {.what = "backspace at row 3 column 0",
       .mode = 3,
       .at = {3, 0},
       .text = "\b",
       .end = {2, 79},
       .cells = {{2, 79, ' ', 0x1E}, {2, 78, 'c', kMarkAttr}, {3, 0, 'd', kMarkAttr}}},
      {.what = "backspace within a row",
       .mode = 3,
       .at = {3, 5},
       .text = "\b",
       .end = {3, 4},
       .cells = {{3, 4, ' ', 0x1E}, {3, 5, 'd', kMarkAttr}}},
      {.what = "backspace, 40 columns",
       .mode = 0,
       .at = {3, 0},
       .text = "\b",
       .end = {2, 39},
       .cells = {{2, 39, ' ', 0x07}}},
      {.what = "backspace, grey mode 2",
       .mode = 2,
       .at = {3, 0},
       .text = "\b",
       .end = {2, 79},
       .cells = {{2, 79, ' ', 0x07}}},
      {.what = "backspace, monochrome",
       .mode = 7,
       .at = {3, 0},
       .text = "\b",
       .end = {2, 79},
       .cells = {{2, 79, ' ', 0x07}}},
      {.what = "bell is shown as its glyph",
       .mode = 3,
       .at = {5, 5},
       .text = "\a",
       .end = {5, 6},
       .cells = {{5, 5, '\a', 0x1E}}},
      {.what = "other control codes and codes 128-255 are shown",
       .mode = 3,
       .at = {5, 5},
       .text = "\x01\x1b\x80\xff",
       .end = {5, 9},
       .cells = {{5, 5, '\x01', 0x1E},
                 {5, 6, '\x1b', 0x1E},
                 {5, 7, '\x80', 0x1E},
                 {5, 8, '\xff', 0x1E}}},
      {.what = "driver's attribute in mode 0",
       .mode = 0,
       .at = {1, 1},
       .text = "z",
       .end = {1, 2},
       .cells = {{1, 1, 'z', 0x07}}},
      {.what = "driver's attribute in mode 1",
       .mode = 1,
       .at = {1, 1},
       .text = "z",
       .end = {1, 2},
       .cells = {{1, 1, 'z', 0x1E}}},
  };
  for (const MoveCase& t : cases) {
    SCOPED_TRACE(t.what);
    start(t.mode, t.at.row, t.at.col);
    EXPECT_EQ(scrputs(t.text), 0);
    EXPECT_EQ(cursor(0), std::make_pair(t.end.row, t.end.col));
    const auto rows = pc::test::screen_rows();
    for (const Cell& c : t.cells) {
      EXPECT_EQ(rows[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.col)], c.ch)
          << "at " << c.row << "," << c.col;
      EXPECT_EQ(pc::test::attr_at(c.row, c.col), c.attr) << "at " << c.row << "," << c.col;
    }
  }
}

TEST_F(TextMode, FormFeedBlanksTheScreenInTheCallsAttribute) {
  // The colour attribute shows in modes 1 and 3; the grey modes 0 and 2 and monochrome mode 7
  // blank with 0x07.
  const struct {
    std::uint8_t mode;
    std::uint8_t attr;
  } cases[] = {{.mode = 3, .attr = 0x1E},
               {.mode = 2, .attr = 0x07},
               {.mode = 1, .attr = 0x1E},
               {.mode = 0, .attr = 0x07},
               {.mode = 7, .attr = 0x07}};
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{t.mode});
    // The cursor starts in the middle so that Hi at 0,0 proves the form feed took it home.
    start(t.mode, 12, 7);
    EXPECT_EQ(scrputs("\fHi"), 0);
    EXPECT_EQ(cursor(0), std::make_pair(0, 2));
    const auto rows = pc::test::screen_rows();
    const int w = columns_of(t.mode);
    for (int r = 0; r < 25; ++r) {
      const std::string want = r == 0 ? "Hi" + std::string(static_cast<std::size_t>(w - 2), ' ')
                                      : std::string(static_cast<std::size_t>(w), ' ');
      EXPECT_EQ(rows[static_cast<std::size_t>(r)], want) << "row " << r;
      for (int c = 0; c < w; ++c) ASSERT_EQ(pc::test::attr_at(r, c), t.attr) << r << "," << c;
    }
  }
}

// Each page starts at page x page size of its adapter's memory, and a call
// writes only inside the active page and moves only that page's cursor.
TEST_F(TextMode, WritesOnlyTheActivePage) {
  const struct {
    std::uint8_t mode, page;
    bool mono;
    std::size_t start;
  } cases[] = {
      {.mode = 1, .page = 1, .mono = false, .start = 2048},
      {.mode = 3, .page = 1, .mono = false, .start = 4096},
      {.mode = 0, .page = 7, .mono = false, .start = 7 * 2048},
      {.mode = 2, .page = 7, .mono = false, .start = 7 * 4096},
      {.mode = 7, .page = 0, .mono = true, .start = 0},
      {.mode = 7, .page = 3, .mono = true, .start = 3 * 4096},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{t.mode} << " page " << int{t.page});
    pc::test::reset();
    std::uint8_t* mem = t.mono ? pc::monomem() : pc::colormem();
    // Every byte gets a value that no write here produces, before the mode and page are set; the
    // last check needs set_mode and set_page to leave the memory alone.
    std::fill(mem, mem + pc::kColorMemSize, std::uint8_t{0xEE});
    pc::test::set_mode(t.mode);
    pc::test::set_page(t.page);
    pc::test::set_cursor(t.page, 2, 3);
    // This counts the cells alone, 4000 bytes in 80 columns, so the 96 spare bytes up to the next
    // page must keep their 0xEE as well.
    const std::size_t size = static_cast<std::size_t>(columns_of(t.mode)) * 2 * 25;
    // Taken from the module's own table, so that this test judges where the writes land and not
    // which colour they have.
    const std::uint8_t attr = scrattr[t.mode][t.page];

    EXPECT_EQ(scrputs("Q"), 0);
    // In mode 3, page 1, cell 2,3 is at 4096 + (2 * 80 + 3) * 2 = 4422.
    const std::size_t at = t.start + static_cast<std::size_t>(2 * columns_of(t.mode) + 3) * 2;
    EXPECT_EQ(mem[at], 'Q');
    EXPECT_EQ(mem[at + 1], attr);
    EXPECT_EQ(cursor(t.page), std::make_pair(2, 4));
    // Page 0's cursor was not set by this case and must still be at 24,0. When page 0 is itself
    // the active page its cursor has moved, so the check does not apply.
    if (t.page != 0) {
      EXPECT_EQ(cursor(0), std::make_pair(24, 0));
    }

    EXPECT_EQ(scrputs("\f"), 0);
    for (std::size_t i = 0; i < pc::kColorMemSize; ++i) {
      const bool inside = i >= t.start && i < t.start + size;
      // Each page starts at an even offset, so even bytes are characters and odd ones attributes
      // in every page.
      const std::uint8_t want = !inside ? 0xEE : i % 2 == 0 ? ' ' : attr;
      ASSERT_EQ(mem[i], want) << "byte " << i;
    }
  }
}

// The module assumes 25 rows: a cursor beyond them, or beyond the last
// column, is taken to the screen's last row or column.
TEST_F(TextMode, CursorOutsideTheScreenStaysInsideThePage) {
  pc::test::set_page(7);
  // Taken as it is, cell 40,100 would lie 6600 bytes into the page, beyond its 4096. Taken to
  // 24,79, the Z fills the last cell, which scrolls the screen at once: the letter ends in row 23
  // and the cursor at 24,0.
  pc::test::set_cursor(7, 40, 100);
  EXPECT_EQ(scrputs("Z"), 0);
  EXPECT_EQ(cursor(7), std::make_pair(24, 0));
  EXPECT_EQ(pc::test::screen_rows()[23][79], 'Z');
}

TEST_F(TextMode, ModesAboveSevenShowNothing) {
  // 8 is the first mode refused and 255 the largest a mode byte can hold.
  const std::uint8_t modes[] = {8, 13, 19, 255};
  for (std::uint8_t mode : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << int{mode});
    pc::test::reset();
    pc::test::set_mode(mode);
    pc::test::set_cursor(0, 5, 5);
    const auto colour = snapshot(pc::colormem());
    const auto mono = snapshot(pc::monomem());
    // Refusal is 0xFFFF from scrputs but -1 from scrprintf, and the control characters in the text
    // must not move the cursor or scroll either.
    EXPECT_EQ(scrputs("hello\f\n\b"), 0xFFFF);
    EXPECT_EQ(scrprintf("%s", "hello"), -1);
    EXPECT_EQ(snapshot(pc::colormem()), colour);
    EXPECT_EQ(snapshot(pc::monomem()), mono);
    EXPECT_EQ(cursor(0), std::make_pair(5, 5));
    // An empty text is no failure even here, since there was nothing to show.
    EXPECT_EQ(scrputs(""), 0);
  }
}

class Scrprintf : public ScreenTest {};

TEST_F(Scrprintf, FormatsTheMessage) {
  pc::test::set_cursor(0, 4, 0);
  // %5.2f pads 3.14 to five places, which with the blank before it makes two blanks. The 14
  // characters leave the cursor at 4,14.
  EXPECT_EQ(scrprintf("%d-%s|%c %5.2f%%", 42, "ab", 'z', 3.14159), 0);
  EXPECT_EQ(pc::test::screen_rows()[4].substr(0, 16), "42-ab|z  3.14%  ");
  EXPECT_EQ(cursor(0), std::make_pair(4, 14));
  EXPECT_EQ(pc::test::heap_live(), 0);
}

// A message of exactly scrbufsize characters is shown; one more and nothing
// is shown, and nothing is written past the heap buffer.
TEST_F(Scrprintf, ShowsMessagesUpToTheBufferSize) {
  const struct {
    std::uint16_t bufsize;
    std::size_t length;
    bool shown;
  } cases[] = {{.bufsize = 10, .length = 10, .shown = true},
               {.bufsize = 10, .length = 11, .shown = false},
               {.bufsize = 10, .length = 400, .shown = false},
               {.bufsize = 2048, .length = 2048, .shown = true},
               {.bufsize = 2048, .length = 2049, .shown = false},
               {.bufsize = 0, .length = 0, .shown = true},
               {.bufsize = 0, .length = 1, .shown = false}};
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.length << " characters in " << t.bufsize);
    pc::test::reset();
    pc::test::set_cursor(0, 0, 0);
    scrbufsize = t.bufsize;
    std::string text;
    // The digits repeat every ten characters, so a lost or shifted character shows up in the
    // comparison with the screen.
    for (std::size_t i = 0; i < t.length; ++i) text += static_cast<char>('0' + i % 10);
    const auto before = snapshot(pc::colormem());

    EXPECT_EQ(scrprintf("%s", text.c_str()), t.shown ? 0 : -1);
    // The message buffer must be freed whether the message was shown or refused.
    EXPECT_EQ(pc::test::heap_live(), 0);
    if (!t.shown) {
      EXPECT_EQ(snapshot(pc::colormem()), before);
      EXPECT_EQ(cursor(0), std::make_pair(0, 0));
    } else if (t.length == 2048) {
      // 2000 cells fill the screen; the rest scrolls it once.
      EXPECT_EQ(pc::test::screen_rows()[24].substr(0, 48), text.substr(2000, 48));
      EXPECT_EQ(cursor(0), std::make_pair(24, 48));
    } else {
      EXPECT_EQ(pc::test::screen_rows()[0].substr(0, t.length), text);
      EXPECT_EQ(cursor(0), std::make_pair(0, static_cast<int>(t.length)));
    }
  }
}

TEST_F(Scrprintf, NoMemoryShowsNothing) {
  pc::test::set_cursor(0, 3, 3);
  const auto before = snapshot(pc::colormem());
  // The first allocation from now on fails, which is the one for the message buffer.
  pc::test::heap_fail_at(1);
  EXPECT_EQ(scrprintf("hello %d", 1), -1);
  EXPECT_EQ(snapshot(pc::colormem()), before);
  EXPECT_EQ(cursor(0), std::make_pair(3, 3));
  EXPECT_EQ(scrprintf("hello %d", 2), 0);  // the next allocation succeeds again
  EXPECT_EQ(pc::test::screen_rows()[3].substr(3, 7), "hello 2");
  EXPECT_EQ(pc::test::heap_live(), 0);
}

// scrinit builds the table from the settings; the writers use it as it was
// built, so a changed setting takes effect with the next scrinit.
TEST_F(Scrprintf, AttributeTableFollowsTheSettings) {
  // Modes 1, 3 and 5 take scrcolor as it is and mode 7 takes scrmono. In these cases the even
  // modes keep scrcolor when both its halves are 0 or 7, as in 0x70, 0x77 and 0x00; 0x1E and 0x71
  // have another colour in them, so those modes get 0x07.
  const struct {
    std::uint8_t color, mono;
    std::uint8_t want[8];
  } cases[] = {
      {.color = 0x1E, .mono = 0x07, .want = {0x07, 0x1E, 0x07, 0x1E, 0x07, 0x1E, 0x07, 0x07}},
      {.color = 0x70, .mono = 0x0F, .want = {0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x0F}},
      {.color = 0x77, .mono = 0x70, .want = {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x70}},
      {.color = 0x00, .mono = 0x01, .want = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {.color = 0x71, .mono = 0x07, .want = {0x07, 0x71, 0x07, 0x71, 0x07, 0x71, 0x07, 0x07}},
  };
  for (const auto& t : cases) {
    scrcolor = t.color;
    scrmono = t.mono;
    scrinit();
    for (int mode = 0; mode < 8; ++mode) {
      for (int page = 0; page < 8; ++page) {
        EXPECT_EQ(scrattr[mode][page], t.want[mode])
            << "scrcolor " << int{t.color} << " mode " << mode << " page " << page;
      }
    }
  }
  scrcolor = 0x47;  // not yet in the table
  pc::test::set_cursor(0, 0, 0);
  scrputs("a");
  // The table still holds 0x71 from the last case above, so adding a case after it changes this
  // expected value.
  EXPECT_EQ(pc::test::attr_at(0, 0), 0x71);
  scrinit();
  scrputs("b");
  EXPECT_EQ(pc::test::attr_at(0, 1), 0x47);
}

class Retrace : public ScreenTest {};

// Builds the whole log of one cell: interrupts masked, the status reads in order, the character,
// the attribute at the next address, interrupts unmasked. The reads come before the first write
// and none falls between the two writes, so one wait covers both bytes.
std::vector<Event> expected_cell(const std::vector<std::uint8_t>& reads, std::uint32_t at,
                                 std::uint8_t ch, std::uint8_t attr) {
  std::vector<Event> e{{Event::kMask, 0, 0}};
  for (std::uint8_t v : reads) e.push_back({Event::kRead, pc::kCrtStatusPort, v});
  e.push_back({Event::kWrite, at, ch});
  e.push_back({Event::kWrite, at + 1, attr});
  e.push_back({Event::kUnmask, 0, 0});
  return e;
}

// Bit 3 (vertical retrace) allows the write at once; otherwise the writer
// waits out a horizontal retrace in progress (bit 0), taking a vertical one
// when it shows, and then waits for bit 0 to come on again.
TEST_F(Retrace, WaitsForTheStatusRegister) {
  // Each script value answers one read of the status port. In 01 09 00 the second value has bit 3
  // on during the first wait, so the write follows and the 00 stays unread. In 00 08 01 the first
  // value already ends the first wait; in the second one 08 no longer counts and 01 ends it. In 01
  // 00 08 09 the last value ends the second wait by its bit 0, not its bit 3.
  const struct {
    const char* what;
    std::vector<std::uint8_t> script;
    std::size_t reads;  // how many of the script's values are read
  } cases[] = {
      {.what = "vertical retrace", .script = {0x08}, .reads = 1},
      {.what = "vertical retrace with display off", .script = {0x09}, .reads = 1},
      {.what = "vertical retrace while horizontal ends", .script = {0x01, 0x09, 0x00}, .reads = 2},
      {.what = "horizontal retrace ends, next begins",
       .script = {0x01, 0x01, 0x00, 0x00, 0x01},
       .reads = 5},
      {.what = "display on, then horizontal retrace", .script = {0x00, 0x00, 0x01}, .reads = 3},
      {.what = "only bit 0 ends the second wait", .script = {0x00, 0x08, 0x01}, .reads = 3},
      {.what = "display off, on, then off again", .script = {0x01, 0x00, 0x08, 0x09}, .reads = 4},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    pc::test::reset();
    pc::test::set_cursor(0, 1, 2);
    pc::test::crt_script(t.script);
    // Logging starts after the setup, so the log holds the call's events alone.
    pc::test::log_events(true);
    EXPECT_EQ(scrputs("Q"), 0);
    const std::vector<std::uint8_t> reads(t.script.begin(),
                                          t.script.begin() + static_cast<long>(t.reads));
    const auto got = pc::test::take_events();
    const auto want = expected_cell(reads, (1 * 80 + 2) * 2, 'Q', 0x1E);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].kind, want[i].kind) << "event " << i;
      EXPECT_EQ(got[i].offset, want[i].offset) << "event " << i;
      EXPECT_EQ(got[i].value, want[i].value) << "event " << i;
    }
  }
}

// In modes 2 and 3 every cell written waits on its own, with interrupts
// masked around it: characters, blanks of a backspace and of a form feed,
// and every cell a scroll copies or blanks. The other text modes never wait.
TEST_F(Retrace, EveryCellWaitsInTheEightyColumnColourModes) {
  const struct {
    const char* what;
    std::uint8_t mode;
    Pos at;
    const char* text;
    // One wait per cell, not per byte. A form feed blanks 80 * 25 = 2000 cells; the letter in the
    // last cell costs 1, then 24 * 80 = 1920 copied and 80 blanked cells, 2001 in all. Carriage
    // return, tab and a line feed above the last row write no cell.
    int waits;
  } cases[] = {
      {.what = "two letters", .mode = 3, .at = {5, 5}, .text = "ab", .waits = 2},
      {.what = "backspace", .mode = 3, .at = {3, 0}, .text = "\b", .waits = 1},
      {.what = "moves only", .mode = 3, .at = {5, 5}, .text = "\r\t\n", .waits = 0},
      {.what = "form feed", .mode = 2, .at = {0, 0}, .text = "\f", .waits = 2000},
      {.what = "letter and scroll",
       .mode = 3,
       .at = {24, 79},
       .text = "x",
       .waits = 1 + 24 * 80 + 80},
      {.what = "40 columns", .mode = 1, .at = {24, 39}, .text = "\fab\b", .waits = 0},
      {.what = "monochrome", .mode = 7, .at = {24, 79}, .text = "x\b", .waits = 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    start(t.mode, t.at.row, t.at.col);
    pc::test::log_events(true);
    scrputs(t.text);
    int masks = 0;
    int writes = 0;
    bool masked = false;
    bool read_in_bracket = false;
    // The log is replayed as a small state machine: masks may not nest, a read is allowed only
    // while masked, and in the waiting modes a write needs a mask with a read since it.
    for (const Event& e : pc::test::take_events()) {
      switch (e.kind) {
        case Event::kMask:
          ASSERT_FALSE(masked);
          masked = true;
          // Cleared at each mask, so a read made for one cell cannot stand in for the next.
          read_in_bracket = false;
          ++masks;
          break;
        case Event::kRead:
          ASSERT_TRUE(masked);
          read_in_bracket = true;
          break;
        case Event::kWrite:
          ++writes;
          // Modes that never wait write with no mask; for them the zero count of masks, with reads
          // barred outside one, shows that the port was not read.
          if (t.waits > 0) {
            ASSERT_TRUE(masked && read_in_bracket) << "write at " << e.offset;
          }
          break;
        case Event::kUnmask:
          ASSERT_TRUE(masked);
          masked = false;
          break;
      }
    }
    EXPECT_FALSE(masked);
    EXPECT_EQ(masks, t.waits);
    // Only the text of bare moves writes nothing. string_view makes this a comparison of
    // characters; two const char* would compare addresses.
    EXPECT_EQ(writes > 0, std::string_view(t.text) != "\r\t\n");
  }
}

}  // namespace
