// tools/scrshot/render.cpp: draws the emulated display pixel by pixel, the
// text modes from their cells and the ROM font, the graphics modes from the
// interleaved graphics memory.
#include "tools/scrshot/render.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pc/pc.h"
#include "screen/writer.h"

namespace scrshot {
namespace {

// Draws the emulated screen into an RGB byte picture. render asks for the current video mode and
// hands over to the text or the graphics painter; both send pixels to a Canvas, which enlarges
// them by the scale options, and finish by taking its Picture. The text path goes from cell to
// colours to glyph bits, the graphics path from packed pixel bits through a small colour table.
// unescape stands apart from the drawing and shares no state with it.
struct Rgb {
  std::uint8_t r, g, b;
};

// The CGA's sixteen colours as an RGB monitor shows them (colour 6 brown).
constexpr std::array<Rgb, 16> kCga{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};
// Added to a colour index 0-7 it gives the bright form: 4, red, becomes 12, light red.
constexpr int kIntensity = 8;  // the bright half of the sixteen
constexpr int kWhite = 15;

// Pixel values 1-3 of modes 4 and 5 (low intensity; +8 intensified). Mode 5
// has its colour burst off, which an RGB monitor shows as cyan, red, grey.
constexpr std::array<std::array<int, 3>, 2> kPalettes{{{2, 4, 6}, {3, 5, 7}}};
constexpr std::array<int, 3> kMode5Palette{3, 4, 7};

// The monochrome adapter's greys.
constexpr Rgb kMonoBlack{0x00, 0x00, 0x00};
constexpr Rgb kMonoNormal{0xAA, 0xAA, 0xAA};
constexpr Rgb kMonoBright{0xFF, 0xFF, 0xFF};

constexpr int kRows = scr::kRows;
constexpr int kCell = scr::kGlyphLines;        // 8 x 8 pixels
constexpr int kScanLines = pc::kCgaScanLines;  // 200
constexpr int kCursorTop = 6;                  // the BIOS cursor: scan lines 6 and 7

// Holds the options by reference, so they must outlive the canvas. Coordinates passed to set are
// unscaled display pixels and are not range-checked; callers keep them within the width and height
// given to the constructor.
class Canvas {
 public:
  Canvas(int width, int height, const Options& o)
      : o_(o), pic_{width * o.xscale, height * o.yscale, {}} {
    // The factors are widened before multiplying, so the byte count is not computed in int. The
    // new bytes are zero, so a pixel that is never set stays black.
    pic_.rgb.resize(static_cast<std::size_t>(pic_.width) * static_cast<std::size_t>(pic_.height) *
                    3);
  }
  void set(int x, int y, Rgb c) {
    for (int dy = 0; dy < o_.yscale; ++dy) {
      for (int dx = 0; dx < o_.xscale; ++dx) {
        // Byte offset of one picture pixel, three bytes each. With both scales 2 and a picture 640
        // wide, pixel x=3, y=1 starts its block at (2 * 640 + 6) * 3 = 3858.
        const std::size_t at =
            (static_cast<std::size_t>(y * o_.yscale + dy) * static_cast<std::size_t>(pic_.width) +
             static_cast<std::size_t>(x * o_.xscale + dx)) *
            3;
        pic_.rgb[at] = c.r;
        pic_.rgb[at + 1] = c.g;
        pic_.rgb[at + 2] = c.b;
      }
    }
  }
  // Moves the pixels out instead of copying them, so it must be the last call on a canvas.
  Picture take() { return std::move(pic_); }

 private:
  const Options& o_;
  Picture pic_;
};

struct CellColours {
  Rgb fg, bg;
  bool underline;
};

// Colour adapter: foreground in the low four bits, background in bits 4-6;
// bit 7 asks for blinking, shown here in its visible phase.
CellColours colour_cell(std::uint8_t attr) {
  return {kCga[attr & 0x0F], kCga[(attr >> 4) & 0x07], false};
}

// Monochrome adapter: 70h (and its brighter forms) is reverse video, 00h and
// 08h show nothing, foreground 1 is underlined, bit 3 is bright.
CellColours mono_cell(std::uint8_t attr) {
  const bool bright = (attr & 0x08) != 0;
  // The mask drops the blink and bright bits before the choice: F8h and 78h both land on 70h and
  // differ from 70h only through bright.
  switch (attr & 0x77) {
    case 0x70:
      return {kMonoBlack, bright ? kMonoBright : kMonoNormal, false};
    case 0x00:
      return {kMonoBlack, kMonoBlack, false};
    default:
      return {bright ? kMonoBright : kMonoNormal, kMonoBlack, (attr & 0x07) == 0x01};
  }
}

Picture render_text(const pc::VideoState& vs, const Options& o) {
  const int columns = pc::columns_of(vs.mode);
  const std::uint8_t* page = pc::text_page(vs.mode, vs.page);
  std::uint8_t currow = 0;
  std::uint8_t curcol = 0;
  pc::bios_getcursor(vs.page, &currow, &curcol);

  // set has no bounds check, so kRows * kCell must stay within kScanLines.
  Canvas canvas(columns * kCell, kScanLines, o);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < columns; ++col) {
      // A cell is two bytes, character then attribute. In 80 columns, row 1, column 2 lies at (80
      // + 2) * 2 = 164.
      const std::uint8_t* cell = page + (row * columns + col) * 2;
      const CellColours c = vs.mode == 7 ? mono_cell(cell[1]) : colour_cell(cell[1]);
      const std::uint8_t* glyph = scr::glyph_of(cell[0]);
      const bool has_cursor = o.cursor && row == currow && col == curcol;
      for (int line = 0; line < kCell; ++line) {
        std::uint8_t bits = glyph[line];
        // Underline and cursor replace the glyph's bits by a full line in the cell's foreground,
        // so a cursor on a monochrome cell of attribute 00h, black on black, does not show.
        if (c.underline && line == kCell - 1) bits = 0xFF;
        if (has_cursor && line >= kCursorTop) bits = 0xFF;
        for (int i = 0; i < kCell; ++i) {
          // Bit 7 is the leftmost pixel: glyph byte 80h lights only i = 0.
          canvas.set(col * kCell + i, row * kCell + line, (bits >> (7 - i)) & 1 ? c.fg : c.bg);
        }
      }
    }
  }
  return canvas.take();
}

