// wks/wkssay.cpp: the one path of the library's failure lines. Every line
// is formatted here and handed to the caller's sink, or, with none
// installed, to the PC's standard error output, which keeps it in step with
// the emulated screen. Nothing here allocates on the host's C++ heap or
// throws: a line too long for the buffer is formatted again in a block from
// malloc, and cut to the buffer when even that is lacking.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pc/pc.h"
#include "wks/wks.h"
#include "wks/wksprivate.h"

namespace {

constexpr std::size_t kLineRoom = 512;  // most lines: a routine's name and a message

// One receiver for the process, set and read under a lock (the line is
// delivered outside it, so that a sink may itself call the library).
std::mutex sink_lock;
WKSSINK sink = nullptr;
void* sinkdata = nullptr;

void deliver(const char* line) {
  WKSSINK to = nullptr;
  void* data = nullptr;
  {
    const std::lock_guard<std::mutex> hold(sink_lock);
    to = sink;
    data = sinkdata;
  }
  if (to != nullptr) {
    to(line, data);
    return;
  }
  try {
    pc::dos_eprintf("%s", line);
  } catch (...) {
    // No memory even for the line: it is lost, the failure is still returned.
  }
}

void vsay(const char* format, va_list ap) {
  char line[kLineRoom];
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(line, sizeof line, format, ap);
  if (n < 0) {
    va_end(again);
    return;
  }
  const auto size = static_cast<std::size_t>(n) + 1;
  char* whole = size > sizeof line ? static_cast<char*>(std::malloc(size)) : nullptr;
  if (whole != nullptr) std::vsnprintf(whole, size, format, again);
  va_end(again);
  deliver(whole != nullptr ? whole : line);
  std::free(whole);
}

}  // namespace

namespace wks {

// errno is kept, so that a caller can still report the failure that came
// before the line.
void say(const char* format, ...) {
  const int saved = errno;
  va_list ap;
  va_start(ap, format);
  vsay(format, ap);
  va_end(ap);
  errno = saved;
}

// As the C library's perror: the text, a colon and a blank when the text is
// not empty, then the description of errno and a line end.
void say_errno(const char* text) {
  const char* why = std::strerror(errno);
  if (text != nullptr && *text != '\0') {
    say("%s: %s\n", text, why);
  } else {
    say("%s\n", why);
  }
}

}  // namespace wks

extern "C" void WKSSETSINK(WKSSINK receiver, void* data) {
  const std::lock_guard<std::mutex> hold(sink_lock);
  sink = receiver;
  sinkdata = receiver != nullptr ? data : nullptr;
}

extern "C" WKSSINK WKSGETSINK(void** data) {
  const std::lock_guard<std::mutex> hold(sink_lock);
  if (data != nullptr) *data = sinkdata;
  return sink;
}
