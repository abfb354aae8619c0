// tests/pc/terminal_model.h: a model terminal for the tests. It keeps every
// line of its output (scrollback and screen), takes the cursor moves,
// colours and clears that the presenter sends, and fails the test on any
// other control byte, so the tests see what the user would see.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace pc_test {

struct TermCell {
  std::string glyph = " ";
  std::string sgr;  // "" for the terminal's own colours
};

// Bytes enter through feed, which hands glyphs to print and line feeds to newline. Screen line n
// is tape[top + n]; y stays within 0..lines-1 and x within 0..columns-1. Scrolling only raises
// top, so lines that leave the screen stay readable in the tape.
struct Terminal {
  int columns, lines;
  std::vector<std::vector<TermCell>> tape;  // scrollback and screen
  std::size_t top = 0;                      // tape index of the screen's first line
  int y = 0, x = 0;                         // cursor on the screen
  // Set once a glyph fills the last column: the cursor stays there and only the next glyph wraps.
  // With 80 columns, 80 glyphs leave x at 79 and autowraps at 0; the 81st lands in column 0 of the
  // next line.
  bool wrap_pending = false;
  std::string sgr;
  int autowraps = 0;

  // Lays down earlier output without going through print, so long lines neither wrap nor count in
  // autowraps. The cursor ends below the last text: five texts on three lines give y = 2 and top =
  // 3.
  Terminal(int c, int l, std::vector<std::string> text = {}) : columns(c), lines(l) {
    for (const std::string& t : text) {
      line(static_cast<std::size_t>(y)).clear();
      for (char ch : t) line(static_cast<std::size_t>(y)).push_back({std::string(1, ch), ""});
      newline();
    }
  }
  // Takes a screen line, whereas text and sgr_at take a tape index. Growing the tape may move its
  // lines, so a reference held across another call that grows it is no longer valid.
  std::vector<TermCell>& line(std::size_t at) {
    while (tape.size() <= top + at) tape.emplace_back();
    return tape[top + at];
  }
  void newline() {
    if (y + 1 < lines) {
      ++y;
    } else {
      ++top;
    }
    line(static_cast<std::size_t>(y));
  }
  void print(std::string glyph) {
    if (wrap_pending) {
      ++autowraps;
      x = 0;
      newline();
      wrap_pending = false;
    }
    auto& l = line(static_cast<std::size_t>(y));
    // Cells the cursor skipped over become blanks in the terminal's own colours.
    if (l.size() <= static_cast<std::size_t>(x)) l.resize(static_cast<std::size_t>(x) + 1);
    l[static_cast<std::size_t>(x)] = {std::move(glyph), sgr};
    if (x + 1 < columns) {
      ++x;
    } else {
      wrap_pending = true;
    }
  }
  // Each escape sequence and each multibyte glyph must arrive whole in one call, as nothing is
  // carried over. A failed ASSERT returns at once and drops the remaining bytes.
  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
        std::size_t j = i + 2;
        while (j < bytes.size() &&
               (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
          ++j;
        }
        ASSERT_LT(j, bytes.size());
        const std::string params(bytes.substr(i + 2, j - i - 2));
        // A missing count means 1, so "ESC[A" moves up one line.
        const int n = params.empty() ? 1 : std::atoi(params.c_str());
        wrap_pending = false;
        switch (bytes[j]) {
          case 'A':
            y = std::max(0, y - n);
            break;
          case 'B':
            y = std::min(lines - 1, y + n);
            break;
          case 'C':
            x = std::min(columns - 1, x + n);
            break;
          case 'D':
            x = std::max(0, x - n);
            break;
          case 'H':
            y = x = 0;
            break;
          case 'J':
            // Lines above top are untouched, so the scrollback survives a clear; the cursor stays
            // put.
            for (int l = 0; l < lines; ++l) line(static_cast<std::size_t>(l)).clear();
            break;
          case 'm':
            sgr = params == "0" ? "" : params;
            break;
          default:
            ADD_FAILURE() << "unexpected sequence " << bytes[j];
        }
        i = j;
      } else if (b == '\r') {
        x = 0;
        wrap_pending = false;
      } else if (b == '\n') {
        newline();
      } else {
        ASSERT_GE(b, 0x20) << "a control byte reached the terminal";
        // The UTF-8 lead byte gives the length: 0xE2 takes three bytes, stored as one glyph in one
        // cell.
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        print(std::string(bytes.substr(i, len)));
        i += len - 1;
      }
    }
  }
  // A line's glyphs without trailing blanks.
  std::string text(std::size_t at) const {
    if (at >= tape.size()) return "";
    std::string s;
    for (const TermCell& c : tape[at]) s += c.glyph;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> all;
    // Only empty lines at the end are dropped, so an index here is still a tape index.
    for (std::size_t i = 0; i < tape.size(); ++i) all.push_back(text(i));
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all;
  }
  std::size_t cursor_line() const { return top + static_cast<std::size_t>(y); }
  std::string sgr_at(std::size_t at, std::size_t col) const {
    return at < tape.size() && col < tape[at].size() ? tape[at][col].sgr : "";
  }
};

}  // namespace pc_test
