// pc/state.h: the emulated machine's state and the geometry of its video
// modes, shared by the stand-in's own sources (never included above pc/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/presenter.h"

namespace pc::detail {

inline constexpr int kPages = 8;
inline constexpr int kTextRows = 25;
inline constexpr std::size_t kPageSize40 = 2048;  // modes 0 and 1
inline constexpr std::size_t kPageSize80 = 4096;  // modes 2, 3 and 7
inline constexpr std::uint8_t kBlank = ' ';
inline constexpr std::uint8_t kNormalAttr = 0x07;  // light grey on black
inline constexpr std::uint8_t kStartMode = 3;
inline constexpr std::uint8_t kStartRow = 24;
inline constexpr std::uint8_t kRetraceNow = kCrtVRetrace | kCrtDisplayOff;

// Characters per row of a video mode, as function 0Fh reports them.
constexpr int columns_of(std::uint8_t mode) {
  switch (mode) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 0x0D:
    case 0x13:
      return 40;
    default:
      return 80;
  }
}
constexpr bool is_text_mode(std::uint8_t mode) {
  return mode <= 3 || mode == 7;
}
constexpr bool is_cga_graphics(std::uint8_t mode) {
  return mode >= 4 && mode <= 6;
}

struct Machine {
  std::array<std::uint8_t, kColorMemSize> color{};
  std::array<std::uint8_t, kMonoMemSize> mono{};
  std::uint8_t mode = kStartMode;
  std::uint8_t page = 0;
  std::array<std::uint8_t, kPages> currow{};
  std::array<std::uint8_t, kPages> curcol{};
  // Heap.
  int heap_countdown = 0;
  int heap_live = 0;
  // Keys of a test run.
  std::string keys;
  std::size_t keypos = 0;
  // Standard error of a test run; testing is set by pc::test::reset, and
  // until then (a program using the libraries on its own) standard error
  // goes straight to the host's.
  bool testing = false;
  std::string err;
  // CRT status script and the event log with the memory it last saw.
  std::vector<std::uint8_t> crt;
  std::size_t crtpos = 0;
  bool logging = false;
  std::vector<test::Event> events;
  std::array<std::uint8_t, kColorMemSize> shadow_color{};
  std::array<std::uint8_t, kMonoMemSize> shadow_mono{};
  // DOS handles now open.
  std::vector<bool> handles;
  int handles_open = 0;
  // True while run_on_host drives the program on the host.
  bool on_host = false;
  // Scrolls the teletype made since the screen was last shown, and whether
  // the cursor is being set by the teletype: then the presenter is told the
  // scroll rather than finding it.
  int teletype_scrolls = 0;
  bool in_teletype = false;
  // The watcher of watch_screen, or null.
  void (*watch)() = nullptr;
};

extern Machine m;

// The text page of the current mode and active page; null in other modes.
std::uint8_t* active_text_page();
// Records every byte of adapter memory that changed since the last event.
void note_writes();
// Puts the machine in its power-on state: mode 3, page 0, every cursor at
// row 24, column 0, text pages holding `cell_char` in attribute 07h.
void power_on(std::uint8_t cell_char);

// ---- The host (host.cpp); reached only while m.on_host is set.

using present::Moment;
void host_show(Moment moment, int shift = -1);
int host_getkey();
void host_stderr(const char* text, std::size_t len);

// Removes the temporaries of files created and not yet committed
// (dosfile.cpp); async-signal-safe, for the handlers of signals that end
// the run.
void drop_pending_files();

}  // namespace pc::detail
