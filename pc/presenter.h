// pc/presenter.h: shows the emulated text screen on a host terminal or as
// plain lines. It sees the screen only as frames (the active page's cells
// and the cursor) and writes bytes to a sink, so it runs without a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pc/pc.h"

namespace pc::present {

inline constexpr int kRows = kTextRows;
inline constexpr int kMaxColumns = 80;

// A cell holding character 0 is one the program never wrote: the host
// machine starts with its pages full of them, so that they are told apart
// from the blanks the program writes and are never painted over the
// terminal's earlier text.
struct Cell {
  std::uint8_t ch = 0;
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct Frame {
  int width = kMaxColumns;  // 40 or 80 characters per row
  bool mono = false;        // mode 7: monochrome attributes
  int row = kRows - 1;      // the cursor
  int col = 0;
  std::array<Cell, kRows * kMaxColumns> cells{};  // row r, column c at r * 80 + c

  Cell& at(int r, int c) { return cells[static_cast<std::size_t>(r * kMaxColumns + c)]; }
  const Cell& at(int r, int c) const {
    return cells[static_cast<std::size_t>(r * kMaxColumns + c)];
  }
};

// Why the screen is shown now.
enum class Moment : std::uint8_t {
  kCursor,   // the program set the active page's cursor
  kKeyWait,  // a key is about to be awaited
  kWait,     // a write has waited for its reader a while
  kExit,     // the program ends
};

struct Options {
  bool terminal = false;  // a terminal that takes cursor moves; else plain lines
  bool color = true;      // attribute colours (terminal only)
  bool utf8 = true;       // code page 437 glyphs as UTF-8; else ASCII with "?"
  int columns = 80;       // the terminal's size
  int lines = 25;
};

using Sink = std::function<void(std::string_view)>;

// Appends the character the adapter draws for `code`, from code page 437,
// as UTF-8 (code 0, a cell never written, as a blank); with `utf8` false as
// ASCII, "?" for what ASCII lacks.
void put_glyph(std::string& out, std::uint8_t code, bool utf8);

// The number of rows the screen scrolled up from `before` to `after`: the
// shift that explains the new frame with the fewest cells written, the rows
// it brought in at the bottom counting as blanks and changes above the
// cursor's row counting double (ties go to the smaller). A frame that is the
// one before, row for row, tells no scroll.
int scroll_shift(const Frame& before, const Frame& after);

// True when every cell is a blank of one attribute with the cursor at the
// top left: a form feed's work.
bool blanked(const Frame& frame);

class Presenter {
 public:
  Presenter(const Options& options, Sink sink);

  // Takes the screen as it stands when the program starts; nothing is shown.
  void begin(const Frame& frame);
  // `shift` is the number of rows the screen scrolled since the last show
  // when the caller knows it; -1 has it found from the frames.
  void show(const Frame& frame, Moment moment, int shift = -1);
  // A new terminal size: what follows starts on a fresh line below.
  void resize(int columns, int lines);
  // The terminal's lines are no longer as they were shown (the program was
  // stopped and continued): what follows starts on a fresh line.
  void restart();
  // The bytes that leave the output tidy if the program ends before the
  // next show: colours reset and a fresh line (terminal), or the rest of the
  // current row (plain lines).
  std::string farewell() const;

 private:
  int shift_of(const Frame& f) const;
  void show_plain(const Frame& f, Moment moment);
  std::string row_text(const Frame& f, int row) const;
  void finish_row(const Frame& f, int row);

  void show_terminal(const Frame& f, Moment moment);
  void leave_region();
  void start_region(const Frame& f);
  void clear_terminal();
  void shift(int k);
  void paint(const Frame& f);
  long line_of(int row, int col) const;
  long reach_top() const;
  bool needed(const Frame& f, int row) const;
  void move_to(long line, int col);
  void put_cell(Cell cell);
  void set_style(int style);
  int style_of(Cell cell) const;
  bool looks_same(Cell a, Cell b) const;
  std::string moves_to_fresh_line(long* line) const;

  Options opt_;
  Sink sink_;
  std::string out_;
  Frame prev_;
  bool started_ = false;
  int shift_ = -1;  // the scroll since the last show, when known

  // Plain lines: the row the cursor is on and the part of it already out.
  int pending_row_ = kRows - 1;
  std::string partial_;

  // Terminal: lines are counted down the terminal's output, scrollback
  // included; row r, column c of the screen lies on line base_ + r * wrap_ +
  // c / columns. Lines before owned_ hold the user's earlier text; the
  // lowest line that exists is last_; the cursor is at (line_, col_), col_
  // -1 when unknown (after writing the terminal's last column).
  std::array<Cell, kRows * kMaxColumns> shown_{};
  bool fresh_ = true;  // the next show starts a region
  int wrap_ = 1;       // terminal lines per screen row
  long base_ = 0, owned_ = 0, last_ = 0, line_ = 0;
  int col_ = -1;
  long painted_ = -1;  // the lowest line painted, -1 for none
  bool painted_any_ = false;
  int style_ = -1;     // the colours in force; -1: the terminal's own
  bool mono_ = false;  // the frame shown holds monochrome attributes
};

}  // namespace pc::present
