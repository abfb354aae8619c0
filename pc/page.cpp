// pc/page.cpp: the program in a web page. The page's host has no keys; it
// draws standard error on the emulated screen and is told, at each moment
// the screen may be shown, to send it on (`shown`).
#include <cstddef>

#include "pc/machine.h"
#include "pc/state.h"

namespace pc {
namespace detail {
namespace {

void (*watcher)() = nullptr;
bool watcher_quiet = false;  // while a line of standard error is drawn
void (*reporter)(const char* text, std::size_t len) = nullptr;

// The program's lines that say why it stopped or what it left out go to the
// page as they are, for its status line: on the screen a table's own bytes
// (a field name holding line feeds, say) may have scrolled them away.
void page_report(const char* text, std::size_t len) {
  if (reporter) reporter(text, len);
}

const Backend kPage{.getkey = no_key,
                    .put_stderr = watched_stderr,
                    .cursor_set = watched_cursor,
                    .scrolled = no_scroll,
                    .dos_names = false,
                    .report = page_report,
                    .waiting = no_wait};

}  // namespace

void watch(void (*shown)()) {
  watcher = shown;
}

void watched_cursor(bool) {
  if (watcher && !watcher_quiet) watcher();
}

// The line is shown once, when it is all there.
void watched_stderr(const char* text, std::size_t len) {
  watcher_quiet = true;
  teletype_stderr(text, len);
  watcher_quiet = false;
  if (watcher) watcher();
}

}  // namespace detail

// The page keeps the host's names: the worksheet is found again as written.
int run_in_page(int (*entry)(int argc, char** argv), int argc, char** argv, void (*shown)(),
                void (*reported)(const char* text, std::size_t len)) {
  detail::watch(shown);
  detail::reporter = reported;
  const detail::Backend* before = detail::use_backend(&detail::kPage);
  const int status = entry(argc, argv);
  detail::use_backend(before);
  detail::watch(nullptr);
  detail::reporter = nullptr;
  return status;
}

}  // namespace pc
