// pc/presenter.cpp: the emulated screen on the host. On a terminal the
// screen is shown inline, where a command's output goes: each show compares
// the frame with the one before, takes a whole-screen scroll as line feeds
// at the bottom, and paints only the cells that changed, with relative
// cursor moves, in the attributes' colours. Elsewhere the screen's rows come
// out as plain lines once they are complete.
#include "pc/presenter.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace pc::present {
namespace {

static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>,
              "rows of cells are compared as bytes");

// Code page 437, the PC's character set, as Unicode: the glyphs the adapter
// draws for every code, control codes included.
constexpr std::array<char16_t, 256> kCp437 = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    u' ',      u'!',      u'"',      u'#',      u'$',      u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'@',      u'A',      u'B',      u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',      u'Y',      u'Z',      u'[',      u'\\',     u']',      u'^',      u'_',
    u'`',      u'a',      u'b',      u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',      u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'{',      u'|',      u'}',      u'~',      u'\u2302',
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

constexpr bool ascii_is_itself() {
  for (int c = ' '; c < 0x7F; ++c) {
    if (kCp437[static_cast<std::size_t>(c)] != static_cast<char16_t>(c)) return false;
  }
  return true;
}
static_assert(ascii_is_itself(), "codes 32-126 are ASCII");

// The CGA's colour numbers (blue in bit 0, red in bit 2) as ANSI's (red in
// bit 0, blue in bit 2).
constexpr std::array<int, 8> kAnsiColor = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kSgrFg = 30, kSgrBrightFg = 90, kSgrBg = 40, kSgrBrightBg = 100;

// The weight of a changed cell above the cursor's row when a scroll is sought.
constexpr long kAboveCursor = 2;

// A gap of up to this many unchanged cells is written over rather than
// jumped with a cursor move.
constexpr int kBridge = 4;

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kClear = "\x1b[H\x1b[2J";

bool blank_glyph(std::uint8_t ch) {
  return ch == 0 || ch == ' ';
}

void put_number(std::string& out, long n) {
  out += std::to_string(n);
}

void put_csi(std::string& out, long n, char final) {
  out += kCsi;
  put_number(out, n);
  out += final;
}

// A vertical move of the terminal's cursor by `delta` lines.
void put_vertical(std::string& out, long delta) {
  if (delta < 0) put_csi(out, -delta, 'A');
  if (delta > 0) put_csi(out, delta, 'B');
}

// Styles: -1 is the terminal's own colours, else the attribute byte, plus
// kMonoStyle for the monochrome adapter's meaning of it.
constexpr int kDefaultStyle = -1;
constexpr int kMonoStyle = 0x100;

// The select-graphic-rendition sequence of a style. Colour attributes: the
// low nibble is the foreground (bit 3 bright), bits 4-6 the background, and
// bit 7, the blink bit, shows as a bright background. Monochrome: 00h and
// 08h are invisible, 70h is reverse video, foreground 1 is underlined, bit 3
// is bright.
void put_sgr(std::string& out, int style) {
  if (style == kDefaultStyle) {
    out += kReset;
    return;
  }
  const int a = style & 0xFF;
  out += kCsi;
  out += "0;";
  if (style & kMonoStyle) {
    if ((a & 0x77) == 0x00) {
      out += "30;40";
    } else if ((a & 0x77) == 0x70) {
      out += "30;47";
    } else {
      put_number(out, (a & 0x08 ? kSgrBrightFg : kSgrFg) + 7);
      out += ";40";
      if ((a & 0x07) == 0x01) out += ";4";
    }
  } else {
    const int fg = a & 0x0F, bg = (a >> 4) & 0x07;
    put_number(out, (fg & 8 ? kSgrBrightFg : kSgrFg) + kAnsiColor[fg & 7]);
    out += ';';
    put_number(out, (a & 0x80 ? kSgrBrightBg : kSgrBg) + kAnsiColor[static_cast<std::size_t>(bg)]);
  }
  out += 'm';
}

