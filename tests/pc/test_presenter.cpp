// The presenter on recorded frames. Frames are made by a small writer that
// acts as the screen module does (characters in one attribute, CR, LF with
// scrolling, form feed); the terminal output is replayed on a model terminal
// that keeps its scrollback, so the tests see what the user would see.
#include "pc/presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/pc/terminal_model.h"

namespace {

using pc_test::Terminal;

using pc::present::Cell;
using pc::present::Frame;
using pc::present::Moment;
using pc::present::Options;
using pc::present::Presenter;

// ---- The screen as the program writes it

struct Screen {
  Frame f;
  std::uint8_t attr = 0x1E;

  explicit Screen(int width = 80) { f.width = width; }

  void down() {
    if (f.row < 24) {
      ++f.row;
      return;
    }
    std::memmove(&f.at(0, 0), &f.at(1, 0), sizeof(Cell) * 80 * 24);
    for (int c = 0; c < f.width; ++c) f.at(24, c) = {' ', attr};
  }
  Screen& put(std::string_view text) {
    for (char ch : text) {
      if (ch == '\r') {
        f.col = 0;
      } else if (ch == '\n') {
        down();
      } else if (ch == '\f') {
        for (int r = 0; r < 25; ++r) {
          for (int c = 0; c < f.width; ++c) f.at(r, c) = {' ', attr};
        }
        f.row = f.col = 0;
      } else {
        f.at(f.row, f.col) = {static_cast<std::uint8_t>(ch), attr};
        if (++f.col == f.width) {
          f.col = 0;
          down();
        }
      }
    }
    return *this;
  }
};

// A presenter fed from a Screen, its output collected per show.
struct Feed {
  std::string all, last;
  Screen screen;
  Presenter presenter;

