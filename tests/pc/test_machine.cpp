// The emulated machine: start state, page addresses, the BIOS teletype in
// text and graphics modes, the CRT status script and event log, the heap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/testctl.h"

namespace {

using pc::test::Event;

struct Cursor {
  int row, col;
  bool operator==(const Cursor&) const = default;
};

Cursor cursor_of(std::uint8_t page = 0) {
  std::uint8_t r = 0, c = 0;
  pc::bios_getcursor(page, &r, &c);
  return {r, c};
}

void type(std::string_view text) {
  for (char ch : text) pc::bios_teletype(static_cast<std::uint8_t>(ch));
}

TEST(Bios, StartsInModeThreeWithTheCursorOnTheBottomRow) {
  pc::test::reset();
  const pc::VideoState v = pc::bios_getmode();
  EXPECT_EQ(v.mode, 3);
  EXPECT_EQ(v.columns, 80);
  EXPECT_EQ(v.page, 0);
  for (std::uint8_t p = 0; p < 8; ++p) EXPECT_EQ(cursor_of(p), (Cursor{24, 0}));
  EXPECT_EQ(pc::test::screen_rows(), std::vector<std::string>(25, std::string(80, ' ')));
  EXPECT_EQ(pc::test::attr_at(0, 0), 0x07);
}

TEST(Bios, ReportsColumnsByMode) {
  pc::test::reset();
  const std::vector<std::pair<int, int>> cases = {{0, 40}, {1, 40}, {2, 80}, {3, 80},   {4, 40},
                                                  {5, 40}, {6, 80}, {7, 80}, {0x13, 40}};
  for (auto [mode, columns] : cases) {
    pc::test::set_mode(static_cast<std::uint8_t>(mode));
    EXPECT_EQ(pc::bios_getmode().columns, columns) << "mode " << mode;
  }
}

// The teletype writes where the page lies in its adapter's memory.
TEST(Bios, TeletypeWritesAtThePageAddressOfEachTextMode) {
  struct Case {
    int mode, page;
    bool mono;
    std::size_t offset;  // of row 1, column 2
  };
  const std::vector<Case> cases = {
      {0, 3, false, 3 * 2048 + (40 + 2) * 2}, {1, 7, false, 7 * 2048 + (40 + 2) * 2},
      {2, 1, false, 4096 + (80 + 2) * 2},     {3, 7, false, 7 * 4096 + (80 + 2) * 2},
      {7, 2, true, 2 * 4096 + (80 + 2) * 2},
  };
  for (const Case& c : cases) {
    pc::test::reset();
    pc::test::set_mode(static_cast<std::uint8_t>(c.mode));
    pc::test::set_page(static_cast<std::uint8_t>(c.page));
    pc::test::set_cursor(static_cast<std::uint8_t>(c.page), 1, 2);
    pc::bios_teletype('Q');
    const std::uint8_t* mem = c.mono ? pc::monomem() : pc::colormem();
    EXPECT_EQ(mem[c.offset], 'Q') << "mode " << c.mode;
    EXPECT_EQ(cursor_of(static_cast<std::uint8_t>(c.page)), (Cursor{1, 3})) << "mode " << c.mode;
    EXPECT_EQ(cursor_of(0), c.page == 0 ? (Cursor{1, 3}) : (Cursor{24, 0}));
  }
}

TEST(Bios, TeletypeActsOnControlsAndScrollsAtTheBottom) {
  struct Case {
    const char* name;
    int mode;
    Cursor start;
    std::string text;
    Cursor end;
    int row;  // where `text`'s letters are found afterwards, -1 for none
    int col;
    std::string letters;
  };
  const std::vector<Case> cases = {
      {"letters", 3, {24, 10}, "ab", {24, 12}, 24, 10, "ab"},
      {"CR LF scrolls", 3, {24, 10}, "ab\r\n", {24, 0}, 23, 10, "ab"},
      {"LF keeps the column", 3, {24, 30}, "\n", {24, 30}, -1, 0, ""},
      {"LF in mode 7", 7, {24, 30}, "x\n", {24, 31}, 23, 30, "x"},
      {"backspace at column 0", 3, {0, 0}, "\b", {0, 0}, -1, 0, ""},
      {"backspace erases nothing", 3, {5, 5}, "abc\b\b", {5, 6}, 5, 5, "abc"},
      {"bell", 3, {5, 5}, "\a", {5, 5}, -1, 0, ""},
      {"wrap in 80 columns", 3, {3, 79}, "xy", {4, 1}, 3, 79, "x"},
      {"wrap in 40 columns", 1, {3, 39}, "xy", {4, 1}, 4, 0, "y"},
      {"wrap at the bottom scrolls", 3, {24, 79}, "xy", {24, 1}, 23, 79, "x"},
  };
  for (const Case& c : cases) {
    pc::test::reset();
    pc::test::set_mode(static_cast<std::uint8_t>(c.mode));
    pc::test::set_cursor(0, static_cast<std::uint8_t>(c.start.row),
                         static_cast<std::uint8_t>(c.start.col));
    type(c.text);
    EXPECT_EQ(cursor_of(), c.end) << c.name;
    if (c.row >= 0) {
      const auto rows = pc::test::screen_rows();
      EXPECT_EQ(rows[static_cast<std::size_t>(c.row)].substr(static_cast<std::size_t>(c.col),
                                                             c.letters.size()),
                c.letters)
          << c.name;
    }
  }
}

// The teletype keeps each cell's attribute and blanks the scrolled-in row in
// the attribute under the cursor.
TEST(Bios, TeletypeKeepsAttributesAndFillsInTheCursorsAttribute) {
  pc::test::reset();
  std::uint8_t* mem = pc::colormem();
  const std::size_t bottom = 24 * 160;
  for (std::size_t i = 0; i < 160; i += 2) mem[bottom + i + 1] = 0x1E;
  mem[bottom + 3 * 2 + 1] = 0x4F;
  pc::test::set_cursor(0, 24, 2);
  type("ab\n");  // a at column 2, b at column 3 (attribute 4Fh), line feed at column 4
  EXPECT_EQ(pc::test::attr_at(23, 2), 0x1E);
  EXPECT_EQ(pc::test::attr_at(23, 3), 0x4F);
  EXPECT_EQ(pc::test::screen_rows()[23].substr(2, 2), "ab");
  EXPECT_EQ(pc::test::screen_rows()[24], std::string(80, ' '));
  for (int c = 0; c < 80; ++c) EXPECT_EQ(pc::test::attr_at(24, c), 0x1E) << c;
}

// CGA graphics: the glyph from the ROM font, opaque, in colour 3 (modes 4
// and 5) or as the font byte (mode 6); codes above 127 draw the hollow box,
// as scrputs does.
TEST(Bios, TeletypeDrawsGlyphsInGraphicsModes) {
  // Row 2's eight scan lines: the even ones in the bank at 0, the odd ones in
  // the bank at 2000h, 80 bytes from one pair of scan lines to the next.
  constexpr std::size_t kRow2[8] = {0x0280, 0x2280, 0x02D0, 0x22D0, 0x0320, 0x2320, 0x0370, 0x2370};
  const struct {
    std::uint8_t code;
    std::uint8_t font[8];   // mode 6: one bit a pixel, as the ROM holds the glyph
    std::uint16_t wide[8];  // modes 4 and 5: two bits a pixel, colour 3
  } glyphs[] = {
      {.code = 'A',
       .font = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00},
       .wide = {0x0F00, 0x3FC0, 0xF0F0, 0xF0F0, 0xFFF0, 0xF0F0, 0xF0F0, 0x0000}},
      {.code = 0x7F,
       .font = {0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0xFE, 0x00},
       .wide = {0x0300, 0x0FC0, 0x3CF0, 0xF03C, 0xF03C, 0xF03C, 0xFFFC, 0x0000}},
      {.code = 200,
       .font = {0x00, 0x7C, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00},
       .wide = {0x0000, 0x3FF0, 0x3030, 0x3030, 0x3030, 0x3030, 0x3FF0, 0x0000}},
  };
  for (const auto& g : glyphs) {
    for (int mode : {4, 6}) {
      pc::test::reset();
      pc::test::set_mode(static_cast<std::uint8_t>(mode));
      std::memset(pc::colormem(), 0xAA, pc::kColorMemSize);
      pc::test::set_cursor(0, 2, 5);
      pc::bios_teletype(g.code);
      EXPECT_EQ(cursor_of(), (Cursor{2, 6}));
      for (int line = 0; line < 8; ++line) {
        const std::uint8_t* mem = pc::colormem() + kRow2[line];
        if (mode == 6) {  // column 5 is byte 5
          EXPECT_EQ(mem[5], g.font[line]) << "code " << int{g.code} << " line " << line;
          EXPECT_EQ(mem[6], 0xAA);  // the next cell is untouched
        } else {                    // column 5 is bytes 10 and 11
          EXPECT_EQ((mem[10] << 8) | mem[11], g.wide[line])
              << "code " << int{g.code} << " line " << line;
          EXPECT_EQ(mem[12], 0xAA);
        }
      }
    }
  }
}

