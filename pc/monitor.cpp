// pc/monitor.cpp: draws the emulated display pixel by pixel, the text modes
// from their cells and the glyphs, the graphics modes from the interleaved
// graphics memory, in the colours an RGB monitor (or the monochrome
// display) gives them.
#include "pc/monitor.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "pc/pc.h"

namespace pc::monitor {
namespace {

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

constexpr int kCell = kGlyphLines;  // 8 x 8 pixels
constexpr int kCursorTop = 6;       // the BIOS cursor: scan lines 6 and 7
constexpr std::uint8_t kOpaque = 0xFF;

using Pixel = std::array<std::uint8_t, kBytesPerPixel>;

constexpr Pixel pixel(Rgb c) {
  return {c.r, c.g, c.b, kOpaque};
}

// The picture at the PC's own resolution, every pixel still to be set.
std::uint8_t* start(Picture* pic, int width, int height) {
  pic->width = width;
  pic->height = height;
  pic->rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                   kBytesPerPixel);
  return pic->rgba.data();
}

void put(std::uint8_t* at, const Pixel& p) {
  std::memcpy(at, p.data(), p.size());
}

// Each pixel of the picture becomes xscale x yscale pixels.
void scale(Picture* pic, int xscale, int yscale) {
  if (xscale == 1 && yscale == 1) return;
  Picture big;
  std::uint8_t* out = start(&big, pic->width * xscale, pic->height * yscale);
  const std::uint8_t* in = pic->rgba.data();
  for (int y = 0; y < big.height; ++y) {
    const std::uint8_t* row = in + static_cast<std::size_t>(y / yscale) *
                                       static_cast<std::size_t>(pic->width) * kBytesPerPixel;
    for (int x = 0; x < big.width; ++x, out += kBytesPerPixel) {
      std::memcpy(out, row + static_cast<std::size_t>(x / xscale) * kBytesPerPixel, kBytesPerPixel);
    }
  }
  *pic = std::move(big);
}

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
  switch (attr & 0x77) {
    case 0x70:
      return {kMonoBlack, bright ? kMonoBright : kMonoNormal, false};
    case 0x00:
      return {kMonoBlack, kMonoBlack, false};
    default:
      return {bright ? kMonoBright : kMonoNormal, kMonoBlack, (attr & 0x07) == 0x01};
  }
}

void render_text(const VideoState& vs, const Options& o, Picture* pic) {
  const int columns = columns_of(vs.mode);
  const std::uint8_t* page = text_page(vs.mode, vs.page);
  std::uint8_t currow = 0;
  std::uint8_t curcol = 0;
  bios_getcursor(vs.page, &currow, &curcol);

  const int width = columns * kCell;
  std::uint8_t* out = start(pic, width, kCgaScanLines);
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < columns; ++col) {
      const std::uint8_t* cell = page + (row * columns + col) * 2;
      const CellColours c = vs.mode == 7 ? mono_cell(cell[1]) : colour_cell(cell[1]);
      const Pixel fg = pixel(c.fg);
      const Pixel bg = pixel(c.bg);
      const std::uint8_t* glyph = glyph_of(cell[0]);
      const bool has_cursor = o.cursor && row == currow && col == curcol;
      for (int line = 0; line < kCell; ++line) {
        std::uint8_t bits = glyph[line];
        if (c.underline && line == kCell - 1) bits = 0xFF;
        if (has_cursor && line >= kCursorTop) bits = 0xFF;
        std::uint8_t* at =
            out + (static_cast<std::size_t>(row * kCell + line) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(col * kCell)) *
                      kBytesPerPixel;
        for (int i = 0; i < kCell; ++i, at += kBytesPerPixel) {
          put(at, (bits >> (7 - i)) & 1 ? fg : bg);
        }
      }
    }
  }
}

void render_graphics(const VideoState& vs, const Options& o, Picture* pic) {
  const bool twobits = vs.mode != 6;
  const int width = twobits ? 320 : 640;
  std::array<Pixel, 4> colours{};
  if (twobits) {
    const std::array<int, 3>& p = vs.mode == 5 ? kMode5Palette : kPalettes[o.palette == 0 ? 0 : 1];
    colours[0] = pixel(kCga[static_cast<std::size_t>(o.background & 0x0F)]);
    for (std::size_t i = 0; i < 3; ++i) {
      colours[i + 1] = pixel(kCga[static_cast<std::size_t>(p[i] + (o.intense ? kIntensity : 0))]);
    }
  } else {
    colours[0] = pixel(kCga[0]);
    colours[1] = pixel(kCga[kWhite]);
  }
  const std::uint8_t* mem = colormem();
  const int bits = twobits ? 2 : 1;
  const int per_byte = 8 / bits;
  const int mask = (1 << bits) - 1;
  std::uint8_t* out = start(pic, width, kCgaScanLines);
  for (int y = 0; y < kCgaScanLines; ++y) {
    const std::uint8_t* line = mem + cga_offset(y, 0);
    for (int x = 0; x < width; ++x, out += kBytesPerPixel) {
      const int v = (line[x / per_byte] >> (8 - bits * (x % per_byte + 1))) & mask;
      put(out, colours[static_cast<std::size_t>(v)]);
    }
  }
}

}  // namespace

void render(const Options& options, Picture* into) {
  const VideoState vs = bios_getmode();
  if (is_cga_graphics(vs.mode)) {
    render_graphics(vs, options, into);
  } else if (is_text_mode(vs.mode)) {
    render_text(vs, options, into);
  } else {
    *into = {};
    return;
  }
  scale(into, options.xscale, options.yscale);
}

Picture render(const Options& options) {
  Picture pic;
  render(options, &pic);
  return pic;
}

}  // namespace pc::monitor
