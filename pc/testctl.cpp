// pc/testctl.cpp: the test controls of testctl.h: the test backend (keys
// from a script, standard error captured), the CRT status script and the
// event log. They set and read the emulated machine only; nothing here
// reaches the host's terminal.
#include "pc/testctl.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/state.h"

namespace pc::test {
namespace {

using detail::m;

// One instance, t, holds everything the controls script or capture. The scripts (keys, crt) are
// read through a position and stay whole until replaced or reset; the captures grow until a take
// swaps them out.
struct Tooling {
  std::string keys;
  std::size_t keypos = 0;
  std::string err;
  std::string reports;  // the lines the program reported (dos_report)
  std::vector<std::string> waits;
  std::vector<std::uint8_t> crt;
  std::size_t crtpos = 0;
  std::uint32_t ticks = 0;
  std::uint32_t tickstep = 0;
  // The event log, and the adapter memory as the last event saw it.
  bool logging = false;
  std::vector<Event> events;
  std::array<std::uint8_t, kColorMemSize> shadow_color{};
  std::array<std::uint8_t, kMonoMemSize> shadow_mono{};
};
Tooling t;

// Makes the shadows equal to memory, so that nothing written before this moment is logged as a
// change.
void snapshot_memory() {
  t.shadow_color = m.color;
  t.shadow_mono = m.mono;
}

// Compares in blocks of 64 bytes and looks at single bytes only in a block that differs: a change
// at offset 130 passes blocks 0 and 64 and is found in block 128. The size must be a multiple of
// 64, or the last comparison would run past both arrays. The shadow is brought up to date even
// when `record` is false.
void note_changes(const std::uint8_t* mem, std::uint8_t* shadow, std::size_t size, bool record) {
  constexpr std::size_t kBlock = 64;
  for (std::size_t i = 0; i < size; i += kBlock) {
    if (std::memcmp(mem + i, shadow + i, kBlock) == 0) continue;
    for (std::size_t j = i; j < i + kBlock; ++j) {
      if (mem[j] == shadow[j]) continue;
      if (record) t.events.push_back({Event::kWrite, static_cast<std::uint32_t>(j), mem[j]});
      shadow[j] = mem[j];
    }
  }
}

// Records every byte of adapter memory that changed since the last event.
void note_writes() {
  if (!t.logging) return;
  // Both adapters are compared, but only the one the current mode shows gives events. The other's
  // changes are absorbed, so they do not turn up later as new writes.
  const bool mono = m.mode == 7;
  note_changes(m.color.data(), t.shadow_color.data(), kColorMemSize, !mono);
  note_changes(m.mono.data(), t.shadow_mono.data(), kMonoMemSize, mono);
}

std::uint8_t crt_status() {
  return t.crtpos < t.crt.size() ? t.crt[t.crtpos++] : detail::kRetraceNow;
}

void inport(std::uint16_t port, std::uint8_t value) {
  // Pending writes are logged first, so they stand before this read in the event order.
  note_writes();
  if (t.logging) t.events.push_back({Event::kRead, port, value});
}

void masked(bool on) {
  note_writes();
  if (t.logging) t.events.push_back({on ? Event::kMask : Event::kUnmask, 0, 0});
}

// Gives the count before stepping it: set_ticks(100, 5) yields 100, 105, 110.
std::uint32_t ticks() {
  const std::uint32_t now = t.ticks;
  t.ticks += t.tickstep;
  return now;
}

const detail::Probe kProbe{crt_status, inport, masked, ticks};

int scripted_key() {
  // The cast keeps bytes above 127 in the range 0-255 where char is signed.
  if (t.keypos < t.keys.size()) return static_cast<unsigned char>(t.keys[t.keypos++]);
  return kEndOfInput;
}

void captured_stderr(const char* text, std::size_t len) {
  t.err.append(text, len);
}

void captured_report(const char* text, std::size_t len) {
  t.reports.append(text, len);
}

// The cursor's row each time a write waited for its reader.
void waited() {
  // Outside text modes there are no rows; an empty string is still recorded, so the number of
  // waits stays right.
  const std::vector<std::string> rows = screen_rows();
  const std::size_t row = m.currow[m.page];
  t.waits.push_back(row < rows.size() ? rows[row] : std::string());
}

const detail::Backend kTest{.getkey = scripted_key,
                            .put_stderr = captured_stderr,
                            .cursor_set = detail::no_cursor,
                            .scrolled = detail::no_scroll,
                            .dos_names = true,
                            .report = captured_report,
                            .waiting = waited};
const detail::Backend kTestWatched{.getkey = scripted_key,
                                   .put_stderr = detail::watched_stderr,
                                   .cursor_set = detail::watched_cursor,
                                   .scrolled = detail::no_scroll,
                                   .dos_names = true,
                                   .report = captured_report,
                                   .waiting = waited};

}  // namespace

// The count of live blocks is not set back here, so a test compares heap_live before and after.
// The shadows are left stale too, since log_events takes a new snapshot when logging starts.
void reset() {
  detail::power_on(detail::kBlank);
  detail::heap.fail_countdown = 0;
  t.keys.clear();
  t.keypos = 0;
  t.err.clear();
  t.reports.clear();
  t.waits.clear();
  detail::waits = detail::Waits{};
  detail::forget_folders();
  t.crt.clear();
  t.crtpos = 0;
  t.ticks = 0;
  t.tickstep = 0;
  t.logging = false;
  t.events.clear();
  detail::watch(nullptr);
  detail::use_backend(&kTest);
  detail::probe = &kProbe;
  dos_before_stderr(nullptr);
}

void set_waits(int shown_ms, int fifo_ms) {
  detail::waits = detail::Waits{.shown_ms = shown_ms, .fifo_reader_ms = fifo_ms};
}

void watch_screen(void (*shown)()) {
  detail::watch(shown);
  detail::use_backend(shown ? &kTestWatched : &kTest);
}

void set_mode(std::uint8_t mode) {
  m.mode = mode;
  // Writes not yet logged are dropped into the shadow here, so the next event reports only what
  // follows the mode change.
  if (t.logging) snapshot_memory();
}

void set_page(std::uint8_t page) {
  // The remainder keeps the page a valid index into currow and curcol.
  m.page = static_cast<std::uint8_t>(page % kPages);
}

void set_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t col) {
  bios_setcursor(page, row, col);
}