TEST(Bios, TeletypeScrollsGraphicsByEightScanLines) {
  pc::test::reset();
  pc::test::set_mode(6);
  std::uint8_t* mem = pc::colormem();
  std::memset(mem, 0, pc::kColorMemSize);
  mem[320 * 24 + 7] = 0x5A;           // row 24, column 7, top scan line
  mem[0x2000 + 320 * 24 + 7] = 0xA5;  // its second scan line
  pc::test::set_cursor(0, 24, 79);
  type("\n");
  EXPECT_EQ(mem[320 * 23 + 7], 0x5A);
  EXPECT_EQ(mem[0x2000 + 320 * 23 + 7], 0xA5);
  EXPECT_EQ(mem[320 * 24 + 7], 0);
  EXPECT_EQ(mem[0x2000 + 320 * 24 + 7], 0);
  EXPECT_EQ(cursor_of(), (Cursor{24, 79}));
}

TEST(Bios, TeletypeShowsNothingAboveModeSeven) {
  pc::test::reset();
  pc::test::set_mode(0x12);
  pc::test::set_cursor(0, 3, 4);
  const std::vector<std::uint8_t> before(pc::colormem(), pc::colormem() + pc::kColorMemSize);
  type("ab\r\n");
  EXPECT_EQ(cursor_of(), (Cursor{3, 4}));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), pc::colormem()));
}