  explicit Feed(const Options& o, int width = 80)
      : screen(width), presenter(o, [this](std::string_view b) {
          all += b;
          last += b;
        }) {
    presenter.begin(screen.f);
  }
  const std::string& show(std::string_view text, Moment moment = Moment::kCursor) {
    last.clear();
    screen.put(text);
    presenter.show(screen.f, moment);
    return last;
  }
};

Options terminal(int columns = 80, int lines = 30) {
  Options o;
  o.terminal = true;
  o.columns = columns;
  o.lines = lines;
  return o;
}

Options plain() {
  return Options{};
}

// The program's messages in the order of a conversion that asks first.
void converse(Feed& run) {
  run.show("\r\nTABSHEET - version 1.0\r\n");
  run.show("A notice line.\r\n");
  run.show("\r\nBOOK.WKS exists, overwrite (Y/N)? ", Moment::kKeyWait);
  run.show("Y");
  run.show("\r\nCopying A.DBF to BOOK.WKS\r\n");
  run.show("      records copied...");
  for (const char* n : {"\r    1", "\r    2", "\r    3"}) run.show(n);
}

const std::vector<std::string> kConversation = {
    "TABSHEET - version 1.0",
    "A notice line.",
    "",
    "BOOK.WKS exists, overwrite (Y/N)? Y",
    "Copying A.DBF to BOOK.WKS",
    "    3 records copied...",
};

// ---- Scroll detection

TEST(ScrollShift, FindsTheShiftWithTheFewestWrites) {
  struct Case {
    const char* name;
    std::string before, after;  // written on a fresh screen, then more
    int shift;
  };
  std::string same_lines;
  for (int i = 0; i < 10; ++i) same_lines += "*** WKSFORM: Syntax error\r\n";
  const std::vector<Case> cases = {
      {"nothing", "", "", 0},
      {"two line feeds around a line", "", "\r\nTABSHEET\r\n", 2},
      {"a counter rewritten", "\r\n      records copied...", "\r    1", 0},
      {"a line feed", "\r\nabc", "\r\n", 1},
      {"a line of 80 wraps and scrolls", "\r\n", std::string(80, 'x'), 1},
      {"a line of 79 does not", "\r\n", std::string(79, 'x'), 0},
      {"identical lines under unwritten rows", same_lines, "*** WKSFORM: Syntax error\r\n", 1},
  };
  for (const Case& c : cases) {
    Screen s;
    s.put(c.before);
    const Frame before = s.f;
    s.put(c.after);
    EXPECT_EQ(pc::present::scroll_shift(before, s.f), c.shift) << c.name;
  }
}

TEST(ScrollShift, BlankedMeansAFormFeed) {
  Screen s;
  EXPECT_FALSE(pc::present::blanked(s.f)) << "cells never written are no blanks";
  s.put("\f");
  EXPECT_TRUE(pc::present::blanked(s.f));
  s.put("x");
  EXPECT_FALSE(pc::present::blanked(s.f));
}

// ---- Plain lines

TEST(PlainLines, EachRowOnceWhenCompleteAndTheRowSoFarBeforeAKey) {
  Feed run(plain());
  run.show("\r\nTABSHEET - version 1.0\r\n");
  EXPECT_EQ(run.last, "\nTABSHEET - version 1.0\n");
  run.show("A notice line.\r\n");
  EXPECT_EQ(run.last, "A notice line.\n");
  run.show("\r\nBOOK.WKS exists, overwrite (Y/N)? ", Moment::kKeyWait);
  EXPECT_EQ(run.last, "\nBOOK.WKS exists, overwrite (Y/N)?");
  run.show("Y");
  EXPECT_EQ(run.last, "");
  run.show("\r\nCopying A.DBF to BOOK.WKS\r\n");
  EXPECT_EQ(run.last, " Y\nCopying A.DBF to BOOK.WKS\n");
  run.show("      records copied...");
  for (const char* n : {"\r    1", "\r    2", "\r    3"}) run.show(n);
  EXPECT_EQ(run.last, "") << "the counter's row is not complete";
  run.show("", Moment::kExit);
  EXPECT_EQ(run.last, "    3 records copied...\n");
  EXPECT_EQ(run.all.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.all.find('\r'), std::string::npos);
}

// While a write waits for its reader, each show writes the counter's row
// when it moved since the last one written, on a line of its own.
TEST(PlainLines, AWaitWritesTheCountWhenItMoved) {
  Feed run(plain());
  run.show("\r\nCopying A.DBF to /dev/stdout\r\n");
  run.show("      records copied...");
  run.show("\r  735");
  EXPECT_EQ(run.show("", Moment::kWait), "  735 records copied...");
  EXPECT_EQ(run.show("", Moment::kWait), "") << "no new count, no new line";
  run.show("\r 1470");
  EXPECT_EQ(run.show("", Moment::kWait), "\n 1470 records copied...");
  run.show("\r 5000");
  EXPECT_EQ(run.show("", Moment::kExit), "\n 5000 records copied...\n");
}

TEST(PlainLines, FormFeedStartsAtTheTopAndNothingEndsBlank) {
  Feed run(plain());
  run.show("\r\nError text\r\npartial", Moment::kKeyWait);
  run.show("\f");
  run.show("TITLE   \r\n\nline after a blank one\r\nend  ");
  run.show("", Moment::kExit);
  EXPECT_EQ(run.all,
            "\nError text\npartial\n"  // the row so far, ended when the screen was cleared
            "TITLE\n\nline after a blank one\nend\n");
  Feed quiet(plain());
  quiet.show("\r\n\r\n", Moment::kExit);
  EXPECT_EQ(quiet.all, "\n\n") << "an empty last row adds nothing at the end";
}

// The teletype's scrolls are told rather than found: lines that leave the
// screen looking as it was still come out, each once.
TEST(PlainLines, AToldScrollCompletesRowsThatLookTheSame) {
  Feed run(plain());
  std::string expected = "\n";
  run.screen.put("\r\n");
  run.presenter.show(run.screen.f, Moment::kCursor, 1);
  for (int i = 0; i < 30; ++i) {
    run.screen.put("same\r\n");
    run.presenter.show(run.screen.f, Moment::kCursor, 1);
    expected += "same\n";
  }
  run.presenter.show(run.screen.f, Moment::kExit);
  EXPECT_EQ(run.all, expected);
}

TEST(PlainLines, FarewellIsTheRestOfTheRow) {
  Feed run(plain());
  run.show("\r\nCopying\r\n      records copied...\r   12");
  EXPECT_EQ(run.presenter.farewell(), "   12 records copied...\n");
  run.show("", Moment::kKeyWait);
  EXPECT_EQ(run.presenter.farewell(), "\n");
}

// ---- Terminal, inline

TEST(Terminal, ShowsTheRunInlineBelowTheUsersText) {
  Feed run(terminal());
  Terminal term(80, 30, {"$ ls", "a.dbf", "$ tabsheet a book"});
  converse(run);
  run.show("", Moment::kExit);
  term.feed(run.all);
  std::vector<std::string> expected = {"$ ls", "a.dbf", "$ tabsheet a book", ""};
  expected.insert(expected.end(), kConversation.begin(), kConversation.end());
  EXPECT_EQ(term.texts(), expected);
  EXPECT_EQ(term.autowraps, 0);
  // The program's rows are yellow on blue across all 80 columns; the row it
  // never wrote keeps the terminal's colours.
  for (std::size_t line = 4; line < expected.size(); ++line) {
    for (std::size_t col : {0u, 40u, 79u}) EXPECT_EQ(term.sgr_at(line, col), "0;93;44") << line;
  }
  EXPECT_EQ(term.sgr_at(3, 0), "");
  EXPECT_EQ(term.cursor_line(), expected.size()) << "a fresh line below the output";
  EXPECT_EQ(term.x, 0);
  EXPECT_EQ(term.sgr, "");
}

TEST(Terminal, ACounterIsRewrittenInPlace) {
  Feed run(terminal());
  run.show("\r\nCopying\r\n      records copied...");
  const std::string& update = run.show("\r   17");
  EXPECT_EQ(update.find('\n'), std::string::npos);
  EXPECT_LT(update.size(), 32u) << "only the changed digits are sent";
  EXPECT_NE(update.find("17"), std::string::npos);
  Terminal term(80, 30);
  term.feed(run.all);
  EXPECT_EQ(term.text(term.cursor_line()), "   17 records copied...");
  EXPECT_EQ(term.x, 5);
}

TEST(Terminal, ScrollingComesOutAsLineFeedsAndKeepsEveryLine) {
  for (int lines : {30, 25, 8}) {
    Feed run(terminal(80, lines));
    std::vector<std::string> expected = {"$ tabsheet", ""};
    run.show("\r\n");
    for (int i = 1; i <= 40; ++i) {
      const std::string text = "line " + std::to_string(i);
      expected.push_back(text);
      run.show(text + "\r\n");
    }
    // One show may also carry several lines.
    for (int i = 41; i <= 43; ++i) expected.push_back("line " + std::to_string(i));
    run.show("line 41\r\nline 42\r\nline 43\r\n");
    run.show("", Moment::kExit);
    Terminal term(80, lines, {"$ tabsheet"});
    term.feed(run.all);
    expected.emplace_back();  // the bottom row, written blank by the last scroll
    std::vector<std::string> got = term.texts();
    got.resize(expected.size());
    EXPECT_EQ(got, expected) << lines << " lines";
    EXPECT_EQ(term.autowraps, 0);
  }
}

TEST(Terminal, FormFeedClearsTheTerminal) {
  std::string usage = "TABSHEET - version 1.0\r\n";
  for (int i = 1; i <= 20; ++i) usage += "usage line " + std::to_string(i) + "\r\n";
  usage += "\nUSAGE:  TABSHEET dbasefile spreadsheetfile\n";
  for (int lines : {30, 10}) {
    Feed run(terminal(80, lines));
    Terminal term(80, lines, {"$ old text", "$ tabsheet"});
    run.show("\f");
    run.show(usage);
    run.show("", Moment::kExit);
    term.feed(run.all);
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
      std::string t;
      for (int c = 0; c < 80; ++c) {
        const std::uint8_t ch = run.screen.f.at(r, c).ch;
        t += ch == 0 ? ' ' : static_cast<char>(ch);
      }
      while (!t.empty() && t.back() == ' ') t.pop_back();
      rows.push_back(t);
    }
    // Every row of the screen down to the cursor's (row 23) once, from the
    // terminal's top line (cleared) down, each painted blue across the
    // screen's width. The blank row below the cursor is not shown: the
    // shell's prompt takes its line, and on 25 lines nothing scrolls away.
    const std::vector<std::string> got = term.texts();
    EXPECT_EQ(std::count(got.begin(), got.end(), "$ old text"), 0) << "cleared";
    EXPECT_EQ(std::count(got.begin(), got.end(), rows[0]), 1);
    const auto first =
        static_cast<std::size_t>(std::find(got.begin(), got.end(), rows[0]) - got.begin());
    ASSERT_EQ(run.screen.f.row, 23);
    for (std::size_t r = 0; r < 24; ++r) {
      EXPECT_EQ(term.text(first + r), rows[r]) << lines << " lines, row " << r;
      EXPECT_EQ(term.sgr_at(first + r, 79), "0;93;44") << lines << " lines, row " << r;
    }
    EXPECT_EQ(term.sgr_at(first + 24, 0), "") << lines << " lines";
    EXPECT_EQ(term.cursor_line(), first + 24);
    EXPECT_EQ(term.autowraps, 0);
  }
}

