// pc/state.h: the emulated machine's hardware state, the backend that its
// keys, standard error and display go through, and the heap's counts,
// shared by the stand-in's own sources (never included above pc/).
#pragma once

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pc/pc.h"

namespace pc::detail {

inline constexpr std::uint8_t kBlank = ' ';
inline constexpr std::uint8_t kNormalAttr = 0x07;  // light grey on black
inline constexpr std::uint8_t kStartMode = 3;
inline constexpr std::uint8_t kStartRow = 24;
// The CRT status register when nothing else is scripted: vertical retrace.
inline constexpr std::uint8_t kRetraceNow = kCrtVRetrace | kCrtDisplayOff;

// The hardware: adapter memory, the video BIOS's mode, page and cursors.
struct Machine {
  std::array<std::uint8_t, kColorMemSize> color{};
  std::array<std::uint8_t, kMonoMemSize> mono{};
  std::uint8_t mode = kStartMode;
  std::uint8_t page = 0;
  std::array<std::uint8_t, kPages> currow{};
  std::array<std::uint8_t, kPages> curcol{};
};

extern Machine m;

// Where keys come from, where standard error goes, and the display that is
// told when the screen may be shown. One is chosen for the whole run: by
// run_on_host, by run_in_page, by the test controls, or the default (a
// program using the libraries on its own).
struct Backend {
  // dos_getkey: 0-255, or kEndOfInput.
  int (*getkey)();
  // Standard error (handle 2).
  void (*put_stderr)(const char* text, std::size_t len);
  // The active page's cursor was set; `by_teletype` when the teletype set
  // it after drawing.
  void (*cursor_set)(bool by_teletype);
  // The teletype scrolled the active text page up by one row.
  void (*scrolled)();
  // The emulated program runs: DOS's name rules apply to its files.
  bool dos_names;
  // A line of the program's that says why it stopped (dos_report).
  void (*report)(const char* text, std::size_t len);
  // A write has waited waits.shown_ms for its reader: the screen is shown as
  // it stands (the program has brought it up to date).
  void (*waiting)();
};

// How long the stand-in waits on a reader, in milliseconds: a write for
// room before the screen is shown again, and again after each such stretch
// (the count of a run piped into a slow reader moves at least once a
// second); a FIFO without a reader before its create is refused (the run
// never hangs on it). The test controls shorten them.
struct Waits {
  int shown_ms = 1000;
  int fifo_reader_ms = 5000;
};
extern Waits waits;

// write(2) of up to n bytes that shows the screen while the descriptor
// takes none: the descriptor is polled for room, and each waits.shown_ms
// without room the program's routine (dos_before_stderr) brings the screen
// up to date and the backend shows it; the run stays single-threaded. At
// most PIPE_BUF bytes go at once, which a pipe that polls ready takes
// without blocking. For descriptors written directly (devices, FIFOs,
// standard output); a regular file never waits.
long write_waiting(int fd, const unsigned char* data, std::size_t n);

// The default: no keys, standard error straight to the host's, no display,
// the host's names.
extern const Backend kAlone;
const Backend& backend();
// Chooses `b` (null: the default) and returns the one it replaces.
const Backend* use_backend(const Backend* b);

// Standard error on the emulated screen, as a page's host shows it: through
// the teletype at the cursor, a line feed as CR LF, then `shown` once; the
// display hook that calls `shown` (page.cpp).
void watch(void (*shown)());
// Standard error's bytes through the teletype, a line feed as CR LF, as in
// the DOS runtime's text mode.
void teletype_stderr(const char* text, std::size_t len);
void watched_stderr(const char* text, std::size_t len);
void watched_cursor(bool by_teletype);
// No keys: every read is the end of input.
int no_key();
// A display that is told nothing.
void no_cursor(bool by_teletype);
void no_scroll();
void no_report(const char* text, std::size_t len);
void no_wait();

// The test controls' view of the CRT port and the interrupt mask
// (testctl.cpp); null outside the tests.
struct Probe {
  std::uint8_t (*crt_status)();  // the status register's next value
  void (*inport)(std::uint16_t port, std::uint8_t value);
  void (*masked)(bool on);   // cli (true) and sti (false)
  std::uint32_t (*ticks)();  // the BIOS tick count's next value
};
extern const Probe* probe;

// The heap's blocks handed out and not yet released, and its failure
// injection: the allocation that takes fail_countdown to 0 fails (heap.cpp).
// One heap for the process: a block may be released by another thread than
// the one that took it, so both counts are atomic.
struct Heap {
  std::atomic<int> fail_countdown{0};
  std::atomic<int> live{0};
};
extern Heap heap;

// The text page of the current mode and active page; null in other modes.
std::uint8_t* active_text_page();
// Puts the machine in its power-on state: mode 3, page 0, every cursor at
// row 24, column 0, text pages holding `cell_char` in attribute 07h.
void power_on(std::uint8_t cell_char);

// Faults of the running code: never held, so that a fault inside a held
// stretch still reaches its handler (a sanitizer's report, the core dump).
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Every signal but the faults held in the calling thread for the object's
// life: a handler runs in this thread before or after the stretch, never
// inside it. (Another thread may still take a signal meanwhile: what its
// handler reads is kept safe by the stretches' own counts, below.)
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    for (int sig : kFaultSignals) sigdelset(&all, sig);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A stretch that holds the signals, in which a fault signal sent by another
// process (kill: si_code <= 0) waits too: the handler of faults sees that
// a stretch is open, records the signal and returns, and the stretch raises
// it at its end. A fault of the running code itself (si_code > 0) still
// reaches its handler at once. For the creation of a pending file and its
// exchange at the commit: a handler never removes a temporary that is not
// yet recorded, nor a name that, in the middle of an exchange, holds
// another file.
// Both are lock-free atomics, process-wide: a handler in any thread sees
// every thread's stretches.
static_assert(std::atomic<int>::is_always_lock_free);
extern std::atomic<int> held_stretches;  // stretches open now, in every thread
extern std::atomic<int> deferred_fault;  // the sent fault signal waiting, 0 for none

class HeldStretch {
 public:
  HeldStretch() { held_stretches.fetch_add(1); }
  ~HeldStretch() {
    if (held_stretches.fetch_sub(1) == 1) {
      const int sig = deferred_fault.exchange(0);
      if (sig != 0) raise(sig);
    }
  }
  HeldStretch(const HeldStretch&) = delete;
  HeldStretch& operator=(const HeldStretch&) = delete;

 private:
  SignalsHeld held_;
};

// Where the host shows the screen: standard output, or standard error once
// standard output carries the worksheet (console.cpp; read by handlers).
extern volatile sig_atomic_t screen_fd;

// The DOS file handles now open (dosfile.cpp).
int dos_files_open();
// The folder listings kept for name matching are dropped, and their count
// of folder reads starts again from 0 (dosname.cpp).
void forget_folders();
int dos_folder_reads();

// Removes the temporaries of files created and not yet committed
// (pending.cpp); async-signal-safe, for the handlers of signals that end
// the run.
void drop_pending_files();

}  // namespace pc::detail
