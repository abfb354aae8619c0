// pc/video.cpp: the display adapters' memory, the video BIOS (mode, cursor,
// teletype), the CRT status port and interrupt masking, and the event log
// that tests read to see what happened between them.
#include <algorithm>
#include <cstring>

#include "pc/state.h"

namespace pc {
namespace detail {

Machine m;

namespace {

// CGA graphics memory: bank 0 holds the even scan lines, bank 1 the odd
// ones; a character row is four scan lines of 80 bytes in each bank.
constexpr std::size_t kOddBank = 0x2000;
constexpr std::size_t kScanLine = 80;
constexpr std::size_t kGraphicsRow = 4 * kScanLine;  // one character row in one bank
constexpr int kGlyphLines = 8;
// The colour DOS's console output draws with in graphics modes (the BIOS
// takes the low bits: colour 3 in modes 4 and 5, a lit pixel in mode 6).
constexpr std::uint8_t kTeletypeColor = 0x07;

std::size_t page_size(std::uint8_t mode) {
  return columns_of(mode) == 40 ? kPageSize40 : kPageSize80;
}

std::uint8_t* text_page(std::uint8_t mode, std::uint8_t page) {
  if (!is_text_mode(mode)) return nullptr;
  std::uint8_t* mem = mode == 7 ? m.mono.data() : m.color.data();
  return mem + static_cast<std::size_t>(page % kPages) * page_size(mode);
}

void note_changes(const std::uint8_t* mem, std::uint8_t* shadow, std::size_t size, bool record) {
  constexpr std::size_t kBlock = 64;
  for (std::size_t i = 0; i < size; i += kBlock) {
    if (std::memcmp(mem + i, shadow + i, kBlock) == 0) continue;
    for (std::size_t j = i; j < i + kBlock; ++j) {
      if (mem[j] == shadow[j]) continue;
      if (record) m.events.push_back({test::Event::kWrite, static_cast<std::uint32_t>(j), mem[j]});
      shadow[j] = mem[j];
    }
  }
}

// ---- Teletype

// One character of teletype output: bell, backspace, carriage return and
// line feed act on the cursor; any other code is drawn and the cursor moves
// on, to the next row after the last column; below the bottom row the
// screen scrolls up by one.
template <class Draw, class Scroll>
void teletype_step(std::uint8_t ch, int width, int& row, int& col, Draw draw, Scroll scroll) {
  switch (ch) {
    case '\a':
      return;
    case '\b':
      if (col > 0) --col;
      return;
    case '\r':
      col = 0;
      return;
    case '\n':
      break;
    default:
      draw(row, col);
      if (++col < width) return;
      col = 0;
  }
  if (row < kTextRows - 1) {
    ++row;
    return;
  }
  scroll(row, col);
}

void text_teletype(std::uint8_t ch, int& row, int& col) {
  const int width = columns_of(m.mode);
  const std::size_t w = static_cast<std::size_t>(width);
  std::uint8_t* page = text_page(m.mode, m.page);
  auto cell = [&](int r, int c) {
    return page + (static_cast<std::size_t>(r) * w + static_cast<std::size_t>(c)) * 2;
  };
  teletype_step(
      ch, width, row, col,
      // The character only: the cell keeps its attribute.
      [&](int r, int c) { cell(r, c)[0] = ch; },
      // The new bottom row is blanked in the attribute of the cell under the
      // cursor, as it stands when the scroll is decided.
      [&](int r, int c) {
        ++m.teletype_scrolls;
        const std::uint8_t fill = cell(r, c)[1];
        const std::size_t rowbytes = w * 2;
        std::memmove(page, page + rowbytes, rowbytes * (kTextRows - 1));
        for (int i = 0; i < width; ++i) {
          cell(kTextRows - 1, i)[0] = kBlank;
          cell(kTextRows - 1, i)[1] = fill;
        }
      });
}

std::size_t graphics_cell(int row, int col, std::uint8_t mode) {
  const std::size_t bytes = mode == 6 ? 1 : 2;
  return static_cast<std::size_t>(row) * kGraphicsRow + static_cast<std::size_t>(col) * bytes;
}

// Mode 4 and 5 pixels are two bits each: a font bit becomes `color` when set
// and colour 0 when clear, so the cell is drawn opaque.
std::uint16_t widen(std::uint8_t bits, std::uint8_t color) {
  std::uint16_t out = 0;
  for (int b = 7; b >= 0; --b) {
    out = static_cast<std::uint16_t>(out << 2);
    if (bits & (1u << b)) out = static_cast<std::uint16_t>(out | (color & 3u));
  }
  return out;
}

// The ROM holds glyphs for codes 0-127 only; codes 128-255 are drawn as an
// empty cell rather than from memory beyond the table.
void draw_glyph(std::uint8_t ch, int row, int col) {
  std::uint8_t* mem = m.color.data();
  const std::uint8_t* glyph =
      ch < kFontGlyphs ? romfont() + static_cast<std::size_t>(ch) * kGlyphLines : nullptr;
  const std::size_t cell = graphics_cell(row, col, m.mode);
  for (int line = 0; line < kGlyphLines; ++line) {
    const std::uint8_t bits = glyph ? glyph[line] : 0;
    std::uint8_t* at =
        mem + (line & 1 ? kOddBank : 0) + static_cast<std::size_t>(line >> 1) * kScanLine + cell;
    if (m.mode == 6) {
      at[0] = bits;
    } else {
      const std::uint16_t px = widen(bits, kTeletypeColor);
      at[0] = static_cast<std::uint8_t>(px >> 8);
      at[1] = static_cast<std::uint8_t>(px & 0xFF);
    }
  }
}

// Rows 1-24 move up by eight scan lines in both banks; row 24 becomes colour 0.
void graphics_scroll() {
  constexpr std::size_t kRowsBytes = kGraphicsRow * (kTextRows - 1);
  for (std::size_t bank : {std::size_t{0}, kOddBank}) {
    std::uint8_t* base = m.color.data() + bank;
    std::memmove(base, base + kGraphicsRow, kRowsBytes);
    std::memset(base + kRowsBytes, 0, kGraphicsRow);
  }
}

void graphics_teletype(std::uint8_t ch, int& row, int& col) {
  teletype_step(
      ch, columns_of(m.mode), row, col, [&](int r, int c) { draw_glyph(ch, r, c); },
      [](int, int) { graphics_scroll(); });
}

}  // namespace

std::uint8_t* active_text_page() {
  return text_page(m.mode, m.page);
}

void note_writes() {
  if (!m.logging) return;
  const bool mono = m.mode == 7;
  note_changes(m.color.data(), m.shadow_color.data(), kColorMemSize, !mono);
  note_changes(m.mono.data(), m.shadow_mono.data(), kMonoMemSize, mono);
}

void power_on(std::uint8_t cell_char) {
  for (auto* mem : {&m.color, &m.mono}) {
    for (std::size_t i = 0; i < mem->size(); i += 2) {
      (*mem)[i] = cell_char;
      (*mem)[i + 1] = kNormalAttr;
    }
  }
  m.mode = kStartMode;
  m.page = 0;
  m.currow.fill(kStartRow);
  m.curcol.fill(0);
  m.crt.clear();
  m.crtpos = 0;
  m.logging = false;
  m.events.clear();
}

namespace {
// The machine is in its power-on state before anything runs.
[[maybe_unused]] const bool kPoweredOn = (power_on(kBlank), true);
}  // namespace

}  // namespace detail

using detail::m;

// ---- Adapter memory and video BIOS

std::uint8_t* colormem() {
  return m.color.data();
}
std::uint8_t* monomem() {
  return m.mono.data();
}

VideoState bios_getmode() {
  return {m.mode, static_cast<std::uint8_t>(detail::columns_of(m.mode)), m.page};
}

void bios_getcursor(std::uint8_t page, std::uint8_t* row, std::uint8_t* col) {
  *row = m.currow[page % detail::kPages];
  *col = m.curcol[page % detail::kPages];
}

void bios_setcursor(std::uint8_t page, std::uint8_t row, std::uint8_t col) {
  const std::uint8_t p = page % detail::kPages;
  m.currow[p] = row;
  m.curcol[p] = col;
  if (m.on_host && p == m.page) {
    detail::host_show(detail::Moment::kCursor, m.in_teletype ? m.teletype_scrolls : -1);
  }
  if (m.watch && p == m.page) m.watch();
}

void watch_screen(void (*shown)()) {
  m.watch = shown;
}

// Text modes and the CGA graphics modes; the adapters of the modes above 7
// are not part of this machine, so there the teletype shows nothing and the
// cursor stays.
void bios_teletype(std::uint8_t ch) {
  const bool text = detail::is_text_mode(m.mode);
  if (!text && !detail::is_cga_graphics(m.mode)) return;
  const int width = detail::columns_of(m.mode);
  int row = std::min<int>(m.currow[m.page], detail::kTextRows - 1);
  int col = std::min<int>(m.curcol[m.page], width - 1);
  if (text) {
    detail::text_teletype(ch, row, col);
  } else {
    detail::graphics_teletype(ch, row, col);
  }
  m.in_teletype = true;
  bios_setcursor(m.page, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col));
  m.in_teletype = false;
}

// ---- CRT status port and interrupt masking

std::uint8_t inportb(std::uint16_t port) {
  detail::note_writes();
  std::uint8_t value = 0xFF;  // nothing answers on other ports
  if (port == kCrtStatusPort) {
    value = m.crtpos < m.crt.size() ? m.crt[m.crtpos++] : detail::kRetraceNow;
  }
  if (m.logging) m.events.push_back({test::Event::kRead, port, value});
  return value;
}

void cli() {
  detail::note_writes();
  if (m.logging) m.events.push_back({test::Event::kMask, 0, 0});
}

void sti() {
  detail::note_writes();
  if (m.logging) m.events.push_back({test::Event::kUnmask, 0, 0});
}

}  // namespace pc