// At the end, rows below the cursor's row that hold only blanks are left
// out; a row below it that holds text is shown, with the rows above it.
TEST(Terminal, AtTheEndOnlyRowsWithTextBelowTheCursorAreShown) {
  for (int lines : {25, 10}) {
    for (bool text_below : {false, true}) {
      Feed run(terminal(80, lines));
      Terminal term(80, lines, {"$ tabsheet"});
      run.show("\f");
      run.show("TITLE\r\n\nUSAGE");
      if (text_below) {
        run.screen.f.at(6, 3) = {'x', 0x1E};  // written by other means, below the cursor
      }
      run.show("\n", Moment::kExit);
      term.feed(run.all);
      const std::vector<std::string> got = term.texts();
      SCOPED_TRACE(std::to_string(lines) + (text_below ? " lines, text below" : " lines"));
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0], "TITLE") << "the top line stays";
      EXPECT_EQ(term.text(2), "USAGE");
      const std::size_t lowest = text_below ? 6 : 3;  // the cursor is on row 3
      if (text_below) {
        EXPECT_EQ(term.text(6), "   x");
      }
      for (std::size_t r = 0; r <= lowest; ++r) EXPECT_EQ(term.sgr_at(r, 79), "0;93;44") << r;
      EXPECT_EQ(term.sgr_at(lowest + 1, 0), "");
      EXPECT_EQ(term.cursor_line(), lowest + 1);
      EXPECT_EQ(term.x, 0);
    }
  }
}