void heap_fail_at(int n) {
  // A negative n counts as 0, which switches failures off.
  detail::heap.fail_countdown = std::max(n, 0);
}
int heap_live() {
  return detail::heap.live;
}
int files_open() {
  return detail::dos_files_open();
}
int folder_reads() {
  return detail::dos_folder_reads();
}

void set_keys(std::string_view keys) {
  t.keys.assign(keys);
  t.keypos = 0;
}

std::size_t keys_left() {
  return t.keys.size() - t.keypos;
}

std::string take_stderr() {
  std::string s;
  s.swap(t.err);
  return s;
}

std::string take_reports() {
  std::string s;
  s.swap(t.reports);
  return s;
}

std::vector<std::string> take_waits() {
  std::vector<std::string> w;
  w.swap(t.waits);
  return w;
}

void crt_script(std::vector<std::uint8_t> values) {
  t.crt = std::move(values);
  t.crtpos = 0;
}

void set_ticks(std::uint32_t count, std::uint32_t step) {
  t.ticks = count;
  t.tickstep = step;
}

void log_events(bool on) {
  // Only a change from off to on takes a snapshot; a repeated call while logging keeps the writes
  // still pending.
  if (on && !t.logging) snapshot_memory();
  t.logging = on;
}

std::vector<Event> take_events() {
  // Picks up writes made after the last event, which no later read or mask has logged. Call it
  // before switching logging off, or those writes are missed.
  note_writes();
  std::vector<Event> e;
  e.swap(t.events);
  return e;
}

std::vector<std::string> screen_rows() {
  std::vector<std::string> rows;
  const std::uint8_t* page = detail::active_text_page();
  if (!page) return rows;
  const auto width = static_cast<std::size_t>(columns_of(m.mode));
  for (std::size_t r = 0; r < kTextRows; ++r) {
    std::string s(width, ' ');
    // A cell is two bytes, character then attribute: at width 80, row 1, column 2 is read from
    // byte 164.
    for (std::size_t c = 0; c < width; ++c) s[c] = static_cast<char>(page[(r * width + c) * 2]);
    rows.push_back(std::move(s));
  }
  return rows;
}

std::uint8_t attr_at(int row, int col) {
  const std::uint8_t* page = detail::active_text_page();
  const int width = columns_of(m.mode);
  // The 0 returned outside the screen or a text mode is also a possible attribute, so it does not
  // by itself tell the two apart.
  if (!page || row < 0 || row >= kTextRows || col < 0 || col >= width) return 0;
  return page[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(col)) *
                  2 +
              1];
}

}  // namespace pc::test
