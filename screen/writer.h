// screen/writer.h: the pieces shared by the screen writers and tools/scrshot;
// internal to this room, not part of the C interface in screen.h.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace scr {

inline constexpr int kRows = pc::kTextRows;
inline constexpr int kGlyphLines = pc::kGlyphLines;
inline constexpr std::uint8_t kBlank = ' ';
inline constexpr unsigned kTabColumns = 8;  // tab stops every 8 columns

// The control characters the writers act on; every other code is shown.
enum : unsigned char { kBS = 8, kHT = 9, kLF = 10, kFF = 12, kCR = 13 };

// The scan lines drawn for a character code, top first, bit 7 leftmost: the
// ROM font's glyph for the codes 0 to 127. For 128 to 255, which the ROM
// table does not hold, a hollow box, the usual sign of a missing glyph, so
// that nothing is ever read beyond the 128 glyphs.
const std::uint8_t* glyph_of(std::uint8_t code);

// The writers for one call of scrputs, after the common part has chosen the
// attribute; text is non-empty and NUL-terminated.
void text_puts(const unsigned char* text, std::uint8_t mode, std::uint8_t page, std::uint8_t attr);
void graphics_puts(const unsigned char* text, std::uint8_t mode, std::uint8_t page,
                   std::uint8_t attr);

}  // namespace scr
