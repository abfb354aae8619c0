// pc/testctl.cpp: the test controls of machine.h. They set and read the
// emulated machine only; nothing here reaches the host's terminal.
#include <algorithm>
#include <cstring>

#include "pc/state.h"

namespace pc::test {
namespace {

using detail::m;

void snapshot_memory() {
  m.shadow_color = m.color;
  m.shadow_mono = m.mono;
}

}  // namespace

void reset() {
  detail::power_on(detail::kBlank);
  m.heap_countdown = 0;
  m.keys.clear();
  m.keypos = 0;
  m.err.clear();
  m.testing = true;
}

void set_mode(std::uint8_t mode) {
  m.mode = mode;
  if (m.logging) snapshot_memory();
}

void set_page(std::uint8_t page) {
  m.page = static_cast<std::uint8_t>(page % detail::kPages);
}

void set_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t col) {
  bios_setcursor(page, row, col);
}

void heap_fail_at(int n) {
  m.heap_countdown = std::max(n, 0);
}
int heap_live() {
  return m.heap_live;
}
int files_open() {
  return m.handles_open;
}

void set_keys(std::string_view keys) {
  m.keys.assign(keys);
  m.keypos = 0;
}

std::size_t keys_left() {
  return m.keys.size() - m.keypos;
}

std::string take_stderr() {
  std::string s;
  s.swap(m.err);
  return s;
}

void crt_script(std::vector<std::uint8_t> values) {
  m.crt = std::move(values);
  m.crtpos = 0;
}

void log_events(bool on) {
  if (on && !m.logging) snapshot_memory();
  m.logging = on;
}

std::vector<Event> take_events() {
  detail::note_writes();
  std::vector<Event> e;
  e.swap(m.events);
  return e;
}

std::vector<std::string> screen_rows() {
  std::vector<std::string> rows;
  const std::uint8_t* page = detail::active_text_page();
  if (!page) return rows;
  const auto width = static_cast<std::size_t>(detail::columns_of(m.mode));
  for (std::size_t r = 0; r < detail::kTextRows; ++r) {
    std::string s(width, ' ');
    for (std::size_t c = 0; c < width; ++c) s[c] = static_cast<char>(page[(r * width + c) * 2]);
    rows.push_back(std::move(s));
  }
  return rows;
}

std::uint8_t attr_at(int row, int col) {
  const std::uint8_t* page = detail::active_text_page();
  const int width = detail::columns_of(m.mode);
  if (!page || row < 0 || row >= detail::kTextRows || col < 0 || col >= width) return 0;
  return page[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(col)) *
                  2 +
              1];
}

}  // namespace pc::test
