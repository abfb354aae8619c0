// screen/screen.cpp: the screen settings, the attribute table, and the entry
// points that format a message and hand it to the writer of the video mode.
#include "screen/screen.h"

#include <cstdarg>
#include <cstdio>

#include "pc/pc.h"
#include "screen/writer.h"

namespace {

constexpr std::uint8_t kModes = 8;  // the PC's own modes 0-7
constexpr std::uint8_t kPages = pc::kPages;
constexpr std::uint8_t kMonoMode = 7;
constexpr std::uint8_t kFallbackAttr = 0x07;
// A mode that shows no messages: the result of scrputs, -1 as scrprintf sees it.
constexpr std::uint16_t kNotShown = 0xFFFF;

// The colour modes 1, 3 and 5 take any attribute; the modes 0, 2, 4 and 6 only
// these, otherwise light grey on black.
constexpr bool plain_attr(std::uint8_t a) {
  return a == 0x00 || a == 0x07 || a == 0x70 || a == 0x77;
}

}  // namespace

extern "C" {

uint16_t scrbufsize = 255;
uint8_t scrcolor = 0x1E;
uint8_t scrmono = 0x07;
uint8_t scrattr[8][8];
int scrready = 0;

void scrinit(void) {
  for (std::uint8_t mode = 0; mode < kModes; ++mode) {
    std::uint8_t a = scrmono;
    if (mode != kMonoMode) {
      const bool colour = (mode & 1) != 0;
      a = colour || plain_attr(scrcolor) ? scrcolor : kFallbackAttr;
    }
    for (std::uint8_t page = 0; page < kPages; ++page) scrattr[mode][page] = a;
  }
  scrready = 1;
}

int16_t scrprintf(const char* format, ...) {
  if (!scrready) scrinit();
  const std::size_t size = std::size_t{scrbufsize} + 1;
  auto* buf = static_cast<char*>(pc::heap_alloc(size));
  if (buf == nullptr) return -1;
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, size, format, ap);
  va_end(ap);
  // vsnprintf stops at the buffer's end and tells the full length; a message
  // that did not fit (or could not be formatted) is not shown at all.
  if (n < 0 || static_cast<std::size_t>(n) > scrbufsize) {
    pc::heap_free(buf);
    return -1;
  }
  const auto result = static_cast<int16_t>(scrputs(buf));
  pc::heap_free(buf);
  return result;
}

uint16_t scrputs(const char* text) {
  if (!scrready) scrinit();
  // A null text is taken as an empty one.
  if (text == nullptr || *text == '\0') return 0;
  const pc::VideoState vs = pc::bios_getmode();
  // Above mode 7 (and on a page the attribute table has no entry for) nothing
  // is shown and the cursor stays; the result then is 0xFFFF, so that
  // scrprintf reports -1 as for any message it could not show.
  if (vs.mode >= kModes || vs.page >= kPages) return kNotShown;
  const std::uint8_t attr = scrattr[vs.mode][vs.page];
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (pc::is_cga_graphics(vs.mode)) {
    scr::graphics_puts(s, vs.mode, vs.page, attr);
  } else {
    scr::text_puts(s, vs.mode, vs.page, attr);
  }
  return 0;
}

}  // extern "C"
