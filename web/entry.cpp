// web/entry.cpp: the program in a web page's worker. The page hands over the
// command line; the emulated screen goes to the page as frames while the
// program runs, each the active text page's cells and the monitor's pixels,
// and the worksheet it wrote comes back as the grid's cells.
#include <emscripten/emscripten.h>

#include <cstdint>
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
// the mode and the cursor) and of the picture the monitor shows, `width` x
// `height` pixels of four bytes, ready for the page's canvas.
EM_JS(void, post_frame,
      (const std::uint8_t* cells, int bytes, int mode, int row, int col, const std::uint8_t* pixels,
       int width, int height),
      {
        const frame = {
          kind : 'frame',
          cells : HEAPU8.slice(cells, cells + bytes),
          mode : mode,
          row : row,
          col : col,
          width : width,
          height : height,
          pixels : HEAPU8.slice(pixels, pixels + width * height * 4)
        };
        postMessage(frame, [ frame.cells.buffer, frame.pixels.buffer ]);
      });

double last_frame = -kFrameInterval;
pc::monitor::Picture picture;  // drawn at the PC's own resolution; the page's CSS scales it

// Only the text modes are sent: the page's text copy of the screen and its
// status line read the cells.
void send_frame() {
  const pc::VideoState vs = pc::bios_getmode();
  if (!pc::is_text_mode(vs.mode)) return;
  std::uint8_t row = 0, col = 0;
  pc::bios_getcursor(vs.page, &row, &col);
  pc::monitor::render({}, &picture);
  post_frame(pc::text_page(vs.mode, vs.page), vs.columns * pc::kTextRows * 2, vs.mode, row, col,
             picture.rgba.data(), picture.width, picture.height);
}

void shown() {
  const double now = emscripten_get_now();
  if (now - last_frame < kFrameInterval) return;
  last_frame = now;
  send_frame();
}

std::vector<std::uint8_t> packed;  // the grid handed out last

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
  const int status = pc::run_in_page(tabsheet_main, argc, argv, shown);
  send_frame();
  return status;
}

// The grid of the worksheet `name` as web::pack lays it out; its size in
// *size. Null when nothing of the worksheet can be read.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_sheet(const char* name, std::uint32_t* size) {
  web::Sheet sheet;
  const bool whole = web::read_sheet(name, &sheet);
  packed = web::pack(sheet);
  *size = static_cast<std::uint32_t>(packed.size());
  return whole || !sheet.cells.empty() ? packed.data() : nullptr;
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

// The names of the 256 columns, three bytes each, NUL-padded.
EMSCRIPTEN_KEEPALIVE const char* web_colnames() {
  return wkscolnames[0];
}

}  // extern "C"