TEST(Terminal, NarrowTerminalsTakeEachRowOnSeveralLines) {
  Feed run(terminal(30, 40));
  run.show("\r\nA message that is longer than thirty columns\r\n", Moment::kKeyWait);
  run.show("", Moment::kExit);
  Terminal term(30, 40, {"$ tabsheet"});
  term.feed(run.all);
  EXPECT_EQ(term.autowraps, 0) << "the terminal never wraps by itself";
  // The first row of the screen takes three lines, then the message's row.
  const std::vector<std::string> expected = {
      "$ tabsheet", "", "", "", "A message that is longer than", "thirty columns",
  };
  EXPECT_EQ(term.texts(), expected);
  for (std::size_t col = 0; col < 30; ++col) EXPECT_EQ(term.sgr_at(5, col), "0;93;44") << col;
}

TEST(Terminal, NoColorSendsNoColoursAndTheSameText) {
  Options o = terminal();
  o.color = false;
  Feed run(o);
  converse(run);
  run.show("", Moment::kExit);
  EXPECT_EQ(run.all.find("\x1b[0"), std::string::npos) << "no colour sequence";
  Terminal term(80, 30, {"$ tabsheet a book"});
  term.feed(run.all);
  std::vector<std::string> expected = {"$ tabsheet a book", ""};
  expected.insert(expected.end(), kConversation.begin(), kConversation.end());
  EXPECT_EQ(term.texts(), expected);
}

TEST(Terminal, KeyWaitLeavesTheCursorAtThePrompt) {
  Feed run(terminal());
  run.show("\r\nBOOK.WKS exists, overwrite (Y/N)? ", Moment::kKeyWait);
  Terminal term(80, 30, {"$ tabsheet"});
  term.feed(run.all);
  EXPECT_EQ(term.text(term.cursor_line()), "BOOK.WKS exists, overwrite (Y/N)?");
  EXPECT_EQ(term.x, 34);
  EXPECT_EQ(term.sgr, "") << "colours are the terminal's own between shows";
  term.feed(run.presenter.farewell());
  EXPECT_EQ(term.cursor_line(), 3u);
  EXPECT_EQ(term.x, 0);
}

