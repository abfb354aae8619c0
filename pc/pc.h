// pc/pc.h: the stand-in for the IBM PC the program was made for: display
// adapter memory, the video BIOS, the CRT status port and interrupt masking,
// the ROM font, the DOS file, key and console services, and the heap.
//
// Every room above this one reaches the machine only through these calls, so
// it would compile unchanged against a real PC's services. Nothing here tells
// the caller that the host is Linux.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pc {

// ---- Display adapter memory -------------------------------------------------

// Segment B800h: the colour adapter's text pages (8 x 4096 bytes in the
// 80-column modes, 8 x 2048 in the 40-column ones) and the CGA graphics
// memory (two banks at 0000h and 2000h).
inline constexpr std::size_t kColorMemSize = 0x8000;
// Segment B000h: the monochrome adapter's text pages, 8 x 4096 bytes.
inline constexpr std::size_t kMonoMemSize = 0x8000;

std::uint8_t* colormem();  // B800:0000
std::uint8_t* monomem();   // B000:0000

// ---- The layout of the PC's own modes (0-7) ---------------------------------

inline constexpr int kTextRows = 25;              // character rows in every mode 0-7
inline constexpr int kPages = 8;                  // text pages of each adapter
inline constexpr std::size_t kPageSize40 = 2048;  // a text page of modes 0 and 1
inline constexpr std::size_t kPageSize80 = 4096;  // a text page of modes 2, 3 and 7

// Characters per row of a video mode, as function 0Fh reports them.
constexpr int columns_of(std::uint8_t mode) {
  switch (mode) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 0x0D:
    case 0x13:
      return 40;
    default:
      return 80;
  }
}
constexpr bool is_text_mode(std::uint8_t mode) {
  return mode <= 3 || mode == 7;
}
constexpr bool is_cga_graphics(std::uint8_t mode) {
  return mode >= 4 && mode <= 6;
}
// The bytes of one text page in a text mode.
constexpr std::size_t page_size(std::uint8_t mode) {
  return columns_of(mode) == 40 ? kPageSize40 : kPageSize80;
}
// Text page `page` of a text mode: in B000h for mode 7, else in B800h.
inline std::uint8_t* text_page(std::uint8_t mode, std::uint8_t page) {
  return (mode == 7 ? monomem() : colormem()) +
         static_cast<std::size_t>(page % kPages) * page_size(mode);
}

// CGA graphics memory (modes 4-6): bank 0 at 0000h holds the even scan
// lines, bank 1 at 2000h the odd ones, 80 bytes each; a character row is
// eight scan lines, four in each bank.
inline constexpr std::size_t kCgaOddBank = 0x2000;
inline constexpr std::size_t kCgaLineBytes = 80;
inline constexpr std::size_t kCgaRowBytes = 4 * kCgaLineBytes;  // one character row in one bank
inline constexpr int kCgaScanLines = 200;
// The byte of scan line `y` at byte `x` of the line.
constexpr std::size_t cga_offset(int y, std::size_t x) {
  return (y & 1 ? kCgaOddBank : 0) + static_cast<std::size_t>(y >> 1) * kCgaLineBytes + x;
}
// Draws an 8 x 8 glyph (top line first, bit 7 leftmost; null draws an
// empty cell) into CGA memory `mem` at the cell whose first scan line is at
// `cell` in bank 0. With `twobits` (modes 4 and 5) each pixel takes two
// bits, colour `fg` (0-3) where a glyph bit is set and `bg` where it is
// clear; otherwise (mode 6) the glyph's bits are the pixels.
void cga_glyph(std::uint8_t* mem, std::size_t cell, bool twobits, const std::uint8_t* glyph,
               std::uint8_t fg, std::uint8_t bg);

// ---- Video BIOS, interrupt 10h ----------------------------------------------

struct VideoState {
  std::uint8_t mode;     // 0-7 are the PC's own modes; above 7, EGA/VGA modes
  std::uint8_t columns;  // characters per row
  std::uint8_t page;     // active display page
};

VideoState bios_getmode();  // function 0Fh
// Function 03h: the cursor of a display page.
void bios_getcursor(std::uint8_t page, std::uint8_t* row, std::uint8_t* col);
// Function 02h: set the cursor of a display page. The terminal presenter
// shows the emulated screen when the active page's cursor is set.
void bios_setcursor(std::uint8_t page, std::uint8_t row, std::uint8_t col);
// Function 0Eh: teletype output of one character at the active page's cursor
// (carriage return, line feed, backspace and bell are acted on), scrolling
// at the bottom row. DOS console output goes through here.
void bios_teletype(std::uint8_t ch);

