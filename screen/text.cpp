// screen/text.cpp: messages in the text modes 0 to 3 and 7, written cell by
// cell into the active page, with the retrace wait of the 80-column colour
// modes.
#include <algorithm>
#include <cstdint>

#include "pc/pc.h"
#include "screen/writer.h"

namespace scr {
namespace {

constexpr unsigned kCellBytes = 2;  // character, then attribute
constexpr unsigned kTabBytes = kTabColumns * kCellBytes;

// The active page as the writer sees it. The position is a byte offset into
// the page, kept from the start of a call to its end.
struct Page {
  std::uint8_t* base;
  unsigned rowbytes;  // columns x 2
  unsigned size;      // 25 rows
  std::uint8_t attr;
  bool retrace;  // modes 2 and 3 wait for the display's retrace per cell
};

// Waits, interrupts masked, until a cell can be written without snow: at once
// in vertical retrace; otherwise past the end of a horizontal retrace in
// progress (taking a vertical retrace when one shows) and on to the start of
// the next one.
void wait_retrace() {
  std::uint8_t s = pc::inportb(pc::kCrtStatusPort);
  if (s & pc::kCrtVRetrace) return;
  while (s & pc::kCrtDisplayOff) {
    s = pc::inportb(pc::kCrtStatusPort);
    if (s & pc::kCrtVRetrace) return;
  }
  do {
    s = pc::inportb(pc::kCrtStatusPort);
  } while (!(s & pc::kCrtDisplayOff));
}

// Every cell goes through here: the wait where the mode needs it, the write,
// interrupts allowed again.
template <class Write>
void cell(const Page& p, Write write) {
  if (!p.retrace) {
    write();
    return;
  }
  pc::cli();
  wait_retrace();
  write();
  pc::sti();
}

void put(const Page& p, unsigned pos, std::uint8_t ch, std::uint8_t attr) {
  cell(p, [&] {
    p.base[pos] = ch;
    p.base[pos + 1] = attr;
  });
}

void blank(const Page& p, unsigned pos) {
  put(p, pos, kBlank, p.attr);
}

void clear(const Page& p) {
  for (unsigned pos = 0; pos < p.size; pos += kCellBytes) blank(p, pos);
}

// Once the position has run off the last row: rows 1-24 move up one row, row
// 24 is blanked, and the position moves up with them.
unsigned scroll_test(const Page& p, unsigned pos) {
  if (pos < p.size) return pos;
  const unsigned last = p.size - p.rowbytes;
  for (unsigned to = 0; to < last; to += kCellBytes) {
    cell(p, [&] {
      p.base[to] = p.base[to + p.rowbytes];
      p.base[to + 1] = p.base[to + p.rowbytes + 1];
    });
  }
  for (unsigned at = last; at < p.size; at += kCellBytes) blank(p, at);
  return pos - p.rowbytes;
}

}  // namespace

void text_puts(const unsigned char* text, std::uint8_t mode, std::uint8_t page, std::uint8_t attr) {
  const auto columns = static_cast<unsigned>(pc::columns_of(mode));
  const Page p{pc::text_page(mode, page), columns * kCellBytes, columns * kCellBytes * kRows, attr,
               mode == 2 || mode == 3};

  std::uint8_t row = 0;
  std::uint8_t col = 0;
  pc::bios_getcursor(page, &row, &col);
  // A cursor outside the 25-row screen (a BIOS mode with more rows, say) is
  // taken to the nearest cell of it, so nothing is written outside the page.
  const unsigned r = std::min<unsigned>(row, kRows - 1);
  const unsigned c = std::min<unsigned>(col, columns - 1);
  unsigned pos = (r * columns + c) * kCellBytes;

  for (; *text != '\0'; ++text) {
    switch (*text) {
      case kCR:
        pos -= pos % p.rowbytes;
        break;
      case kFF:
        clear(p);
        pos = 0;
        break;
      case kLF:
        pos = scroll_test(p, pos + p.rowbytes);
        break;
      case kHT:
        pos = scroll_test(p, (pos / kTabBytes + 1) * kTabBytes);
        break;
      case kBS:
        if (pos != 0) {
          pos -= kCellBytes;
          blank(p, pos);
        }
        break;
      default:
        put(p, pos, *text, attr);
        pos = scroll_test(p, pos + kCellBytes);
        break;
    }
  }

  const unsigned cellno = pos / kCellBytes;
  pc::bios_setcursor(page, static_cast<std::uint8_t>(cellno / columns),
                     static_cast<std::uint8_t>(cellno % columns));
}

}  // namespace scr
