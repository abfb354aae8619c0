// A tiny program on run_on_host for the host tests. It writes its messages
// straight into the colour text page, as the screen module does (yellow on
// blue, CR, LF with scrolling, form feed), asks a question with DOS keys,
// echoes the answer through DOS console output and writes a library line on
// standard error. The first argument picks the scenario.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

constexpr std::uint8_t kAttr = 0x1E;
constexpr int kRowBytes = 160, kScreenBytes = 4000;

void blank(std::uint8_t* at) {
  at[0] = ' ';
  at[1] = kAttr;
}

void put(const char* text) {
  std::uint8_t row = 0, col = 0;
  pc::bios_getcursor(0, &row, &col);
  int pos = (row * 80 + col) * 2;
  std::uint8_t* mem = pc::colormem();
  for (; *text; ++text) {
    const char ch = *text;
    if (ch == '\r') {
      pos -= pos % kRowBytes;
      continue;
    }
    if (ch == '\f') {
      for (int i = 0; i < kScreenBytes; i += 2) blank(mem + i);
      pos = 0;
      continue;
    }
    if (ch == '\n') {
      pos += kRowBytes;
    } else {
      mem[pos] = static_cast<std::uint8_t>(ch);
      mem[pos + 1] = kAttr;
      pos += 2;
    }
    if (pos >= kScreenBytes) {
      std::memmove(mem, mem + kRowBytes, kScreenBytes - kRowBytes);
      for (int i = kScreenBytes - kRowBytes; i < kScreenBytes; i += 2) blank(mem + i);
      pos -= kRowBytes;
    }
  }
  pc::bios_setcursor(0, static_cast<std::uint8_t>(pos / kRowBytes),
                     static_cast<std::uint8_t>(pos % kRowBytes / 2));
}

void putf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void putf(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  put(text);
}

int demo(int argc, char** argv) {
  const std::string_view scenario = argc > 1 ? argv[1] : "prompt";
  put("\r\nDEMO - version 1.0\r\n");
  put("A test of the presenter.\r\n");
  if (scenario == "exit") std::exit(7);
  if (scenario == "busy") {
    put("busy\r\n");
    for (;;) ::pause();
  }
  if (scenario == "usage") {
    put("\f");
    put("DEMO - version 1.0\r\n");
    for (int i = 1; i <= 20; ++i) putf("usage line %d\r\n", i);
    put("\nUSAGE:  DEMO file\n");
    return 1;
  }
  put("\r\nDEMO.WKS exists, overwrite (Y/N)? ");
  int key;
  do {
    key = pc::dos_getkey();
    if (key == pc::kEndOfInput) key = 'N';  // no answer can come: no
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  } while (key != 'Y' && key != 'N');
  pc::dos_putch(static_cast<char>(key));
  if (key == 'N') return 1;
  pc::dos_eprintf("*** DEMO: a library line\n");
  put("\r\nCopying A.DBF to DEMO.WKS\r\n");
  put("      records copied...");
  for (int n = 1; n <= 3; ++n) {
    putf("%c%5d", 13, n);
    if (n == 2) pc::dos_eprintf("*** DEMO: a line during the count\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return pc::run_on_host(demo, argc, argv);
}
