// pc/machine.h: powering the stand-in on and off, for the program's main and
// for tests that drive the program in-process against an emulated PC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// Runs the program's entry on the host: the machine in mode 3 (80 x 25
// colour text), page 0, the cursor at row 24, column 0; the emulated screen
// shown on standard output by the terminal presenter; keys from standard
// input. The terminal's settings are restored on every way out, signals
// included. Returns the entry's exit status.
//
// Standard output, on a terminal whose TERM names one (not "dumb"): the
// screen inline, below the command, in the attributes' colours (NO_COLOR,
// set to a non-empty value, drops them); only changed cells are sent, a scroll of
// the screen is line feeds at the bottom, a form feed clears the terminal,
// and at the end the terminal is on a fresh line below the output with its
// own colours. A terminal narrower than the screen takes each row on as
// many lines as it needs; on one shorter than 25 lines the view follows the
// output and blank rows below the cursor wait until they are needed.
// Anywhere else (a pipe, a file, TERM=dumb or no TERM): plain lines, each
// screen row once the cursor has left it by a line feed or scroll, trailing
// blanks trimmed, ended by "\n"; before a key is awaited and at the end the
// row so far is written (the rest of that row follows when it is complete);
// a form feed ends a row in progress and writes nothing itself. No escape
// sequences, no carriage returns. Cells show the PC's glyphs (code page
// 437) as UTF-8 when the locale's character set is UTF-8, else codes
// outside printable ASCII as "?". If standard output goes away the program
// goes on without it.
//
// Standard input: on a terminal, no echo and no line buffering while the
// program runs; while a key is awaited Ctrl-C, Ctrl-Z and Ctrl-S are keys
// too (outside a key wait Ctrl-C still ends the program, Ctrl-Z stops it).
// A key that the terminal sends as several bytes gives several keys.
//
// Standard error: when it is the terminal that shows the screen, the
// library's lines go through the teletype at the screen's cursor; otherwise
// they reach it unchanged.
int run_on_host(int (*entry)(int argc, char** argv), int argc, char** argv);

// For a host that draws the adapter memory itself in place of a terminal (a
// web page): `shown` is called where run_on_host would show the screen, each
// time the active page's cursor is set, and standard error goes through the
// teletype at the cursor, a line feed as CR LF, as on DOS. Null takes the
// watcher away.
void watch_screen(void (*shown)());

}  // namespace pc

// Test controls. They touch only the emulated machine, never the host's
// terminal: a test run has no presenter, and standard error is captured.
namespace pc::test {

// A fresh machine: text pages blank (spaces in attribute 07h), mode 3,
// page 0, every page's cursor at row 24, column 0; the CRT status register
// reporting retrace; no keys (end of input); no heap failures; standard
// error captured; the event log off and empty.
void reset();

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

// CRT status register: the values returned by the next reads of port 3DAh,
// in order; once they are used up every read reports vertical retrace.
void crt_script(std::vector<std::uint8_t> values);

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
