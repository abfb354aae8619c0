// pc/pc.cpp: the emulated machine's state and its BIOS, port, DOS and heap
// services. The terminal presenter and the host key source live beside it.
#include "pc/pc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/machine.h"

namespace pc {
namespace {

// Also the divisor that wraps a page number given by a caller, so that it stays inside the cursor
// arrays: page 9 is taken as page 1.
constexpr int kPages = 8;
constexpr int kRows = 25;

// The whole machine is this one object: the services and the test controls both work on it, so
// whatever one run leaves here the next one meets unless test::reset clears it.
struct Machine {
  std::array<std::uint8_t, kColorMemSize> color{};
  std::array<std::uint8_t, kMonoMemSize> mono{};
  std::uint8_t mode = 3;
  std::uint8_t page = 0;
  std::array<std::uint8_t, kPages> currow{};
  std::array<std::uint8_t, kPages> curcol{};
  // Heap failure injection.
  int heapcountdown = 0;
  // Blocks handed out by heap_alloc and not yet given to heap_free.
  int heaplive = 0;
  // Keys.
  std::string keys;
  std::size_t keypos = 0;
  // Standard error capture (tests).
  bool capture = false;
  std::string err;
  // CRT script and event log.
  std::vector<std::uint8_t> crt;
  std::size_t crtpos = 0;
  bool logging = false;
  std::vector<test::Event> events;
  // Adapter memory as it stood at the last event; kept up to date only while logging is on.
  std::array<std::uint8_t, kColorMemSize> shadow{};
};

Machine m;

// Modes 0, 1, 4 and 5 are 40 columns wide; any other number, 6 and 7 included, counts as 80.
int columns_of(std::uint8_t mode) { return mode <= 1 || mode == 4 || mode == 5 ? 40 : 80; }

// Start of the active page. A page is rounded up to a power of two: 80 x 25 cells of two bytes are
// 4000 bytes in 4096, 40 x 25 are 2000 in 2048. Page 2 of mode 3 so starts at byte 8192.
std::uint8_t* page_base() {
  if (m.mode == 7) return m.mono.data() + m.page * 4096;
  return m.color.data() + m.page * (columns_of(m.mode) == 40 ? 2048 : 4096);
}

// Records every byte of adapter memory that changed since the last event.
void note_writes() {
  // Programs write through the raw pointers, so writes are found by comparing with the shadow.
  // Storing the value already there leaves no event, several writes to one byte show as the last,
  // and the events come in address order, not in the order of writing.
  if (!m.logging) return;
  const std::uint8_t* mem = m.mode == 7 ? m.mono.data() : m.color.data();
  for (std::size_t i = 0; i < kColorMemSize; ++i) {
    if (mem[i] != m.shadow[i]) {
      m.events.push_back({test::Event::kWrite, static_cast<std::uint32_t>(i), mem[i]});
      m.shadow[i] = mem[i];
    }
  }
}

void blank_text_pages() {
  for (std::size_t i = 0; i < kColorMemSize; i += 2) {
    m.color[i] = ' ';
    m.color[i + 1] = 0x07;
    m.mono[i] = ' ';
    m.mono[i + 1] = 0x07;
  }
}

}  // namespace

// ---- Adapter memory and video BIOS

std::uint8_t* colormem() { return m.color.data(); }
std::uint8_t* monomem() { return m.mono.data(); }

VideoState bios_getmode() {
  return {m.mode, static_cast<std::uint8_t>(columns_of(m.mode)), m.page};
}

void bios_getcursor(std::uint8_t page, std::uint8_t* row, std::uint8_t* col) {
  *row = m.currow[page % kPages];
  *col = m.curcol[page % kPages];
}

// Row and column are stored as given, and bios_teletype computes a cell address from them, so the
// caller must keep them on the screen.
void bios_setcursor(std::uint8_t page, std::uint8_t row, std::uint8_t col) {
  m.currow[page % kPages] = row;
  m.curcol[page % kPages] = col;
}

void bios_teletype(std::uint8_t ch) {
  if (m.mode > 3 && m.mode != 7) return;  // text modes only in this stand-in
  const int w = columns_of(m.mode);
  int row = m.currow[m.page];
  int col = m.curcol[m.page];
  std::uint8_t* base = page_base();
  switch (ch) {
    case '\r': col = 0; break;
    // The column stays: the start of the next line takes a carriage return as well.
    case '\n': ++row; break;
    case '\b': if (col > 0) --col; break;
    case 7: break;
    default:
      base[(row * w + col) * 2] = ch;  // the cell keeps its attribute
      // At 80 columns a character in column 79 moves the cursor to column 0 of the next row at
      // once, which may scroll the screen below.
      if (++col == w) { col = 0; ++row; }
  }
  if (row >= kRows) {
    // Rows 1 to 24 move up by one, 3840 bytes at 80 columns; source and target overlap, hence
    // memmove. The bottom row then gets blanks but keeps its attributes.
    std::memmove(base, base + w * 2, static_cast<std::size_t>(w * 2 * (kRows - 1)));
    for (int c = 0; c < w; ++c) base[((kRows - 1) * w + c) * 2] = ' ';
    row = kRows - 1;
  }
  bios_setcursor(m.page, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col));
}

// ---- Ports

std::uint8_t inportb(std::uint16_t port) {
  // Earlier memory writes are logged ahead of the port read, so the log shows on which side of it
  // they fell.
  note_writes();
  std::uint8_t v = 0xFF;
  if (port == kCrtStatusPort) {
    // Once the script is used up both status bits read as set, so a loop waiting for either to
    // come on ends.
    v = m.crtpos < m.crt.size() ? m.crt[m.crtpos++] : static_cast<std::uint8_t>(kCrtVRetrace | kCrtDisplayOff);
  }
  if (m.logging) m.events.push_back({test::Event::kRead, port, v});
  return v;
}

