// screen/graphics.cpp: messages in the CGA graphics modes 4, 5 and 6, each
// character's glyph (pc::glyph_of) drawn as an opaque 8 x 8 cell into the
// interleaved graphics memory, on the grid of the text modes.
#include <cstring>
#include <initializer_list>

#include "pc/pc.h"
#include "screen/writer.h"

namespace scr {
namespace {

constexpr unsigned kBank1 = pc::kCgaOddBank;
constexpr unsigned kLineBytes = pc::kCgaLineBytes;
constexpr unsigned kCharRowBytes = pc::kCgaRowBytes;      // 320: a character row in one bank
constexpr unsigned kScreenBytes = kRows * kCharRowBytes;  // 8000 of each bank

// The screen as the writer sees it. The position is a byte offset into bank 0:
// the first scan line of the cell.
struct Screen {
  std::uint8_t* mem;
  bool twobits;     // modes 4 and 5: two bits per pixel
  std::uint8_t fg;  // modes 4 and 5: the colours (0-3) of set and clear bits
  std::uint8_t bg;
  std::uint8_t fill;  // a byte of background
};

// The cell drawn opaque: set bits in the foreground, clear ones in the
// background.
void draw(const Screen& s, unsigned pos, const std::uint8_t* glyph) {
  pc::cga_glyph(s.mem, pos, s.twobits, glyph, s.fg, s.bg);
}

void erase(const Screen& s, unsigned pos) {
  draw(s, pos, nullptr);
}

unsigned scroll_test(const Screen& s, unsigned pos) {
  if (pos < kScreenBytes) return pos;
  const unsigned last = kScreenBytes - kCharRowBytes;
  for (unsigned bank : {0u, kBank1}) {
    std::memmove(s.mem + bank, s.mem + bank + kCharRowBytes, last);
    std::memset(s.mem + bank + last, s.fill, kCharRowBytes);
  }
  return pos - kCharRowBytes;
}

// Past the last column the position goes on to the start of the next row.
unsigned end_of_row_test(const Screen& s, unsigned pos) {
  if (pos % kCharRowBytes >= kLineBytes) pos = pos - pos % kCharRowBytes + kCharRowBytes;
  return scroll_test(s, pos);
}

}  // namespace

void graphics_puts(const unsigned char* text, std::uint8_t mode, std::uint8_t page,
                   std::uint8_t attr) {
  const bool twobits = mode != 6;
  const unsigned cellbytes = twobits ? 2 : 1;
  const unsigned columns = kLineBytes / cellbytes;
  const unsigned fg = attr & 3u;         // bits 1 and 0
  const unsigned bg = (attr >> 4) & 3u;  // bits 5 and 4
  const Screen s{pc::colormem(), twobits, static_cast<std::uint8_t>(fg),
                 static_cast<std::uint8_t>(bg),
                 static_cast<std::uint8_t>(twobits ? bg * 0x55u : 0)};

  // The graphics modes have one page; the BIOS keeps their cursor in page 0's.
  std::uint8_t row = 0;
  std::uint8_t col = 0;
  pc::bios_getcursor(0, &row, &col);
  const unsigned r = row < kRows ? row : kRows - 1;  // as in the text modes
  const unsigned c = col < columns ? col : columns - 1;
  unsigned pos = r * kCharRowBytes + c * cellbytes;

  for (; *text != '\0'; ++text) {
    switch (*text) {
      case kCR:
        pos -= pos % kCharRowBytes;
        break;
      case kFF:
        std::memset(s.mem, s.fill, kScreenBytes);
        std::memset(s.mem + kBank1, s.fill, kScreenBytes);
        pos = 0;
        break;
      case kLF:
        pos = scroll_test(s, pos + kCharRowBytes);
        break;
      case kHT: {
        const unsigned stop = kTabColumns * cellbytes;
        pos = end_of_row_test(s, (pos / stop + 1) * stop);
        break;
      }
      case kBS:
        if (pos != 0) {
          // From the start of a row back to the last cell of the row above.
          pos = pos % kCharRowBytes == 0 ? pos - kCharRowBytes + kLineBytes - cellbytes
                                         : pos - cellbytes;
          erase(s, pos);
        }
        break;
      default:
        draw(s, pos, pc::glyph_of(*text));
        pos = end_of_row_test(s, pos + cellbytes);
        break;
    }
  }

  pc::bios_setcursor(page, static_cast<std::uint8_t>(pos / kCharRowBytes),
                     static_cast<std::uint8_t>(pos % kCharRowBytes / cellbytes));
}

}  // namespace scr
