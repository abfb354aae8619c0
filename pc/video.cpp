// pc/video.cpp: the display adapters' memory, the video BIOS (mode, cursor,
// teletype), the CRT status port and interrupt masking.
#include <time.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pc/state.h"

namespace pc {
namespace detail {

Machine m;

namespace {

// The colour DOS's console output draws with in graphics modes (the BIOS
// takes the low bits: colour 3 in modes 4 and 5, a lit pixel in mode 6).
constexpr std::uint8_t kTeletypeColor = 0x07;

void set_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t col, bool by_teletype) {
  const std::uint8_t p = page % kPages;
  m.currow[p] = row;
  m.curcol[p] = col;
  if (p == m.page) backend().cursor_set(by_teletype);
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
        backend().scrolled();
        const std::uint8_t fill = cell(r, c)[1];
        const std::size_t rowbytes = w * 2;
        std::memmove(page, page + rowbytes, rowbytes * (kTextRows - 1));
        for (int i = 0; i < width; ++i) {
          cell(kTextRows - 1, i)[0] = kBlank;
          cell(kTextRows - 1, i)[1] = fill;
        }
      });
}

// The glyph of glyph_of, as scrputs draws it: a box for the codes 128-255.
void draw_glyph(std::uint8_t ch, int row, int col) {
  const bool twobits = m.mode != 6;
  const std::size_t cell = static_cast<std::size_t>(row) * kCgaRowBytes +
                           static_cast<std::size_t>(col) * (twobits ? 2 : 1);
  cga_glyph(m.color.data(), cell, twobits, glyph_of(ch), kTeletypeColor & 3u, 0);
}

// Rows 1-24 move up by eight scan lines in both banks; row 24 becomes colour 0.
void graphics_scroll() {
  constexpr std::size_t kRowsBytes = kCgaRowBytes * (kTextRows - 1);
  for (std::size_t bank : {std::size_t{0}, kCgaOddBank}) {
    std::uint8_t* base = m.color.data() + bank;
    std::memmove(base, base + kCgaRowBytes, kRowsBytes);
    std::memset(base + kRowsBytes, 0, kCgaRowBytes);
  }
}

void graphics_teletype(std::uint8_t ch, int& row, int& col) {
  teletype_step(
      ch, columns_of(m.mode), row, col, [&](int r, int c) { draw_glyph(ch, r, c); },
      [](int, int) { graphics_scroll(); });
}

// Each glyph byte with every bit doubled: the pixels of modes 4 and 5 in
// one 16-bit word, leftmost pixel in the top bits.
constexpr auto kSpread = [] {
  std::array<std::uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned w = 0;
    for (int bit = 7; bit >= 0; --bit) w = (w << 2) | ((b >> bit) & 1u ? 3u : 0u);
    t[b] = static_cast<std::uint16_t>(w);
  }
  return t;
}();
static_assert(kSpread[0x81] == 0xC003 && kSpread[0xFF] == 0xFFFF);

}  // namespace

std::uint8_t* active_text_page() {
  return is_text_mode(m.mode) ? text_page(m.mode, m.page) : nullptr;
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
}

const Probe* probe = nullptr;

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

void cga_glyph(std::uint8_t* mem, std::size_t cell, bool twobits, const std::uint8_t* glyph,
               std::uint8_t fg, std::uint8_t bg) {
  const auto fgword = static_cast<std::uint16_t>((fg & 3u) * 0x5555u);
  const auto bgword = static_cast<std::uint16_t>((bg & 3u) * 0x5555u);
  for (int line = 0; line < kGlyphLines; ++line) {
    const std::uint8_t bits = glyph ? glyph[line] : 0;
    std::uint8_t* at = mem + cga_offset(line, cell);
    if (!twobits) {
      at[0] = bits;
      continue;
    }
    const std::uint16_t spread = detail::kSpread[bits];
    const auto word = static_cast<std::uint16_t>((spread & fgword) | (~spread & bgword));
    at[0] = static_cast<std::uint8_t>(word >> 8);  // the leftmost four pixels
    at[1] = static_cast<std::uint8_t>(word);
  }
}

VideoState bios_getmode() {
  return {m.mode, static_cast<std::uint8_t>(columns_of(m.mode)), m.page};
}