const Cell* row_of(const Frame& f, int r) {
  return &f.cells[static_cast<std::size_t>(r * kMaxColumns)];
}

bool same_row(const Cell* a, const Cell* b, int width) {
  return std::memcmp(a, b, sizeof(Cell) * static_cast<std::size_t>(width)) == 0;
}

bool same_cells(const Frame& a, const Frame& b) {
  if (a.width != b.width) return false;
  for (int r = 0; r < kRows; ++r) {
    if (!same_row(row_of(a, r), row_of(b, r), a.width)) return false;
  }
  return true;
}

// Cells of `a` that differ from `b`, counting no further than `limit`.
long row_cost(const Cell* a, const Cell* b, int width, long limit) {
  if (same_row(a, b, width)) return 0;
  long n = 0;
  for (int c = 0; c < width && n < limit; ++c) n += a[c] == b[c] ? 0 : 1;
  return n;
}

// A row brought in by a scroll starts as blanks: its other cells were written.
long fresh_cost(const Cell* a, int width, long limit) {
  long n = 0;
  for (int c = 0; c < width && n < limit; ++c) n += a[c].ch == ' ' ? 0 : 1;
  return n;
}

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

}  // namespace

void put_glyph(std::string& out, std::uint8_t code, bool utf8) {
  if (!utf8) {
    out += code == 0 ? ' ' : (code >= ' ' && code < 0x7F ? static_cast<char>(code) : '?');
    return;
  }
  const char16_t u = kCp437[code];
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

int scroll_shift(const Frame& before, const Frame& after) {
  const int w = after.width;
  if (before.width != w) return 0;
  constexpr long kUnbounded = static_cast<long>(kRows) * kMaxColumns * kAboveCursor + 1;
  // The program writes forward from its cursor, so a change in a row above
  // the one the cursor was on counts more than one at or below it.
  // Rows are costed from the bottom, so that a shift whose new rows are not
  // blank (the usual case) is given up at once.
  auto cost_of = [&](int k, long limit) {
    long cost = 0;
    for (int r = kRows - 1; r >= 0 && cost < limit; --r) {
      const long weight = r < before.row - k ? kAboveCursor : 1;
      cost += r + k < kRows
                  ? weight * row_cost(row_of(after, r), row_of(before, r + k), w, limit - cost)
                  : fresh_cost(row_of(after, r), w, limit - cost);
    }
    return cost;
  };
  long best = cost_of(0, kUnbounded);
  int best_k = 0;
  for (int k = 1; k < kRows && best > 0; ++k) {
    const long cost = cost_of(k, best);
    if (cost < best) {
      best = cost;
      best_k = k;
    }
  }
  return best_k;
}

bool blanked(const Frame& frame) {
  if (frame.row != 0 || frame.col != 0) return false;
  const Cell first = frame.at(0, 0);
  if (first.ch != ' ') return false;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < frame.width; ++c) {
      if (!(frame.at(r, c) == first)) return false;
    }
  }
  return true;
}

Presenter::Presenter(const Options& options, Sink sink) : opt_(options), sink_(std::move(sink)) {
  opt_.columns = std::max(opt_.columns, 1);
  opt_.lines = std::max(opt_.lines, 1);
  if (!opt_.terminal) opt_.color = false;
}

void Presenter::begin(const Frame& frame) {
  prev_ = frame;
  pending_row_ = frame.row;
  partial_.clear();
  line_ = 0;
  col_ = -1;
  start_region(frame);
  started_ = true;
}

void Presenter::show(const Frame& frame, Moment moment, int shift) {
  out_.clear();
  shift_ = shift;
  if (opt_.terminal) {
    show_terminal(frame, moment);
  } else {
    show_plain(frame, moment);
  }
  prev_ = frame;
  started_ = true;
  if (!out_.empty()) sink_(out_);
}

