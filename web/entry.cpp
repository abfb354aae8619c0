// web/entry.cpp: the program in a web page's worker. The page hands over the
// command line; the emulated screen goes to the page as frames of the
// active text page while the program runs, and the worksheet it wrote comes
// back as the grid's cells.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/tabsheet.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screen/writer.h"
#include "web/sheet.h"

namespace {

// At most one frame in this many milliseconds while the program runs: the
// page redraws each one, and more would only queue up behind it.
constexpr double kFrameInterval = 40;

// Hands the page a copy of the active text page: `bytes` bytes of cells,
// the mode and the cursor.
EM_JS(void, post_frame, (const std::uint8_t* cells, int bytes, int mode, int row, int col), {
  postMessage({
    kind : 'frame',
    cells : HEAPU8.slice(cells, cells + bytes),
    mode : mode,
    row : row,
    col : col
  });
});

double last_frame = -kFrameInterval;

void send_frame() {
  const pc::VideoState vs = pc::bios_getmode();
  if (!pc::is_text_mode(vs.mode)) return;  // only the text modes are drawn
  std::uint8_t row = 0, col = 0;
  pc::bios_getcursor(vs.page, &row, &col);
  post_frame(pc::text_page(vs.mode, vs.page), vs.columns * pc::kTextRows * 2, vs.mode, row, col);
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

// Runs TABSHEET with one or two arguments (an empty second one is left
// out; no table at all gives the usage screen) and returns its exit status;
// the final screen is posted either way. The names follow "--", so that a
// table named like an option is still a table.
EMSCRIPTEN_KEEPALIVE int web_run(const char* table, const char* second) {
  char name[] = "TABSHEET";
  char options_end[] = "--";
  char* argv[] = {name, options_end, const_cast<char*>(table), const_cast<char*>(second), nullptr};
  const int argc = table == nullptr ? 1 : second == nullptr || *second == '\0' ? 3 : 4;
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

// The glyphs the screen is drawn with, 8 bytes for each of the 256 codes.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_font() {
  static std::array<std::uint8_t, 256 * scr::kGlyphLines> font;
  for (std::size_t code = 0; code < 256; ++code) {
    std::memcpy(font.data() + code * scr::kGlyphLines,
                scr::glyph_of(static_cast<std::uint8_t>(code)), scr::kGlyphLines);
  }
  return font.data();
}

}  // extern "C"