void bios_getcursor(std::uint8_t page, std::uint8_t* row, std::uint8_t* col) {
  *row = m.currow[page % kPages];
  *col = m.curcol[page % kPages];
}

void bios_setcursor(std::uint8_t page, std::uint8_t row, std::uint8_t col) {
  detail::set_cursor(page, row, col, false);
}

// Text modes and the CGA graphics modes; the adapters of the modes above 7
// are not part of this machine, so there the teletype shows nothing and the
// cursor stays.
void bios_teletype(std::uint8_t ch) {
  const bool text = is_text_mode(m.mode);
  if (!text && !is_cga_graphics(m.mode)) return;
  const int width = columns_of(m.mode);
  int row = std::min<int>(m.currow[m.page], kTextRows - 1);
  int col = std::min<int>(m.curcol[m.page], width - 1);
  if (text) {
    detail::text_teletype(ch, row, col);
  } else {
    detail::graphics_teletype(ch, row, col);
  }
  detail::set_cursor(m.page, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col), true);
}

// ---- CRT status port and interrupt masking

std::uint8_t inportb(std::uint16_t port) {
  const detail::Probe* probe = detail::probe;
  std::uint8_t value = 0xFF;  // nothing answers on other ports
  if (port == kCrtStatusPort) value = probe ? probe->crt_status() : detail::kRetraceNow;
  if (probe) probe->inport(port, value);
  return value;
}

// ---- BIOS time of day

namespace {
// The timer's input clock and its divisor: one tick every 65536 periods.
constexpr std::uint64_t kTimerHz = 1193182;
constexpr std::uint64_t kTickPeriods = 65536;
}  // namespace

#if defined(__EMSCRIPTEN__)
namespace {
// In a web page every read of the clock is a call out to the browser's
// performance.now(), which costs more than copying a record: the clock is
// read on every call at first, and while the reads come less than a
// millisecond apart only on every second, fourth ... call, up to every 64th;
// once a read finds a millisecond or more gone by, on every call again. A
// caller that polls the count sees a tick some 2 ms late at most, when its
// calls keep their pace; the ticks are 55 ms apart.
constexpr std::uint32_t kLongestStride = 64;
constexpr double kQuickMs = 1.0;
struct PageClock {
  std::uint32_t tick = 0;    // the count at the last read
  std::uint32_t stride = 1;  // the calls from one read to the next
  std::uint32_t calls = 0;   // since the last read
  double read_at = 0;        // the last read's time, in ms
} page_clock;
}  // namespace

std::uint32_t bios_ticks() {
  if (detail::probe) return detail::probe->ticks();
  PageClock& c = page_clock;
  if (++c.calls < c.stride) return c.tick;
  c.calls = 0;
  const double now = emscripten_get_now();
  c.stride = now - c.read_at < kQuickMs ? std::min(c.stride * 2, kLongestStride) : 1;
  c.read_at = now;
  const auto periods = static_cast<std::uint64_t>(now * static_cast<double>(kTimerHz) / 1000.0);
  c.tick = static_cast<std::uint32_t>(periods / kTickPeriods);
  return c.tick;
}
#else
namespace {
constexpr std::uint64_t kNanos = 1'000'000'000;
// Linux's coarse clock is read from memory the kernel keeps, without a
// system call, and moves every few milliseconds: plenty for 55 ms ticks.
// Elsewhere the plain monotonic clock.
#if defined(__linux__) && defined(CLOCK_MONOTONIC_COARSE)
constexpr clockid_t kTickClock = CLOCK_MONOTONIC_COARSE;
#else
constexpr clockid_t kTickClock = CLOCK_MONOTONIC;
#endif
}  // namespace

std::uint32_t bios_ticks() {
  if (detail::probe) return detail::probe->ticks();
  timespec now{};
  if (::clock_gettime(kTickClock, &now) != 0) ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto periods = static_cast<std::uint64_t>(now.tv_sec) * kTimerHz +
                       static_cast<std::uint64_t>(now.tv_nsec) * kTimerHz / kNanos;
  return static_cast<std::uint32_t>(periods / kTickPeriods);
}
#endif

void cli() {
  if (detail::probe) detail::probe->masked(true);
}

void sti() {
  if (detail::probe) detail::probe->masked(false);
}

}  // namespace pc