void Presenter::resize(int columns, int lines) {
  columns = std::max(columns, 1);
  lines = std::max(lines, 1);
  if (columns == opt_.columns && lines == opt_.lines) return;
  if (opt_.terminal && started_) {
    out_.clear();
    leave_region();
    if (!out_.empty()) sink_(out_);
  }
  opt_.columns = columns;
  opt_.lines = lines;
}

void Presenter::restart() {
  col_ = -1;
  fresh_ = true;
}

std::string Presenter::farewell() const {
  if (opt_.terminal) {
    long line = 0;
    return moves_to_fresh_line(&line);
  }
  const std::string text = row_text(prev_, pending_row_);
  if (starts_with(text, partial_)) return text.empty() ? "" : text.substr(partial_.size()) + "\n";
  // The row changed under its written part: that part ends, the row follows.
  return text.empty() ? "\n" : "\n" + text + "\n";
}

int Presenter::shift_of(const Frame& f) const {
  return shift_ >= 0 ? std::min(shift_, kRows) : scroll_shift(prev_, f);
}

// ---- Plain lines

// A row's glyphs without its trailing blanks.
std::string Presenter::row_text(const Frame& f, int row) const {
  std::string text;
  int end = f.width;
  while (end > 0 && blank_glyph(f.at(row, end - 1).ch)) --end;
  for (int c = 0; c < end; ++c) put_glyph(text, f.at(row, c).ch, opt_.utf8);
  return text;
}

// Writes a complete row; the row in progress has its written part left out.
void Presenter::finish_row(const Frame& f, int row) {
  std::string text = row_text(f, row);
  if (row == pending_row_ && !partial_.empty()) {
    if (starts_with(text, partial_)) {
      text.erase(0, partial_.size());
    } else {
      out_ += '\n';  // the row changed under its written part: it comes out whole
    }
  }
  out_ += text;
  out_ += '\n';
}

void Presenter::show_plain(const Frame& f, Moment moment) {
  if (blanked(f) && !same_cells(f, prev_)) {
    if (!partial_.empty()) out_ += '\n';
    partial_.clear();
  } else {
    pending_row_ -= shift_of(f);  // where the row in progress went
    if (f.row > pending_row_) {
      // The cursor left the row by line feeds: it and the rows it passed
      // are complete. A row that scrolled away before any show is gone.
      if (pending_row_ < 0 && !partial_.empty()) out_ += '\n';
      for (int r = std::max(pending_row_, 0); r < f.row; ++r) finish_row(f, r);
      partial_.clear();
    } else if (f.row < pending_row_) {
      if (!partial_.empty()) out_ += '\n';
      partial_.clear();
    }
  }
  pending_row_ = f.row;
  if (moment == Moment::kCursor) return;
  // Before a key and at the end the row so far comes out.
  const std::string text = row_text(f, pending_row_);
  if (starts_with(text, partial_)) {
    out_.append(text, partial_.size());
  } else {
    out_ += '\n';
    out_ += text;
  }
  partial_ = text;
  if (moment == Moment::kExit && !partial_.empty()) {
    out_ += '\n';
    partial_.clear();
  }
}

// ---- Terminal

long Presenter::line_of(int row, int col) const {
  return base_ + static_cast<long>(row) * wrap_ + col / opt_.columns;
}

// Lines above this one may have left the terminal's screen.
long Presenter::reach_top() const {
  return std::max(owned_, last_ - (opt_.lines - 1));
}

int Presenter::style_of(Cell cell) const {
  if (cell.ch == 0) return kDefaultStyle;
  return cell.attr | (mono_ ? kMonoStyle : 0);
}