// ---- CRT status register and interrupt masking ------------------------------

inline constexpr std::uint16_t kCrtStatusPort = 0x3DA;
inline constexpr std::uint8_t kCrtDisplayOff = 0x01;  // bit 0: horizontal or vertical retrace
inline constexpr std::uint8_t kCrtVRetrace = 0x08;    // bit 3: vertical retrace

std::uint8_t inportb(std::uint16_t port);
void cli();  // mask interrupts
void sti();  // allow interrupts again

// ---- BIOS time of day, interrupt 1Ah ------------------------------------------
// Function 00h: the timer's tick count. The PC's timer ticks every 65536 /
// 1193182 seconds, about 18.2 times a second (55 ms); DOS counts from
// midnight, this machine from an arbitrary start, so a caller looks only at
// whether it has moved on. Reading it costs about as little as reading the
// BIOS data area did.
std::uint32_t bios_ticks();

// ---- ROM BIOS font -----------------------------------------------------------

// F000:FA6E: 128 glyphs of 8 x 8 pixels for the codes 0 to 127, 8 bytes
// each, top scan line first, bit 7 the leftmost pixel.
inline constexpr int kFontGlyphs = 128;
inline constexpr int kGlyphLines = 8;  // scan lines of a glyph, and of a character row
const std::uint8_t* romfont();
// The scan lines drawn for a character code, top first, bit 7 leftmost, by
// every writer and the monitor alike: the ROM font's glyph for the codes 0
// to 127; for 128 to 255, which the ROM table does not hold, a hollow box,
// so that nothing is ever read beyond the 128 glyphs.
const std::uint8_t* glyph_of(std::uint8_t code);

// ---- DOS files, interrupt 21h -------------------------------------------------
//
// Names follow DOS while the emulated program runs (on the host, or under
// the test controls): "\" separates directories as "/" does, and a name that
// does not exist as typed is matched case-insensitively against the entries
// of its directory, an exact match first. A program that uses the libraries
// on its own gets the host's names exactly as given. All files are binary.
// Failures return -1 and leave the host's error number for dos_perror.
// Handles may be used from several threads at once, each handle by one
// thread at a time (it may pass to another thread in between); what a
// call leaves to be asked afterwards (dos_unconfirmed, dos_left_behind) is
// the calling thread's own.

enum : int { kOpenRead = 0, kOpenWrite = 1, kOpenReadWrite = 2 };
// The error of a close whose created file could not take its name because
// another process had put a file of its own under the temporary's name: a
// number of the stand-in's own, far from the system's (the worksheet
// library names it WKS_ETEMPREPLACED).
inline constexpr int kTempReplaced = 0x5754;
enum : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

