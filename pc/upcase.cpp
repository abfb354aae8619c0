// pc/upcase.cpp: DOS's capitalize-string service (function 6521h) for the
// names of the host, which are UTF-8 text: the small letters of a table of
// our own into their capitals, without the host's locale.
#include <cstddef>
#include <cstdint>

#include "pc/pc.h"

namespace pc {
namespace {

// The capital of a small letter of two bytes in UTF-8 (U+0080 to U+07FF), or
// the letter itself. Every capital here is two bytes too, so a name keeps
// its length.
char32_t capital(char32_t c) {
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;  // Latin-1: à to þ
  if (c == 0xFF) return 0x178;                                 // ÿ
  // Latin Extended-A: pairs of capital and small letter. Dotless i (U+0131),
  // kra (U+0138), n preceded by apostrophe (U+0149) and long s (U+017F) have
  // no capital of their own here.
  if (c >= 0x100 && c <= 0x137 && c != 0x131) return c & 1 ? c - 1 : c;
  if (c >= 0x139 && c <= 0x148) return c & 1 ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return c & 1 ? c - 1 : c;
  if (c >= 0x179 && c <= 0x17E) return c & 1 ? c : c - 1;
  // Greek: α to ϋ (final sigma to sigma), and the small letters with tonos.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c >= 0x3CD && c <= 0x3CE) return c - 0x3F;
  // Cyrillic: а to я, ѐ to џ.
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

bool continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence at text (n bytes left), or 0 when it is
// none: shortest forms only, no surrogates, nothing above U+10FFFF.
std::size_t sequence(const unsigned char* text, std::size_t n) {
  const unsigned char b = text[0];
  if (b < 0x80) return 1;
  std::size_t len = 0;
  char32_t c = 0, least = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if (!continuation(text[i])) return 0;
    c = (c << 6) | (text[i] & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

bool valid_utf8(const unsigned char* text, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    const std::size_t len = sequence(text + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace

void dos_upcase(char* text, std::size_t n) {
  auto* t = reinterpret_cast<unsigned char*>(text);
  const bool utf8 = valid_utf8(t, n);
  for (std::size_t i = 0; i < n;) {
    if (t[i] >= 'a' && t[i] <= 'z') t[i] = static_cast<unsigned char>(t[i] - 'a' + 'A');
    if (t[i] < 0x80 || !utf8) {
      ++i;
      continue;
    }
    const std::size_t len = sequence(t + i, n - i);
    if (len == 2) {
      const char32_t c = capital(static_cast<char32_t>(((t[i] & 0x1F) << 6) | (t[i + 1] & 0x3F)));
      t[i] = static_cast<unsigned char>(0xC0 | (c >> 6));
      t[i + 1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    i += len;
  }
}

}  // namespace pc
