// screen/writer.h: the pieces shared by the screen writers; private to
// screen/, not part of the C interface in screen.h.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace scr {

inline constexpr int kRows = pc::kTextRows;
inline constexpr std::uint8_t kBlank = ' ';
inline constexpr unsigned kTabColumns = 8;  // tab stops every 8 columns

// The control characters the writers act on; every other code is shown.
enum : unsigned char { kBS = 8, kHT = 9, kLF = 10, kFF = 12, kCR = 13 };

// The writers for one call of scrputs, after the common part has chosen the
// attribute; text is non-empty and NUL-terminated.
void text_puts(const unsigned char* text, std::uint8_t mode, std::uint8_t page, std::uint8_t attr);
void graphics_puts(const unsigned char* text, std::uint8_t mode, std::uint8_t page,
                   std::uint8_t attr);

}  // namespace scr
