// pc/console.cpp: DOS console input and output, standard error, and the
// backend they go through: the one chosen, and the default of a program that
// uses the libraries on its own (the host's is in host.cpp, the page's in
// page.cpp).
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/hostcall.h"
#include "pc/machine.h"
#include "pc/state.h"

namespace pc {
namespace detail {
namespace {

void stderr_to_fd2(const char* text, std::size_t len) {
  while (len > 0) {
    const ssize_t n = retry_on_eintr([&] { return ::write(2, text, len); });
    if (n <= 0) return;
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

const Backend* chosen = &kAlone;

}  // namespace

const Backend kAlone{.getkey = no_key,
                     .put_stderr = stderr_to_fd2,
                     .cursor_set = no_cursor,
                     .scrolled = no_scroll,
                     .dos_names = false,
                     .report = no_report,
                     .waiting = no_wait};

Waits waits;

volatile sig_atomic_t screen_fd = 1;

const Backend& backend() {
  return *chosen;
}

const Backend* use_backend(const Backend* b) {
  const Backend* before = chosen;
  chosen = b ? b : &kAlone;
  return before;
}

int no_key() {
  return kEndOfInput;
}
void no_cursor(bool) {}
void no_scroll() {}
void no_report(const char*, std::size_t) {}
void no_wait() {}

void teletype_stderr(const char* text, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    if (text[i] == '\n') bios_teletype('\r');
    bios_teletype(static_cast<std::uint8_t>(text[i]));
  }
}

}  // namespace detail

// ---- DOS console

int dos_getkey() {
  return detail::backend().getkey();
}

void dos_putch(char ch) {
  bios_teletype(static_cast<std::uint8_t>(ch));
}

// ---- Standard error

namespace {
StderrHook before_stderr = nullptr;
thread_local bool in_hook = false;  // this thread's line comes from the routine

// The program's routine brings the screen up to date, unless this line
// comes from the routine itself.
void run_before_stderr() {
  if (before_stderr == nullptr || in_hook) return;
  in_hook = true;
  before_stderr();
  in_hook = false;
}
}  // namespace

StderrHook dos_before_stderr(StderrHook hook) {
  const StderrHook before = before_stderr;
  before_stderr = hook;
  return before;
}

// errno is kept, so that a caller can report the failure that came before
// the line.
void dos_eprintf(const char* format, ...) {
  const detail::KeepErrno keep;
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n > 0) {
    run_before_stderr();
    std::string line(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
    detail::backend().put_stderr(line.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

namespace detail {

long write_waiting(int fd, const unsigned char* data, std::size_t n) {
  for (;;) {
    pollfd room{fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, waits.shown_ms);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;  // the write tells what is wrong
    if (ready == 0) {
      run_before_stderr();
      backend().waiting();
    }
  }
  return ::write(fd, data, std::min<std::size_t>(n, PIPE_BUF));
}

}  // namespace detail

void dos_report(const char* text) {
  detail::backend().report(text, std::strlen(text));
}

// As the C library's perror: the text, a colon and a blank when the text is
// not empty, then the description of errno and a line end; errno is kept.
void dos_perror(const char* text) {
  const char* why = std::strerror(errno);
  if (text && *text) {
    dos_eprintf("%s: %s\n", text, why);
  } else {
    dos_eprintf("%s\n", why);
  }
}

void screen_to_stderr() {
  detail::screen_fd = 2;
}

}  // namespace pc
