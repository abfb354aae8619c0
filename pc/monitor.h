// pc/monitor.h: the emulated display as the monitor shows it, pixel by
// pixel: the one picture of the PC's screen, for the developer tools and the
// web page alike. Not part of the installed libraries.
#pragma once

#include <cstdint>
#include <vector>

namespace pc::monitor {

struct Options {
  int xscale = 1;  // each emulated pixel becomes xscale x yscale picture pixels
  int yscale = 1;
  bool cursor = true;  // draw the text modes' cursor, an underline on scan lines 6 and 7
  // The CGA colour select register in modes 4 and 5: palette 1 (cyan,
  // magenta, white) or 0 (green, red, brown), intensified or not, and the
  // colour of pixel value 0. The BIOS's mode set chooses palette 1,
  // intensified, on black.
  int palette = 1;
  bool intense = true;
  int background = 0;  // 0-15
};

// Four bytes a pixel, red, green, blue and an opaque alpha, rows top first:
// the layout of a web page's canvas.
inline constexpr int kBytesPerPixel = 4;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width x height pixels, rows top first
};

// The display as the emulated adapter shows it now: the active page of a text
// mode drawn with the glyphs of glyph_of in the CGA's 16 colours (mode 7 in
// the monochrome adapter's greys), or the CGA graphics memory of modes 4 to
// 6. A mode above 7 gives an empty picture. `into` keeps its storage from
// one picture to the next.
void render(const Options& options, Picture* into);
Picture render(const Options& options);

}  // namespace pc::monitor
