// tools/scrshot/escapes.cpp: the escapes of scrshot's text argument, each
// replaced by its byte.
#include "tools/scrshot/escapes.h"

#include <algorithm>
#include <array>

namespace scrshot {
namespace {

// Turns a string with backslash escapes into raw bytes in one pass from left to right. unescape
// copies plain characters, looks the character behind a backslash up in kEscapes, and falls back
// on the hex and octal forms only when the table has no match. A failure stops the pass at once,
// with the bytes converted so far left in the output.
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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool unescape(std::string_view text, std::string* out, std::string* error) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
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
      // Looking ahead at i + 1 leaves i on the last digit used, so the outer loop's step lands on
      // the next character. "\x41B" gives 4, then 65, and the B stays plain text.
      for (; digits < 2 && i + 1 < text.size() && hex_digit(text[i + 1]) >= 0; ++digits) {
        value = value * 16 + hex_digit(text[++i]);
      }
      if (digits == 0) {
        *error = "\\x without hex digits";
        return false;
      }
    } else if (c >= '0' && c <= '7') {  // one to three octal digits
      value = c - '0';
      // The first digit is already in value, so the count starts at 1. "\101" runs 1, 8, 65;
      // "\777" reaches 511, which the final mask cuts to 255.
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
