// pc/machine.h: running the program on the stand-in, for the program's main
// and for the web page's entry.
#pragma once

#include <cstddef>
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

// Whether the host's locale (LC_ALL, LC_CTYPE, LANG, the first one set)
// names the character set UTF-8, as the terminal presenter decides it.
bool host_utf8();

// For a host that draws the adapter memory itself in place of a terminal (a
// web page): runs the program's entry on the machine as it stands, with
// `shown` called where run_on_host would show the screen, each time the
// active page's cursor is set; standard error goes through the teletype at
// the cursor, a line feed as CR LF, as on DOS, and is shown once per line;
// there are no keys (end of input), and file names are the host's, as
// given. Each line the program reports (dos_report: why it stopped, what it
// left out) is handed to `reported` as well, when that is not null. Returns
// the entry's exit status.
int run_in_page(int (*entry)(int argc, char** argv), int argc, char** argv, void (*shown)(),
                void (*reported)(const char* text, std::size_t len) = nullptr);

}  // namespace pc