void cli() {
  note_writes();
  if (m.logging) m.events.push_back({test::Event::kMask, 0, 0});
}

void sti() {
  note_writes();
  if (m.logging) m.events.push_back({test::Event::kUnmask, 0, 0});
}

// ---- DOS files

int dos_open(const char* name, int access) {
  // Any access value other than the two tested opens for reading only.
  int flags = access == kOpenWrite ? O_WRONLY : access == kOpenReadWrite ? O_RDWR : O_RDONLY;
  return ::open(name, flags | O_CLOEXEC);
}

int dos_create(const char* name) { return ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

long dos_read(int handle, void* buf, unsigned count) { return ::read(handle, buf, count); }
long dos_write(int handle, const void* buf, unsigned count) { return ::write(handle, buf, count); }
long dos_seek(int handle, long offset, int whence) { return ::lseek(handle, offset, whence); }
int dos_close(int handle) { return ::close(handle); }

// False too when either name can't be looked up, so a file that doesn't exist yet matches nothing.
bool dos_samefile(const char* a, const char* b) {
  struct stat sa, sb;
  if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool dos_samefile_handle(int handle, const char* name) {
  struct stat sa, sb;
  if (::fstat(handle, &sa) != 0 || ::stat(name, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- DOS console

int dos_getkey() {
  // The cast keeps a byte above 7Fh positive where char is signed: FFh is returned as 255, not -1.
  if (m.keypos < m.keys.size()) return static_cast<unsigned char>(m.keys[m.keypos++]);
  return kEndOfInput;
}

void dos_putch(char ch) { bios_teletype(static_cast<std::uint8_t>(ch)); }

// ---- Standard error

void dos_eprintf(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the full length wanted, even when it cut the text: a line of 1500 bytes is
  // sent as its first 1023.
  std::size_t len = std::min(static_cast<std::size_t>(n), sizeof line - 1);
  if (m.capture) {
    m.err.append(line, len);
  } else {
    ssize_t w = ::write(2, line, len);
    (void)w;
  }
}

void dos_perror(const char* text) {
  // Taken before the output, which may change errno, and put back so that the caller can still
  // test it.
  const int e = errno;
  dos_eprintf("%s: %s\n", text, std::strerror(e));
  errno = e;
}

// ---- Heap

void* heap_alloc(std::size_t size) {
  // A count of 3 lets two calls through and fails the third; it is then 0, which means no
  // injection, so later calls succeed again.
  if (m.heapcountdown > 0 && --m.heapcountdown == 0) return nullptr;
  // malloc(0) may return null, so one byte is asked for and null keeps meaning failure.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p) ++m.heaplive;
  return p;
}

void heap_free(void* block) {
  if (!block) return;
  --m.heaplive;
  std::free(block);
}

// ---- Host

int run_on_host(int (*entry)(int argc, char** argv), int argc, char** argv) {
  test::reset();
  // Must follow the reset, which turns capture on; without this the lines would pile up in memory
  // and not reach descriptor 2.
  m.capture = false;
  return entry(argc, argv);
}

}  // namespace pc

// ---- Test controls

namespace pc::test {

// The live block count is left alone: blocks from before the reset may still be freed, and a
// zeroed count would then go negative.
void reset() {
  m.color.fill(0);
  m.mono.fill(0);
  blank_text_pages();
  m.mode = 3;
  m.page = 0;
  m.currow.fill(24);
  m.curcol.fill(0);
  m.heapcountdown = 0;
  m.keys.clear();
  m.keypos = 0;
  m.capture = true;
  m.err.clear();
  m.crt.clear();
  m.crtpos = 0;
  m.logging = false;
  m.events.clear();
}

void set_mode(std::uint8_t mode) { m.mode = mode; }
void set_page(std::uint8_t page) { m.page = static_cast<std::uint8_t>(page % kPages); }
void set_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t col) {
  bios_setcursor(page, row, col);
}

void heap_fail_at(int n) { m.heapcountdown = n; }
int heap_live() { return m.heaplive; }

// Replaces the queue; keys not yet read are dropped.
void set_keys(std::string_view keys) {
  m.keys.assign(keys);
  m.keypos = 0;
}
std::size_t keys_left() { return m.keys.size() - m.keypos; }

std::string take_stderr() {
  std::string s;
  s.swap(m.err);
  return s;
}

void crt_script(std::vector<std::uint8_t> values) {
  m.crt = std::move(values);
  m.crtpos = 0;
}

void log_events(bool on) {
  // The snapshot is taken only on the change from off to on, so switching on twice loses no writes
  // still to be logged.
  if (on && !m.logging) {
    const std::uint8_t* mem = m.mode == 7 ? m.mono.data() : m.color.data();
    std::memcpy(m.shadow.data(), mem, kColorMemSize);
  }
  m.logging = on;
}

std::vector<Event> take_events() {
  // Picks up writes made after the last logged port read or interrupt call.
  note_writes();
  std::vector<Event> e;
  e.swap(m.events);
  return e;
}

std::vector<std::string> screen_rows() {
  const int w = columns_of(m.mode);
  const std::uint8_t* base = page_base();
  std::vector<std::string> rows;
  for (int r = 0; r < kRows; ++r) {
    std::string s;
    for (int c = 0; c < w; ++c) s += static_cast<char>(base[(r * w + c) * 2]);
    rows.push_back(s);
  }
  return rows;
}

// The attribute is the odd byte of a cell: row 1, column 2 at 80 columns is cell 82, byte 165 of
// the page.
std::uint8_t attr_at(int row, int col) {
  return page_base()[(row * columns_of(m.mode) + col) * 2 + 1];
}

}  // namespace pc::test
