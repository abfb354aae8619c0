// tools/scrshot/render.h: the emulated display as a picture, and the C-style
// escapes of scrshot's text argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrshot {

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

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width x height pixels, three bytes each, rows top first
};

// The display as the emulated adapter shows it now: the active page of a text
// mode drawn with the ROM font in the CGA's 16 colours (mode 7 in the
// monochrome adapter's greys), or the CGA graphics memory of modes 4 to 6.
// A mode above 7 gives an empty picture.
Picture render(const Options& options);

// Replaces the escapes \a \b \t \n \v \f \r \e \\ \' \" \? \xHH and \NNN
// (octal) by their bytes. Returns false, with a message in `error`, for an
// unknown escape or a backslash at the end.
bool unescape(std::string_view text, std::string* out, std::string* error);

}  // namespace scrshot
