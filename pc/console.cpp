// pc/console.cpp: DOS console input and output, standard error, and the
// heap with its failure injection.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/state.h"

namespace pc {
namespace {

using detail::m;

void write_stderr(const char* text, std::size_t len) {
  if (m.on_host) {
    detail::host_stderr(text, len);
  } else if (m.watch) {
    auto* const shown = m.watch;
    m.watch = nullptr;  // the line is shown once, when it is all there
    for (std::size_t i = 0; i < len; ++i) {
      if (text[i] == '\n') bios_teletype('\r');
      bios_teletype(static_cast<std::uint8_t>(text[i]));
    }
    m.watch = shown;
    shown();
  } else if (m.testing) {
    m.err.append(text, len);
  } else {
    while (len > 0) {
      const ssize_t n = ::write(2, text, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text += n;
      len -= static_cast<std::size_t>(n);
    }
  }
}

}  // namespace

// ---- DOS console

int dos_getkey() {
  if (m.on_host) return detail::host_getkey();
  if (m.keypos < m.keys.size()) return static_cast<unsigned char>(m.keys[m.keypos++]);
  return kEndOfInput;
}

void dos_putch(char ch) {
  bios_teletype(static_cast<std::uint8_t>(ch));
}

// ---- Standard error

// errno is kept, so that a caller can report the failure that came before
// the line.
void dos_eprintf(const char* format, ...) {
  const int saved = errno;
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n > 0) {
    std::string line(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
    write_stderr(line.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  errno = saved;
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

// ---- Heap

void* heap_alloc(std::size_t size) {
  if (m.heap_countdown > 0 && --m.heap_countdown == 0) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) ++m.heap_live;
  return block;
}

void heap_free(void* block) {
  if (!block) return;
  --m.heap_live;
  std::free(block);
}

}  // namespace pc