bool Presenter::looks_same(Cell a, Cell b) const {
  const std::uint8_t ga = a.ch == 0 ? ' ' : a.ch, gb = b.ch == 0 ? ' ' : b.ch;
  if (ga != gb) return false;
  if (!opt_.color) return true;
  const int sa = style_of(a), sb = style_of(b);
  if (sa == sb) return true;
  // A colour blank shows only its background.
  if (ga != ' ' || mono_ || sa == kDefaultStyle || sb == kDefaultStyle) return false;
  return (sa & 0xF0) == (sb & 0xF0);
}

// A changed row is shown once the cursor has reached it, or when it holds
// text (or its text on the terminal is to be erased). The rows below the
// cursor that hold only blanks wait: on a short terminal the rows above
// keep their lines until they are written, and at the end they are not
// shown at all, so the shell's prompt follows the cursor's row as on the PC.
bool Presenter::needed(const Frame& f, int row) const {
  if (row <= f.row) return true;
  const Cell* shown = &shown_[static_cast<std::size_t>(row * kMaxColumns)];
  for (int c = 0; c < f.width; ++c) {
    const Cell cell = f.at(row, c);
    if (!looks_same(cell, shown[c]) && (!blank_glyph(cell.ch) || !blank_glyph(shown[c].ch))) {
      return true;
    }
  }
  return false;
}

void Presenter::set_style(int style) {
  if (!opt_.color || style == style_) return;
  put_sgr(out_, style);
  style_ = style;
}

void Presenter::put_cell(Cell cell) {
  set_style(style_of(cell));
  put_glyph(out_, cell.ch, opt_.utf8);
  // After the last column the terminal holds the cursor there until the
  // next character; its place is taken as unknown.
  col_ = col_ + 1 < opt_.columns ? col_ + 1 : -1;
}

void Presenter::move_to(long line, int col) {
  if (line > last_) {
    // New lines come from line feeds at the bottom, in the terminal's own
    // colours, so that a scrolling terminal fills them with its background.
    set_style(kDefaultStyle);
    if (col_ < 0) out_ += '\r';
    put_vertical(out_, last_ - line_);
    for (; last_ < line; ++last_) out_ += "\r\n";
    line_ = line;
    col_ = 0;
  } else if (line != line_) {
    if (col_ < 0) {
      out_ += '\r';
      col_ = 0;
    }
    put_vertical(out_, line - line_);
    line_ = line;
  }
  if (col_ < 0) {
    out_ += '\r';
    col_ = 0;
  }
  if (col == 0 && col_ != 0) {
    out_ += '\r';
  } else if (col > col_) {
    put_csi(out_, col - col_, 'C');
  } else if (col < col_) {
    put_csi(out_, col_ - col, 'D');
  }
  col_ = col;
}

// The moves from the cursor to the start of the line below the last one
// painted (or to the start of the cursor's line, when only line feeds were
// made); nothing when nothing was ever shown.
std::string Presenter::moves_to_fresh_line(long* line) const {
  std::string s;
  *line = line_;
  if (!painted_any_ && last_ == owned_) return s;
  const long target = painted_any_ ? painted_ + 1 : line_;
  if (opt_.color) s += kReset;
  s += '\r';
  if (target <= last_) {
    put_vertical(s, target - line_);
  } else {
    put_vertical(s, last_ - line_);
    for (long l = last_; l < target; ++l) s += "\r\n";
  }
  *line = target;
  return s;
}

// Ends the region on a fresh line below it; the next show starts another.
void Presenter::leave_region() {
  long line = line_;
  const std::string moves = moves_to_fresh_line(&line);
  if (!moves.empty()) {
    out_ += moves;
    last_ = std::max(last_, line);
    line_ = line;
    col_ = 0;
  }
  style_ = kDefaultStyle;
  fresh_ = true;
}

