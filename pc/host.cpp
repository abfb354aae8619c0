// pc/host.cpp: the program on the host. The only place that touches the
// host's terminal: its modes, the signals that may end or stop the run, keys
// from standard input, standard error, and the presenter that shows the
// emulated screen on standard output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "pc/hostcall.h"
#include "pc/machine.h"
#include "pc/presenter.h"
#include "pc/state.h"

namespace pc {
namespace {

using detail::KeepErrno;
using detail::m;
using detail::retry_on_eintr;
using present::Moment;

constexpr int kIn = 0, kOut = 1, kErr = 2;
constexpr int kDefaultColumns = 80, kDefaultLines = 24;  // a terminal that will not tell

// ---- What the signal handlers use (plain data, async-signal-safe calls only)

enum TtyMode : int { kUntouched, kQuiet, kRaw };

termios saved_tty;  // the terminal's settings as the program found them
termios quiet_tty;  // no echo, no line buffering; keys still raise signals
termios raw_tty;    // quiet, and Ctrl-C, Ctrl-Z, Ctrl-S are plain keys
volatile sig_atomic_t tty_mode = kUntouched;

constexpr std::size_t kFarewellRoom = 2048;
char farewell[kFarewellRoom];
volatile sig_atomic_t farewell_len = 0;  // written only while the signals are blocked

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

// Signals whose default ends the process, the real-time ones too: the
// temporaries are removed, the terminal is put right and the signal raised
// again with its default action, so that the exit status tells it. (XFSZ
// and PIPE are ignored instead, below.)
constexpr int kEnding[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,  SIGUSR2,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGIO,   SIGSTKFLT};
// Faults: the terminal is put right and the handler that was there before
// takes over (a sanitizer's report, or the core dump).
constexpr const auto& kFaults = detail::kFaultSignals;
constexpr int kMaxSignal = 65;
struct sigaction before[kMaxSignal];
bool installed[kMaxSignal];

// False when the bytes cannot all be written (the reader is gone, say).
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = retry_on_eintr([&] { return ::write(fd, p, n); });
    if (w < 0 && errno == EAGAIN) {
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, -1);
      continue;
    }
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void apply_tty(int mode) {
  const termios* t = mode == kRaw ? &raw_tty : mode == kQuiet ? &quiet_tty : &saved_tty;
  retry_on_eintr([&] { return ::tcsetattr(kIn, TCSANOW, t); });
}

// The output left tidy and the terminal's settings back as they were.
void leave_terminal() {
  const KeepErrno keep;
  if (farewell_len > 0) {
    write_all(detail::screen_fd, farewell, static_cast<std::size_t>(farewell_len));
    farewell_len = 0;
  }
  if (tty_mode != kUntouched) apply_tty(kUntouched);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void on_ending(int sig) {
  detail::drop_pending_files();
  leave_terminal();
  set_handler(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
}

void on_fault(int sig, siginfo_t* info, void*) {
  // Sent by another process into a held stretch: it waits for the
  // stretch's end, which raises it again (the first one only).
  if (info && info->si_code <= 0 && detail::held_stretches > 0) {
    int none = 0;
    detail::deferred_fault.compare_exchange_strong(none, sig);
    return;
  }
  detail::drop_pending_files();
  leave_terminal();
  sigaction(sig, &before[sig], nullptr);
  // A fault of the running code repeats when the handler returns and meets
  // the handler from before; a signal that was sent is sent again.
  if (info && info->si_code > 0 && sig != SIGABRT) return;
  unblock(sig);
  raise(sig);
}

// Ctrl-Z: the terminal is left as found while the program is stopped, and
// taken again when it continues.
void on_stop(int sig) {
  const KeepErrno keep;
  const int mode = tty_mode;
  leave_terminal();
  set_handler(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
  // Continued.
  set_handler(sig, on_stop);
  if (mode != kUntouched) {
    apply_tty(mode);
    tty_mode = mode;
  }
  continued = 1;
}

void on_continue(int) {
  const KeepErrno keep;
  if (tty_mode != kUntouched) apply_tty(tty_mode);
  continued = 1;
}

void on_resize(int) {
  resized = 1;
}

bool ignored(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void install(int sig, void (*handler)(int)) {
  if (ignored(sig)) return;  // a signal ignored by whoever started us stays ignored
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  if (sigaction(sig, &sa, &before[sig]) == 0) installed[sig] = true;
}

void install_fault(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO;
  sigfillset(&sa.sa_mask);
  if (sigaction(sig, &sa, &before[sig]) == 0) installed[sig] = true;
}

void restore_signals() {
  for (int sig = 1; sig < kMaxSignal; ++sig) {
    if (installed[sig]) sigaction(sig, &before[sig], nullptr);
    installed[sig] = false;
  }
}

// Signals stay held while the presenter writes, so that a handler always
// finds the output between two shows and the farewell that belongs to it.
using detail::SignalsHeld;

// ---- The run

struct Host {
  std::optional<present::Presenter> presenter;
  bool stderr_on_screen = false;
  bool reports_to_stderr = false;  // the screen is no terminal, and standard error another file
  bool stderr_terminal = false;    // standard error is a terminal that does not show the screen
  bool have_tty = false;           // standard input is a terminal whose settings were read
  bool end_of_input = false;
  bool output_gone = false;  // standard output can no longer be written
  int quiet = 0;             // while above 0, cursor moves are not shown one by one
  bool finished = true;
  // The screen as last shown, to tell a change of the cursor's row alone
  // (the record counter) from any other.
  std::array<std::uint8_t, kPageSize80> shown{};
  std::uint8_t shown_mode = 0xFF, shown_page = 0, shown_row = 0;
  timespec shown_at{};
  bool deferred = false;  // a change waits for the next show
  // Scrolls the teletype made since the screen was last shown: when the
  // teletype sets the cursor the presenter is told them rather than
  // finding them.
  int scrolls = 0;
  const detail::Backend* before = nullptr;  // the backend the run replaced
};
Host host;

// While only the cursor's row changes, the screen is shown at most this
// often (about 50 times a second); the emulated memory still changes on
// every write, and a key wait, the end, or any other change shows it at once.
constexpr long kCounterIntervalNs = 20'000'000;

long since_ns(const timespec& then, const timespec& now) {
  return (now.tv_sec - then.tv_sec) * 1'000'000'000L + (now.tv_nsec - then.tv_nsec);
}

// True when the screen differs from the one last shown in the cursor's row
// at most, in the same mode and page, and was shown a moment ago.
bool only_counter_moved() {
  if (m.mode != host.shown_mode || m.page != host.shown_page || host.scrolls != 0) {
    return false;
  }
  const std::uint8_t row = m.currow[m.page];
  if (row != host.shown_row || row >= kTextRows) return false;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (since_ns(host.shown_at, now) >= kCounterIntervalNs) return false;
  const std::size_t line = static_cast<std::size_t>(columns_of(m.mode)) * 2;
  const std::uint8_t* page = detail::active_text_page();
  const std::size_t cut = row * line;
  const std::size_t size = line * kTextRows;
  return std::memcmp(page, host.shown.data(), cut) == 0 &&
         std::memcmp(page + cut + line, host.shown.data() + cut + line, size - cut - line) == 0;
}

void remember_shown() {
  const std::size_t size = static_cast<std::size_t>(columns_of(m.mode)) * 2 * kTextRows;
  std::memcpy(host.shown.data(), detail::active_text_page(), size);
  host.shown_mode = m.mode;
  host.shown_page = m.page;
  host.shown_row = m.currow[m.page];
  ::clock_gettime(CLOCK_MONOTONIC, &host.shown_at);
  host.deferred = false;
}

// Set to a value: NO_COLOR set to nothing does not count, as its
// convention says.
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

bool mentions_utf8(std::string_view v) {
  std::string low;
  for (char c : v) low += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return low.find("utf-8") != std::string::npos || low.find("utf8") != std::string::npos;
}

// A terminal that takes cursor moves: TERM names one. TERM=dumb, or no TERM
// at all, gets the plain lines, as a pipe does.
bool capable_terminal() {
  if (!::isatty(kOut)) return false;
  const char* term = std::getenv("TERM");
  return term && *term && std::string_view(term) != "dumb";
}

void terminal_size(int* columns, int* lines) {
  winsize ws{};
  if (::ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    *columns = ws.ws_col;
    *lines = ws.ws_row;
    return;
  }
  *columns = kDefaultColumns;
  *lines = kDefaultLines;
}

// Standard error and the presenter's output are one terminal.
bool same_terminal(int a, int b) {
  struct stat sa {
  }, sb{};
  if (!::isatty(a) || !::isatty(b) || ::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_rdev == sb.st_rdev;
}

// The cursor stands at the start of a row that holds nothing yet.
bool on_fresh_row() {
  if (m.curcol[m.page] != 0) return false;
  const std::uint8_t* page = detail::active_text_page();
  if (!page) return true;
  const int width = columns_of(m.mode);
  const int row = std::min<int>(m.currow[m.page], present::kRows - 1);
  for (int c = 0; c < width; ++c) {
    const std::uint8_t ch = page[(row * width + c) * 2];
    if (ch != 0 && ch != ' ') return false;
  }
  return true;
}

present::Frame capture() {
  present::Frame f;
  const std::uint8_t* page = detail::active_text_page();
  f.width = columns_of(m.mode);
  f.mono = m.mode == 7;
  f.row = std::min<int>(m.currow[m.page], present::kRows - 1);
  f.col = std::min<int>(m.curcol[m.page], f.width - 1);
  for (int r = 0; r < present::kRows; ++r) {
    for (int c = 0; c < f.width; ++c) {
      const std::uint8_t* cell = page + (r * f.width + c) * 2;
      f.at(r, c) = {cell[0], cell[1]};
    }
  }
  return f;
}

void set_tty(int mode) {
  if (!host.have_tty || tty_mode == mode) return;
  apply_tty(mode);
  tty_mode = mode;
}

void setup_terminal() {
  if (!::isatty(kIn) || ::tcgetattr(kIn, &saved_tty) != 0) return;
  quiet_tty = saved_tty;
  quiet_tty.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  quiet_tty.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  quiet_tty.c_cc[VMIN] = 1;
  quiet_tty.c_cc[VTIME] = 0;
  raw_tty = quiet_tty;
  raw_tty.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  raw_tty.c_iflag &= ~static_cast<tcflag_t>(IXON | ISTRIP | BRKINT | PARMRK | INPCK);
  host.have_tty = true;
  // Keys typed while the program works are not echoed into its screen. A
  // program started in the background leaves the terminal alone until it
  // waits for a key.
  if (::tcgetpgrp(kIn) == ::getpgrp()) set_tty(kQuiet);
}

void install_handlers(bool terminal) {
  for (int sig : kEnding) install(sig, on_ending);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kMaxSignal; ++sig) install(sig, on_ending);
  for (int sig : kFaults) install_fault(sig);
  install(SIGTSTP, on_stop);
  install(SIGCONT, on_continue);
  if (terminal) install(SIGWINCH, on_resize);
  // A worksheet larger than the process may write fails as a write error
  // that the library reports, and a reader of standard output that goes
  // away ends the screen's output only: neither ends the program halfway
  // through a worksheet.
  install(SIGXFSZ, SIG_IGN);
  install(SIGPIPE, SIG_IGN);
}

void host_show(Moment moment, int shift = -1);

void finish() {
  if (host.finished) return;
  host_show(Moment::kExit);
  host.finished = true;
  detail::use_backend(host.before);
  {
    const SignalsHeld held;
    farewell_len = 0;
    if (tty_mode != kUntouched) apply_tty(kUntouched);
    tty_mode = kUntouched;
  }
  restore_signals();
}

// Shows the screen now: signals held, so that a handler finds the output
// between two shows, with the farewell that belongs to it.
void show_now(Moment moment, int shift) {
  const SignalsHeld held;
  if (!is_text_mode(m.mode)) {
    // Only text pages are shown; at the end the output is still left tidy.
    if (moment == Moment::kExit) leave_terminal();
    return;
  }
  if (resized) {
    resized = 0;
    int columns, lines;
    terminal_size(&columns, &lines);
    host.presenter->resize(columns, lines);
  }
  if (continued) {
    continued = 0;
    host.presenter->restart();
  }
  host.presenter->show(capture(), moment, shift);
  remember_shown();
  host.scrolls = 0;
  const std::string bye = host.presenter->farewell();
  const std::size_t n = host.output_gone ? 0 : std::min(bye.size(), kFarewellRoom);
  std::memcpy(farewell, bye.data(), n);
  farewell_len = static_cast<sig_atomic_t>(n);
}

void host_show(Moment moment, int shift) {
  if (!host.presenter || host.finished || host.quiet > 0) return;
  // Signals from keys come back once the program writes again after a key.
  if (moment == Moment::kCursor && tty_mode == kRaw) set_tty(kQuiet);
  if (moment == Moment::kCursor && is_text_mode(m.mode) && only_counter_moved()) {
    host.deferred = true;
    return;
  }
  show_now(moment, shift);
}

int host_getkey() {
  if (host.end_of_input) return kEndOfInput;
  host_show(Moment::kKeyWait);
  set_tty(kRaw);
  // A new size or a continue while the key is awaited shows the screen
  // again: those signals are let in only inside the wait itself, so none is
  // missed between the look at the flags and the wait.
  sigset_t wake, outside;
  sigemptyset(&wake);
  sigaddset(&wake, SIGWINCH);
  sigaddset(&wake, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &wake, &outside);
  int key = kEndOfInput;
  for (;;) {
    if (resized || continued) host_show(Moment::kKeyWait);
    pollfd pfd{kIn, POLLIN, 0};
    if (::ppoll(&pfd, 1, nullptr, &outside) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    unsigned char byte = 0;
    const ssize_t n = ::read(kIn, &byte, 1);
    if (n == 1) {
      key = byte;
      break;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // end of input, a hung-up terminal or a read error: no key will come
  }
  pthread_sigmask(SIG_SETMASK, &outside, nullptr);
  if (key == kEndOfInput) host.end_of_input = true;
  return key;
}

// A line for standard error that does not go through the screen. Its text
// can hold what a table holds (a field's name, a memo file's name), and on a
// terminal a control byte there would be a command to the terminal (an
// escape sequence can move, clear or retitle it), so there each control
// byte but the line feed and the tab is written as "?"; a file or a pipe
// gets the bytes as they are.
bool terminal_control(unsigned char c) {
  return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
}

void write_err(const char* text, std::size_t len) {
  if (!host.stderr_terminal) {
    write_all(kErr, text, len);
    return;
  }
  std::string safe(text, len);
  for (char& c : safe) {
    if (terminal_control(static_cast<unsigned char>(c))) c = '?';
  }
  write_all(kErr, safe.data(), safe.size());
}

// On the terminal that shows the screen, a line goes through the teletype,
// a line feed becoming CR LF as in the DOS runtime's text mode. It starts on
// a row of its own, so that it neither runs on from the program's text nor
// overwrites the record counter.
void host_stderr(const char* text, std::size_t len) {
  if (!host.stderr_on_screen) {
    // The terminal is brought up to date before anything else appears.
    if (host.deferred) show_now(Moment::kCursor, -1);
    write_err(text, len);
    return;
  }
  ++host.quiet;
  if (!on_fresh_row()) {
    bios_teletype('\r');
    bios_teletype('\n');
  }
  detail::teletype_stderr(text, len);
  --host.quiet;
  host_show(Moment::kCursor, host.scrolls);
}

void host_cursor(bool by_teletype) {
  host_show(Moment::kCursor, by_teletype ? host.scrolls : -1);
}

void host_scrolled() {
  ++host.scrolls;
}

// A line that says why the run stopped, for a user who does not see the
// screen: on standard error, as plain text.
void host_report(const char* text, std::size_t len) {
  // Once the screen itself goes to standard error, the line is there already.
  if (!host.reports_to_stderr || detail::screen_fd == kErr) return;
  std::string line;
  for (std::size_t i = 0; i < len; ++i) {
    if (text[i] == '\r' || (text[i] == '\n' && line.empty())) continue;
    line += text[i];
  }
  write_err(line.data(), line.size());
}

// Standard output is no terminal, and standard error is not the file it
// goes to (where it is, the line is there already).
bool reports_wanted() {
  struct stat so {
  }, se{};
  if (::isatty(kOut) || ::fstat(kErr, &se) != 0) return false;
  return ::fstat(kOut, &so) != 0 || so.st_dev != se.st_dev || so.st_ino != se.st_ino;
}

// A write waits for its reader: the screen is shown now, whatever moved.
void host_waiting() {
  host_show(Moment::kWait);
}

const detail::Backend kHost{.getkey = host_getkey,
                            .put_stderr = host_stderr,
                            .cursor_set = host_cursor,
                            .scrolled = host_scrolled,
                            .dos_names = true,
                            .report = host_report,
                            .waiting = host_waiting};

}  // namespace

// The character set of the user's locale, by the variables' usual order;
// without one, glyphs outside ASCII are shown as "?".
bool host_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return mentions_utf8(v);
  }
  return false;
}

int run_on_host(int (*entry)(int argc, char** argv), int argc, char** argv) {
  if (!host.finished) return entry(argc, argv);  // already running on the host
  // The pages hold cells never written (character 0), which the presenter
  // tells apart from the program's blanks.
  detail::power_on(0);
  detail::heap.fail_countdown = 0;
  detail::screen_fd = kOut;

  present::Options options;
  options.terminal = capable_terminal();
  options.color = options.terminal && !env_set("NO_COLOR");
  options.utf8 = host_utf8();
  terminal_size(&options.columns, &options.lines);
  host.output_gone = false;
  host.presenter.emplace(options, [](std::string_view bytes) {
    if (!host.output_gone && !write_all(detail::screen_fd, bytes.data(), bytes.size())) {
      host.output_gone = true;  // nothing more is shown; the program goes on
    }
  });
  host.stderr_on_screen = same_terminal(kErr, kOut);
  host.reports_to_stderr = reports_wanted();
  host.stderr_terminal = !host.stderr_on_screen && ::isatty(kErr) != 0;
  host.end_of_input = false;
  host.shown_mode = 0xFF;  // nothing shown yet
  host.deferred = false;
  host.finished = false;

  install_handlers(options.terminal);
  setup_terminal();
  host.presenter->begin(capture());
  host.scrolls = 0;
  host.before = detail::use_backend(&kHost);
  static const bool registered = (std::atexit(finish), true);
  (void)registered;

  const int status = entry(argc, argv);
  finish();
  return status;
}

}  // namespace pc
