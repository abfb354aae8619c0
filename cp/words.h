// cp/words.h: text looked at eight bytes at a time, as one word, for the
// scans that pass over plain ASCII at once (the table's code page guess,
// a memo's line ends). Not part of the public interface.
#pragma once

#include <cstdint>
#include <cstring>

namespace cp {

// A byte of 01h in every place, and of 80h: the high bit of every byte.
inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

// The eight bytes at t, as one word.
inline std::uint64_t word(const char* t) {
  std::uint64_t w = 0;
  std::memcpy(&w, t, sizeof w);
  return w;
}

// A word with a bit set in a byte's high place where that byte of w is
// below `below` (1 to 80h) or above 7Fh, and perhaps elsewhere (above such
// a byte): no bit, no such byte. The caller then looks byte by byte, so a
// false alarm costs time only.
constexpr std::uint64_t highorbelow(std::uint64_t w, std::uint64_t below) {
  return ((w - kOnes * below) | w) & kHighs;
}
// The same for the bytes that are NUL or above 7Fh.
constexpr std::uint64_t highornul(std::uint64_t w) {
  return highorbelow(w, 1);
}

}  // namespace cp