// The BIOS clock stands still on the test machine until a test sets it
// going; on its own (no test controls) it is the host's clock, which moves.
TEST(BiosClock, StandsStillUnlessSetGoing) {
  pc::test::reset();
  EXPECT_EQ(pc::bios_ticks(), 0u);
  EXPECT_EQ(pc::bios_ticks(), 0u);
  pc::test::set_ticks(0xFFFFFFFEu, 1);
  EXPECT_EQ(pc::bios_ticks(), 0xFFFFFFFEu);
  EXPECT_EQ(pc::bios_ticks(), 0xFFFFFFFFu);
  EXPECT_EQ(pc::bios_ticks(), 0u) << "the count wraps as a 32-bit number";
  pc::test::set_ticks(7, 0);
  EXPECT_EQ(pc::bios_ticks(), 7u);
  EXPECT_EQ(pc::bios_ticks(), 7u);
  pc::test::reset();
  EXPECT_EQ(pc::bios_ticks(), 0u);
}

TEST(CrtStatus, ReportsRetraceUnlessScripted) {
  pc::test::reset();
  EXPECT_EQ(pc::inportb(pc::kCrtStatusPort), pc::kCrtVRetrace | pc::kCrtDisplayOff);
  pc::test::crt_script({0x00, 0x01});
  EXPECT_EQ(pc::inportb(pc::kCrtStatusPort), 0x00);
  EXPECT_EQ(pc::inportb(pc::kCrtStatusPort), 0x01);
  EXPECT_EQ(pc::inportb(pc::kCrtStatusPort), pc::kCrtVRetrace | pc::kCrtDisplayOff);
}

bool same(const std::vector<Event>& a, const std::vector<Event>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].offset != b[i].offset || a[i].value != b[i].value) {
      return false;
    }
  }
  return true;
}

// The log shows the writes between the reads and masks in which they happen,
// in the memory of the mode in force.
TEST(CrtStatus, EventLogOrdersReadsMasksAndWrites) {
  for (bool mono : {false, true}) {
    pc::test::reset();
    if (mono) pc::test::set_mode(7);
    std::uint8_t* mem = mono ? pc::monomem() : pc::colormem();
    pc::test::crt_script({0x00, 0x01, 0x08});
    pc::test::log_events(true);
    pc::cli();
    pc::inportb(pc::kCrtStatusPort);
    pc::inportb(pc::kCrtStatusPort);
    mem[10] = 'x';
    mem[11] = 0x1E;
    pc::sti();
    pc::cli();
    pc::inportb(pc::kCrtStatusPort);
    mem[4000] = 'y';
    pc::sti();
    mem[12] = 'z';  // after the last event: seen when the log is taken
    const std::vector<Event> expected = {
        {Event::kMask, 0, 0},
        {Event::kRead, pc::kCrtStatusPort, 0x00},
        {Event::kRead, pc::kCrtStatusPort, 0x01},
        {Event::kWrite, 10, 'x'},
        {Event::kWrite, 11, 0x1E},
        {Event::kUnmask, 0, 0},
        {Event::kMask, 0, 0},
        {Event::kRead, pc::kCrtStatusPort, 0x08},
        {Event::kWrite, 4000, 'y'},
        {Event::kUnmask, 0, 0},
        {Event::kWrite, 12, 'z'},
    };
    EXPECT_TRUE(same(pc::test::take_events(), expected)) << (mono ? "mono" : "colour");
    pc::test::log_events(false);
    pc::cli();
    mem[14] = 'w';
    pc::sti();
    EXPECT_TRUE(pc::test::take_events().empty());
  }
}

TEST(Heap, FailsOnceAtTheChosenAllocation) {
  pc::test::reset();
  const int live = pc::test::heap_live();
  pc::test::heap_fail_at(2);
  void* a = pc::heap_alloc(16);
  void* b = pc::heap_alloc(16);
  void* c = pc::heap_alloc(0);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(pc::test::heap_live(), live + 2);
  pc::heap_free(a);
  pc::heap_free(nullptr);
  pc::heap_free(c);
  EXPECT_EQ(pc::test::heap_live(), live);
  pc::test::heap_fail_at(1);
  pc::test::heap_fail_at(0);  // switched off again
  void* d = pc::heap_alloc(8);
  EXPECT_NE(d, nullptr);
  pc::heap_free(d);
}

}  // namespace
