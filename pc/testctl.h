// pc/testctl.h: the test controls of the PC stand-in, for the tests, the
// fuzz targets and the developer tools only (library tabsheet_pctest):
// neither the program nor the installed libraries hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Test controls. They touch only the emulated machine, never the host's
// terminal: a test run has no presenter, and standard error is captured.
namespace pc::test {

// A fresh machine: text pages blank (spaces in attribute 07h), mode 3,
// page 0, every page's cursor at row 24, column 0; the CRT status register
// reporting retrace; no keys (end of input); no heap failures; standard
// error captured; the event log off and empty. Keys, standard error and
// DOS names are the tests' from here on (run_on_host takes them over while
// it runs).
void reset();

// A page's host on the test machine: as pc::run_in_page, `shown` is called
// each time the active page's cursor is set and standard error goes
// through the teletype (and not to take_stderr); keys and names stay the
// tests'. Null goes back to the plain test backend.
void watch_screen(void (*shown)());

void set_mode(std::uint8_t mode);  // any mode 0-255; 0-7 are the PC's own
void set_page(std::uint8_t page);
void set_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t col);

// Heap failures: the n-th allocation from now fails (1 = the next one), and
// every allocation after it succeeds again; 0 switches failures off.
void heap_fail_at(int n);
// Number of blocks handed out and not yet released.
int heap_live();
// Number of DOS file handles open now (dos_open and dos_create, less
// dos_close), for checks that a failure path closes what it opened.
int files_open();

// Keys for dos_getkey: these bytes in order, then end of input.
void set_keys(std::string_view keys);
// Keys not yet read.
std::size_t keys_left();

// Everything written to standard error since reset (or the last take).
std::string take_stderr();
// Every line the program reported with dos_report since reset (or the last
// take), as it was given; the host writes these to standard error where the
// screen is not on a terminal.
std::string take_reports();

// The cursor's row of the active page each time a write waited its stretch
// (a second, or set_waits's) for its reader and the screen was shown, since reset (or the last
// take).
std::vector<std::string> take_waits();
// Shortens the waits on a reader until the next reset: a write waits
// `shown_ms` before the screen is shown (a second after reset), a create
// waits `fifo_ms` for a FIFO's reader (five seconds after reset).
void set_waits(int shown_ms, int fifo_ms);

// The folders read to match names without regard to case since reset (one
// count per listing taken from the host).
int folder_reads();

// CRT status register: the values returned by the next reads of port 3DAh,
// in order; once they are used up every read reports vertical retrace.
void crt_script(std::vector<std::uint8_t> values);

// The BIOS tick count: the next read gives `count`, each read after it
// `step` more. After reset the clock stands at 0 (step 0); a step of 1
// makes every read a new tick.
void set_ticks(std::uint32_t count, std::uint32_t step);
// The event log: each status-register read, each mask and unmask, and each
// byte of adapter memory written between them, in order. Writes are seen by
// comparing the memory with what it held at the last event: the bytes that
// changed since then come out in address order, and a write that stores the
// value a byte already holds leaves no trace, so a test that counts writes
// first fills the memory with something the code under test never writes.
struct Event {
  enum Kind : std::uint8_t { kRead, kMask, kUnmask, kWrite } kind;
  std::uint32_t offset;  // kWrite: byte offset in B800h (or B000h in mode 7)
  std::uint8_t value;    // kRead: the value returned; kWrite: the byte written
};
void log_events(bool on);
std::vector<Event> take_events();

// The rows of the active text page as lines of characters (trailing blanks
// kept), and the attribute of one cell.
std::vector<std::string> screen_rows();
std::uint8_t attr_at(int row, int col);

}  // namespace pc::test