int dos_open(const char* name, int access);  // function 3Dh; a handle >= 5
// True when the error of a failed dos_open (or look-up) says the name
// reaches no file: it, or a folder on its way, is not there (ENOENT,
// ENOTDIR; a name the DOS look-up finds in no case is left as typed, and
// so answers ENOENT). Any other error is a file that is there but could not
// be opened (EACCES, EISDIR, ELOOP, EIO, EMFILE, ...).
bool dos_missing(int error);
// Function 3Ch: a new file for reading and writing, empty. It is written as
// a pending file: a temporary created exclusively beside the target, which
// takes the target's name (replacing an existing file, whose permission bits
// it keeps; a new file gets ordinary read and write permission less the
// umask) when dos_close ends a complete write. Until then the target is
// untouched, and dos_discard, a failed write, or the end of the process
// removes the temporary. A name that is a symbolic link replaces the file
// the link names; a link to nothing is refused (ENOENT). Devices and FIFOs
// are written directly, opened as they are (a FIFO without a reader is
// waited for five seconds, then refused with ENXIO; a terminal is refused
// with ENOTTY), and a name that reaches standard output is written through
// that descriptor. A folder that allows no new file is refused with
// the error of the refused temporary (EACCES, EROFS, EPERM), and so are an
// append-only or immutable folder or target (EPERM): nothing is written in
// place, so the file of that name survives every failure.
int dos_create(const char* name);
// The same pending file for a library that opens its output itself, by
// path: the file is created exactly as dos_create creates a regular file
// (the same temporary, the same commit by dos_close, the same removal by
// dos_discard and at every end of the process). Its host path goes into
// path, and the host path of its folder into folder (size bytes each, with
// the NUL). The path reaches the file through the handle's own descriptor
// ("/proc/self/fd/N"), never through a name: a file another process puts
// under the temporary's name is not opened by it (and the commit then
// refuses, kTempReplaced). The folder's path reaches the folder the
// pending file holds open, so that a rename of a folder on the way changes
// nothing. The library may open and write the file under that path, and
// create its own temporaries in that folder, until the handle is closed.
// A name that is no regular file to create (standard output, a device, a
// FIFO) is refused with ESPIPE, and so is a path that does not fit
// (ENAMETOOLONG).
int dos_create_host(const char* name, char* path, char* folder, std::size_t size);
// Function 6521h, capitalize string: the n bytes at text in capitals, in
// place, as the DOS look-up folds names. a to z always; where the text is
// valid UTF-8, also the small letters of Latin-1, Latin Extended-A, Greek and
// Cyrillic, each into its capital (of the same length in bytes; letters
// whose capital is no one letter, such as sharp s or dotless i, stay). A
// text that is not valid UTF-8 keeps every byte above 7Fh as it is. No
// locale takes part.
void dos_upcase(char* text, std::size_t n);
// Function 3Fh. After a failed read (also one that failed part of the way:
// a short count with errno set) every later read of the handle fails with
// the same error.
long dos_read(int handle, void* buf, unsigned count);
// Function 40h. After a failed write every later write of the handle fails
// with the same error, and closing it fails too (nothing is committed). A
// write of a file written directly (a device, a FIFO, standard output) that
// waits for its reader shows the screen each second it waits.
long dos_write(int handle, const void* buf, unsigned count);
// The room behind a buffered file's last written byte, lent to a writer
// that puts its bytes there itself rather than handing each piece to
// dos_write: at is where the next byte written would go in the handle's
// buffer, left how many bytes dos_write would still only copy there. The
// writer copies its bytes to at and moves at and left on by their number;
// they count as written, exactly as if dos_write had copied them, from the
// next use of the handle (any call that names it, its close included),
// which also ends the loan (handle -1, left 0). Each handle has its own
// loan, kept with the handle for the process's life (the pointer stays
// valid after the close, and then reads handle -1 or a later handle of that
// number): dos_lend of a handle ends its loan before; loans of other
// handles, in this thread or another, stay. A handle whose next write would
// not be a copy (a file not buffered, a failed write, a position moved)
// gets no room; one that is not open gets a loan of this thread's that
// holds none.
struct DosLoan {
  int handle = -1;
  unsigned char* at = nullptr;
  unsigned left = 0;
};
DosLoan* dos_lend(int handle);
// The handle's loan while it lasts (what dos_lend gave), else null; ends
// nothing, so a writer asks before each piece it puts there. One look in
// the table of every handle number's loan, without a call.
namespace detail {
inline constexpr int kLoanHandles = INT16_MAX + 1;  // the handle numbers there are
// Each number's loan from the first time the number is handed out (null
// before), kept for the process: the pc layer's own, read here only.
extern std::array<std::atomic<DosLoan*>, kLoanHandles> loans;
}  // namespace detail
inline DosLoan* dos_loan(int handle) {
  if (handle < 0 || handle >= detail::kLoanHandles) return nullptr;
  DosLoan* loan = detail::loans[static_cast<std::size_t>(handle)].load(std::memory_order_acquire);
  return loan != nullptr && loan->handle == handle ? loan : nullptr;
}
long dos_seek(int handle, long offset, int whence);  // function 42h
// Function 3Eh; a created file takes its name here (made durable first): a
// new file only while its name is still free, a replacement only while the
// name still holds the file it was created to replace; otherwise nothing is
// replaced, the temporary is removed and the close fails with EEXIST. After
// the rename the name must hold the file written through the handle (its
// device and inode): when another process had put a file of its own under
// the temporary's name, the names are put back as they were (the previous
// file in place, or the name free), that file is left under the
// temporary's name, and the close fails with kTempReplaced. The handle is
// gone whatever the result. A close that named the file but could not make
// its folder durable fails too, and dos_unconfirmed says so.
int dos_close(int handle);
// After the calling thread's last dos_close or dos_discard of a created file: the
// temporary's name that could not be removed (its host path; null when
// nothing was left) and why (errno). Once the file had its name it holds
// the replaced file (previous) or is a second name of the new one (on a
// file system without renameat2): the file is in place all the same. When
// the file was given up (a discard, a failed write or commit), it holds
// that unfinished file (unfinished); the target is as it was. A later run
// that lists the folder removes what was left. Told once: a second call
// returns null until the next close.
struct DosLeft {
  const char* path;
  bool previous;
  int error;
  bool unfinished;
};
DosLeft dos_left_behind();
// True when the calling thread's last dos_close gave its file its name, but the folder's
// fsync after the rename failed: the file is in place, maybe not on disk.
bool dos_unconfirmed();
// Closes a handle without committing: a created file's temporary is removed
// and the target is left as it was.
int dos_discard(int handle);
// The errno of the handle's first failed write, 0 while every write succeeded.
int dos_write_error(int handle);
// The checks of sameness answer true when the two are one and the same file
// (links and other spellings included), and also when a look-up fails for
// any reason but a missing file: what cannot be told apart counts as the
// same, so the caller refuses.
// True when both names resolve to one and the same file.
bool dos_samefile(const char* a, const char* b);
// True when the open handle and the name are one and the same file.
bool dos_samefile_handle(int handle, const char* name);
// True when what the handle `written` writes into (for a created file, the
// file its name will replace) is the file open as handle `other`.
bool dos_writes_into(int written, int other);
// What a name holds, following links: nothing, a regular file, a folder,
// another kind of file (a device, a FIFO, a socket), or no answer (the look-up failed for
// another reason than a missing file); with the file's identity.
// Standard output (not a terminal) reached by the name is a kind of its own:
// written through its descriptor, never replaced.
enum : int {
  kNoTarget = 0,
  kTargetFile = 1,
  kTargetOther = 2,
  kTargetUnknown = 3,
  kTargetStdout = 4,
  kTargetFolder = 5
};
struct DosTarget {
  int kind;
  std::uint64_t dev, ino;
  int error;  // kTargetUnknown: the errno of the failed look-up
};
DosTarget dos_target(const char* name);
// True when the handle, just created, will replace exactly what `asked`
// found (a free name stays a free name, a file the same file).
bool dos_replaces(int handle, const DosTarget& asked);
// True when the name is a symbolic link to nothing.
bool dos_dangling(const char* name);

