// The ROM font: 128 glyphs of eight bytes, the glyph of code n at byte 8n,
// top scan line first, bit 7 the leftmost pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "pc/pc.h"

namespace {

using Glyph = std::array<std::uint8_t, 8>;

Glyph glyph(int code) {
  Glyph g{};
  std::memcpy(g.data(), pc::romfont() + code * 8, g.size());
  return g;
}

TEST(RomFont, GlyphsSitAtEightTimesTheirCode) {
  // Shapes that only their own codes have: a glyph one place off fails.
  EXPECT_EQ(glyph('_'), (Glyph{0, 0, 0, 0, 0, 0, 0, 0xFF}));
  const Glyph minus = glyph('-');
  for (std::size_t line = 0; line < 8; ++line)
    EXPECT_EQ(minus[line] != 0, line == 3) << "line " << line;
  const Glyph bar = glyph('|');
  for (std::size_t line = 0; line < 8; ++line) EXPECT_EQ(bar[line], bar[0]) << "line " << line;
  EXPECT_NE(bar[0], 0);
  // L: a stem on the left (bit 7) for the whole height, the foot on line 6.
  const Glyph ell = glyph('L');
  for (std::size_t line = 0; line < 7; ++line) EXPECT_TRUE(ell[line] & 0x80) << "line " << line;
  EXPECT_GT(ell[6], ell[0]);
}

TEST(RomFont, SpaceIsBlankAndEveryOtherGlyphIsItsOwn) {
  EXPECT_EQ(glyph(' '), Glyph{});
  EXPECT_EQ(glyph(0), Glyph{});
  for (int a = 1; a < pc::kFontGlyphs; ++a) {
    if (a == ' ') continue;
    EXPECT_NE(glyph(a), Glyph{}) << "code " << a << " is blank";
    for (int b = a + 1; b < pc::kFontGlyphs; ++b) {
      if (b == ' ') continue;
      EXPECT_NE(glyph(a), glyph(b)) << "codes " << a << " and " << b;
    }
  }
}

}  // namespace
