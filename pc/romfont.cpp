// pc/romfont.cpp: the 8 x 8 ROM font (placeholder until the glyphs are drawn).
#include <array>

#include "pc/pc.h"

namespace pc {
namespace {
constexpr std::array<std::uint8_t, kFontGlyphs * 8> kFont{};
}
const std::uint8_t* romfont() { return kFont.data(); }
}  // namespace pc