Picture render_graphics(const pc::VideoState& vs, const Options& o) {
  const bool twobits = vs.mode != 6;
  const int width = twobits ? 320 : 640;
  std::array<Rgb, 4> colours{};
  if (twobits) {
    // Mode 5 ignores the palette option. In mode 4 a palette value other than 0 selects the second
    // row.
    const std::array<int, 3>& p = vs.mode == 5 ? kMode5Palette : kPalettes[o.palette == 0 ? 0 : 1];
    colours[0] = kCga[static_cast<std::size_t>(o.background & 0x0F)];
    for (std::size_t i = 0; i < 3; ++i) {
      // Intensity lifts only pixel values 1-3, not the background: palette 1 goes from 3, 5, 7 to
      // 11, 13, 15.
      colours[i + 1] = kCga[static_cast<std::size_t>(p[i] + (o.intense ? kIntensity : 0))];
    }
  } else {
    colours[0] = kCga[0];
    colours[1] = kCga[kWhite];
  }
  const std::uint8_t* mem = pc::colormem();
  const int bits = twobits ? 2 : 1;
  const int per_byte = 8 / bits;
  const int mask = (1 << bits) - 1;
  Canvas canvas(width, kScanLines, o);
  for (int y = 0; y < kScanLines; ++y) {
    // The row's start is asked for anew each time because rows are interleaved in memory; adding a
    // fixed stride to the previous row would read the wrong one.
    const std::uint8_t* line = mem + pc::cga_offset(y, 0);
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel sits in the highest bits. At two bits a pixel, x=5 is in byte 1 at
      // place 1, so the shift is 8 - 2 * 2 = 4 and bits 5-4 are kept.
      const int v = (line[x / per_byte] >> (8 - bits * (x % per_byte + 1))) & mask;
      canvas.set(x, y, colours[static_cast<std::size_t>(v)]);
    }
  }
  return canvas.take();
}

struct Escape {
  char letter, byte;
};
constexpr std::array<Escape, 12> kEscapes{{{'a', '\a'},
                                           {'b', '\b'},
                                           {'t', '\t'},
                                           {'n', '\n'},
                                           {'v', '\v'},
                                           {'f', '\f'},
                                           {'r', '\r'},
                                           {'e', '\x1b'},
                                           {'\\', '\\'},
                                           {'\'', '\''},
                                           {'"', '"'},
                                           {'?', '?'}}};

// The -1 for a non-digit is what ends the digit loop in unescape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Picture render(const Options& options) {
  const pc::VideoState vs = pc::bios_getmode();
  if (pc::is_cga_graphics(vs.mode)) return render_graphics(vs, options);
  if (pc::is_text_mode(vs.mode)) return render_text(vs, options);
  return {};
}

bool unescape(std::string_view text, std::string* out, std::string* error) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    // Steps onto the character behind the backslash; reaching the end here means there is none.
    if (++i == text.size()) {
      *error = "a backslash ends the text";
      return false;
    }
    const char c = text[i];
    const auto simple = std::find_if(kEscapes.begin(), kEscapes.end(),
                                     [c](const Escape& e) { return e.letter == c; });
    if (simple != kEscapes.end()) {
      *out += simple->byte;
      continue;
    }
    int value = 0;
    if (c == 'x') {  // one or two hex digits
      int digits = 0;
      // Stops after two digits, so "\x1b5" is byte 1Bh followed by a plain 5.
      for (; digits < 2 && i + 1 < text.size() && hex_digit(text[i + 1]) >= 0; ++digits) {
        value = value * 16 + hex_digit(text[++i]);
      }
      if (digits == 0) {
        *error = "\\x without hex digits";
        return false;
      }
    } else if (c >= '0' && c <= '7') {  // one to three octal digits
      value = c - '0';
      for (int digits = 1;
           digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
           ++digits) {
        value = value * 8 + (text[++i] - '0');
      }
    } else {
      *error = std::string("unknown escape \\") + c;
      return false;
    }
    *out += static_cast<char>(value & 0xFF);
  }
  return true;
}

}  // namespace scrshot