// The screen's lines go to standard error from now on: standard output
// carries the worksheet. Called before anything is shown.
void screen_to_stderr();

// ---- DOS console --------------------------------------------------------------

inline constexpr int kEndOfInput = -1;
// Function 07h: one key, no echo, Ctrl-C is an ordinary key. Returns 0-255,
// or kEndOfInput when no key can ever come (input closed).
int dos_getkey();
// Function 02h: one character to the console, through the BIOS teletype.
void dos_putch(char ch);

// ---- Standard error (handle 2) -----------------------------------------------
//
// The library's failure lines. When standard error shares the terminal that
// shows the emulated screen they appear at the screen's cursor, in step with
// the program's messages, as on DOS; otherwise they go to it unchanged.

void dos_eprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "text: description of the last failed system call\n", as perror writes it.
void dos_perror(const char* text);
// A routine called just before each line of standard error goes out (null:
// none), however the line is shown, and each time a write of a device, FIFO
// or standard output has waited a second for its reader, before the screen
// is shown again, so that a program can bring its screen up to date first;
// a line the routine itself writes does not call it again. Returns the
// routine it replaces.
using StderrHook = void (*)();
StderrHook dos_before_stderr(StderrHook hook);
// A line of the program's, already on the screen, that says why the run
// stopped or what it left out, or a question that waits for a key: where the
// screen is not shown on a terminal, the host writes it to standard error as
// well (without carriage returns and leading line feeds), once: not when
// standard error is the very file the screen goes to.
void dos_report(const char* text);

// ---- Heap -----------------------------------------------------------------------

// One heap for the process: any thread may release a block another took.
void* heap_alloc(std::size_t size);  // null when memory is lacking
void heap_free(void* block);

}  // namespace pc
