// web/entry.cpp: the program in a web page's worker. The page hands over the
// command line; the emulated screen goes to the page as frames while the
// program runs, each the active text page's cells and the monitor's pixels,
// and the worksheet it wrote comes back as the grid's cells.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/tabsheet.h"
#include "pc/machine.h"
#include "pc/monitor.h"
#include "pc/pc.h"
#include "pc/presenter.h"
#include "web/sheet.h"
#include "wks/wks.h"

namespace {

// At most one frame in this many milliseconds while the program runs: the
// page redraws each one, and more would only queue up behind it.
constexpr double kFrameInterval = 40;

// Hands the page a copy of the active text page (`bytes` bytes of cells,
// for its text copy of the screen) and of the rows of the monitor's picture
// that changed: `height` scan lines of `width` pixels of four bytes from
// scan line `top` down, ready for the page's canvas, cursor drawn.
EM_JS(void, post_frame,
      (const std::uint8_t* cells, int bytes, const std::uint8_t* pixels, int width, int top,
       int height),
      {
        const frame = {
          kind : 'frame',
          cells : HEAPU8.slice(cells, cells + bytes),
          width : width,
          top : top,
          height : height,
          pixels : HEAPU8.slice(pixels, pixels + width * height * 4)
        };
        postMessage(frame, [ frame.cells.buffer, frame.pixels.buffer ]);
      });

double last_frame = -kFrameInterval;
pc::monitor::Picture picture;  // drawn at the PC's own resolution; the page's CSS scales it

// What the page was sent last: its picture is redrawn only where this
// differs, which while the record counter runs is its one row.
struct Sent {
  std::vector<std::uint8_t> cells;
  int mode = -1;
  int row = -1, col = -1;
} sent;

// The text rows from `*first` to `*last` differ from the frame sent last;
// all of them when the mode or the page's size changed. None (first >
// last) when nothing did.
void changed_rows(const std::uint8_t* cells, std::size_t bytes, int mode, int row, int col,
                  int* first, int* last) {
  *first = 0;
  *last = pc::kTextRows - 1;
  if (mode != sent.mode || bytes != sent.cells.size()) return;
  const std::size_t row_bytes = bytes / pc::kTextRows;
  *first = pc::kTextRows;
  *last = -1;
  auto mark = [&](int r) {
    *first = std::min(*first, r);
    *last = std::max(*last, r);
  };
  for (int r = 0; r < pc::kTextRows; ++r) {
    const std::size_t at = static_cast<std::size_t>(r) * row_bytes;
    if (std::memcmp(cells + at, sent.cells.data() + at, row_bytes) != 0) mark(r);
  }
  if (row != sent.row || col != sent.col) {  // the cursor left one cell and came to another
    mark(sent.row);
    mark(row);
  }
}

// Only the text modes are sent: the page's text copy of the screen and its
// status line read the cells.
void send_frame() {
  const pc::VideoState vs = pc::bios_getmode();
  if (!pc::is_text_mode(vs.mode)) return;
  std::uint8_t row = 0, col = 0;
  pc::bios_getcursor(vs.page, &row, &col);
  const std::uint8_t* cells = pc::text_page(vs.mode, vs.page);
  const std::size_t bytes = static_cast<std::size_t>(vs.columns) * pc::kTextRows * 2;
  int first = 0, last = 0;
  changed_rows(cells, bytes, vs.mode, row, col, &first, &last);
  sent.cells.assign(cells, cells + bytes);
  sent.mode = vs.mode;
  sent.row = row;
  sent.col = col;
  pc::monitor::render({}, &picture);
  const int top = first * pc::kGlyphLines;
  const int height = std::max(last - first + 1, 0) * pc::kGlyphLines;
  post_frame(cells, static_cast<int>(bytes),
             picture.rgba.data() + static_cast<std::size_t>(top) *
                                       static_cast<std::size_t>(picture.width) *
                                       pc::monitor::kBytesPerPixel,
             picture.width, top, height);
}

void shown() {
  const double now = emscripten_get_now();
  if (now - last_frame < kFrameInterval) return;
  last_frame = now;
  send_frame();
}

std::vector<std::uint8_t> packed;  // the grid handed out last

// The lines the run reported (why it stopped, what it left out), each ended
// by a line feed, in the program's code page: the page's status line takes
// them where the screen's last rows do not say.
std::string reports;

void reported(const char* text, std::size_t len) {
  reports.append(text, len);
  reports += '\n';
}

}  // namespace

extern "C" {

// Runs TABSHEET with the arguments given, up to three (a null or empty one
// ends them; none at all gives the usage screen), and returns its exit
// status; the final screen is posted either way. The names follow "--", so
// that a table named like an option is still a table.
EMSCRIPTEN_KEEPALIVE int web_run(const char* first, const char* second, const char* third) {
  char name[] = "TABSHEET";
  char options_end[] = "--";
  char* argv[] = {name, options_end, nullptr, nullptr, nullptr, nullptr};
  int argc = 2;
  for (const char* arg : {first, second, third}) {
    if (arg == nullptr || *arg == '\0') break;
    argv[argc++] = const_cast<char*>(arg);
  }
  if (argc == 2) argc = 1;  // no names: the usage screen, without "--"
  reports.clear();
  const int status = pc::run_in_page(tabsheet_main, argc, argv, shown, reported);
  send_frame();
  return status;
}

// The grid of the worksheet `name` as web::pack lays it out; its size in
// *size. Null when nothing of the worksheet can be read. With `computed`
// not 0, formula cells show the values the library computes for them (a
// caller that passes two arguments gets 0: the stored values).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_sheet(const char* name, std::uint32_t* size,
                                                   int computed) {
  web::Sheet sheet;
  const bool whole = web::read_sheet(name, &sheet, computed != 0);
  packed = web::pack(sheet);
  *size = static_cast<std::uint32_t>(packed.size());
  return whole || !sheet.cells.empty() ? packed.data() : nullptr;
}

// The lines the last run reported, as bytes of code page 437 (the screen's),
// each ended by a line feed; their count of bytes in *size.
EMSCRIPTEN_KEEPALIVE const char* web_reports(std::uint32_t* size) {
  *size = static_cast<std::uint32_t>(reports.size());
  return reports.data();
}

// The characters of the 256 codes as the screen's text copy gives them,
// code page 437 in UTF-8, one after another.
EMSCRIPTEN_KEEPALIVE const char* web_charset() {
  static const std::string charset = [] {
    std::string text;
    for (int code = 0; code < 256; ++code) {
      pc::present::put_glyph(text, static_cast<std::uint8_t>(code), true);
    }
    return text;
  }();
  return charset.c_str();
}

// The facts the page shares with the program, as a JSON object: where the
// grid's parts lie in web_sheet's bytes ("pack", web/sheet.h) and the exit
// statuses ("status": done, stopped, incomplete, failed).
EMSCRIPTEN_KEEPALIVE const char* web_facts() {
  static const std::string facts = [] {
    char status[128];
    std::snprintf(status, sizeof status,
                  "{\"done\": %d, \"stopped\": %d, \"incomplete\": %d, \"failed\": %d}",
                  kStatusDone, kStatusStopped, kStatusIncomplete, kStatusFailed);
    return "{\"pack\": " + web::pack_layout() + ", \"status\": " + status + "}";
  }();
  return facts.c_str();
}

// The names of the 256 columns, three bytes each, NUL-padded.
EMSCRIPTEN_KEEPALIVE const char* web_colnames() {
  return wkscolnames[0];
}

}  // extern "C"