TEST(Terminal, ResizeContinuesOnAFreshLine) {
  Feed run(terminal(80, 30));
  Terminal term(80, 30, {"$ tabsheet"});
  term.feed(run.show("\r\nfirst message\r\n"));
  run.last.clear();
  run.presenter.resize(60, 30);
  term.columns = 60;
  term.feed(run.last);
  term.feed(run.show("second message\r\n"));
  term.feed(run.show("", Moment::kExit));
  EXPECT_EQ(term.autowraps, 0);
  const std::vector<std::string> got = term.texts();
  EXPECT_EQ(std::count(got.begin(), got.end(), "second message"), 1);
  EXPECT_EQ(got.back(), "second message");
  // 80 columns take two lines of 60: the message's row, then the blank row.
  EXPECT_EQ(term.cursor_line(), got.size() + 3);
}

// After the program was stopped and continued, the shell has written below
// the output: the screen is shown again from where the terminal now is.
TEST(Terminal, RestartShowsTheScreenAgainWhereTheTerminalIs) {
  Feed run(terminal());
  Terminal term(80, 30, {"$ tabsheet"});
  term.feed(run.show("\r\nTABSHEET - version 1.0\r\nBOOK.WKS exists, overwrite (Y/N)? ",
                     Moment::kKeyWait));
  term.feed(run.presenter.farewell());  // as the stop left it
  term.feed("[1]+  Stopped\r\n$ fg\r\n");
  run.presenter.restart();
  term.feed(run.show("", Moment::kKeyWait));
  const std::vector<std::string> expected = {
      "$ tabsheet",    "",     "TABSHEET - version 1.0", "BOOK.WKS exists, overwrite (Y/N)?",
      "[1]+  Stopped", "$ fg", "TABSHEET - version 1.0", "BOOK.WKS exists, overwrite (Y/N)?",
  };
  EXPECT_EQ(term.texts(), expected);
  EXPECT_EQ(term.cursor_line(), 7u);
  EXPECT_EQ(term.x, 34);
}

// ---- Colours and glyphs

TEST(Terminal, AttributesBecomeTheirColours) {
  struct Case {
    std::uint8_t attr;
    bool mono;
    std::string sgr;
  };
  const std::vector<Case> cases = {
      {0x1E, false, "0;93;44"},   // yellow on blue
      {0x07, false, "0;37;40"},   // light grey on black
      {0x4C, false, "0;91;41"},   // light red on red
      {0x36, false, "0;33;46"},   // brown on cyan
      {0x9F, false, "0;97;104"},  // blink bit: bright background
      {0x07, true, "0;37;40"},   {0x0F, true, "0;97;40"}, {0x01, true, "0;37;40;4"},
      {0x70, true, "0;30;47"},   {0x00, true, "0;30;40"},
  };
  for (const Case& c : cases) {
    Feed run(terminal());
    run.screen.attr = c.attr;
    run.screen.f.mono = c.mono;
    const std::string& out = run.show("X");
    EXPECT_NE(out.find("\x1b[" + c.sgr + "mX"), std::string::npos)
        << std::hex << int{c.attr} << (c.mono ? " mono: " : ": ") << out;
  }
}

TEST(Terminal, CellsShowCodePageGlyphsAndNeverRawControls) {
  Feed run(terminal());
  Screen& s = run.screen;
  for (int code = 1; code < 256; ++code) {
    s.f.at(code / 80, code % 80) = {static_cast<std::uint8_t>(code), 0x07};
  }
  s.f.row = 4;
  run.presenter.begin(s.f);  // the region starts with these rows
  run.presenter.show(s.f, Moment::kExit);
  Terminal term(80, 30);
  term.feed(run.all);  // fails on any control byte or foreign sequence
  const std::string first = term.text(0);
  const std::string glyphs = " \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8";
  EXPECT_EQ(first.substr(0, glyphs.size()), glyphs);
  EXPECT_NE(term.text(0).find("\u2190"), std::string::npos);  // code 1Bh, the escape
  EXPECT_NE(term.text(2).find("\u2591"), std::string::npos);  // B0h
  EXPECT_EQ(term.text(3).substr(term.text(3).size() - 2), "\u00A0");

  Options ascii = terminal();
  ascii.utf8 = false;
  Feed plainer(ascii);
  plainer.screen.attr = 0x07;
  plainer.show(std::string("a\x01\xb0z"), Moment::kExit);
  Terminal t2(80, 30);
  t2.feed(plainer.all);
  EXPECT_EQ(t2.text(0), "a??z");
}

}  // namespace