void Presenter::start_region(const Frame& f) {
  wrap_ = (f.width + opt_.columns - 1) / opt_.columns;
  owned_ = last_ = line_;
  for (Cell& c : shown_) c = Cell{};
  painted_any_ = false;
  painted_ = -1;
  // The region begins with the first row that shows anything, or with the
  // cursor's row, on the line the terminal's cursor is on.
  int first = f.row;
  for (int r = 0; r < f.row; ++r) {
    const Cell* row = row_of(f, r);
    if (std::any_of(row, row + f.width, [](Cell c) { return c.ch != 0; })) {
      first = r;
      break;
    }
  }
  base_ = owned_ - static_cast<long>(first) * wrap_;
  fresh_ = false;
}

// A form feed clears the terminal, and the screen's rows take its lines from
// the top.
void Presenter::clear_terminal() {
  out_ += kReset;
  out_ += kClear;
  style_ = kDefaultStyle;
  owned_ = line_ = base_ = 0;
  col_ = 0;
  last_ = opt_.lines - 1;
  for (Cell& c : shown_) c = Cell{};
  painted_any_ = false;
  painted_ = -1;
  fresh_ = false;
}

// The terminal's lines moved up with the screen's rows; the rows brought in
// at the bottom have nothing painted yet.
void Presenter::shift(int k) {
  base_ += static_cast<long>(k) * wrap_;
  const auto moved = static_cast<std::size_t>((kRows - k) * kMaxColumns);
  std::copy_n(shown_.begin() + static_cast<long>(k) * kMaxColumns, moved, shown_.begin());
  std::fill(shown_.begin() + static_cast<long>(moved), shown_.end(), Cell{});
}

void Presenter::paint(const Frame& f) {
  const int w = f.width;
  auto shown_row = [&](int r) { return &shown_[static_cast<std::size_t>(r * kMaxColumns)]; };
  // The lowest line this show may paint.
  long need = line_of(f.row, f.col);
  for (int r = 0; r < kRows; ++r) {
    if (!same_row(row_of(f, r), shown_row(r), w) && needed(f, r)) {
      need = std::max(need, line_of(r, w - 1));
    }
  }
  for (int r = 0; r < kRows; ++r) {
    Cell* shown = shown_row(r);
    if (same_row(row_of(f, r), shown, w)) continue;
    for (int c = 0; c < w; ++c) {
      const Cell cell = f.at(r, c);
      if (looks_same(cell, shown[c])) {
        shown[c] = cell;
        continue;
      }
      const long line = line_of(r, c);
      if (line > need) continue;         // waits until it is needed
      if (line < reach_top()) continue;  // its line is above the terminal's top
      const int tc = c % opt_.columns;
      if (line == line_ && col_ >= 0 && tc > col_ && tc - col_ <= kBridge) {
        // Write over a short gap of cells that look as they are.
        bool safe = true;
        for (int g = c - (tc - col_); g < c; ++g) {
          safe = safe && looks_same(f.at(r, g), shown[g]) && (line > owned_ || f.at(r, g).ch != 0);
        }
        if (safe) {
          for (int g = c - (tc - col_); g < c; ++g) put_cell(f.at(r, g));
        }
      }
      move_to(line, tc);
      put_cell(cell);
      shown[c] = cell;
      painted_ = std::max(painted_, line);
      painted_any_ = true;
    }
  }
}

void Presenter::show_terminal(const Frame& f, Moment moment) {
  mono_ = f.mono;
  if (blanked(f) && !(started_ && same_cells(f, prev_))) {
    clear_terminal();
  } else if (fresh_ || !started_ || f.width != prev_.width) {
    if (!fresh_ && started_) leave_region();  // another mode's width
    start_region(f);
  } else if (const int k = shift_of(f)) {
    shift(k);
  }
  paint(f);
  const long cursor = line_of(f.row, f.col);
  if (cursor >= reach_top()) move_to(cursor, f.col % opt_.columns);
  set_style(kDefaultStyle);
  if (moment == Moment::kExit) {
    leave_region();
    owned_ = last_ = line_;
    painted_any_ = false;
  }
}

}  // namespace pc::present
