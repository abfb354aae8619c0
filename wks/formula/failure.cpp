// wks/formula/failure.cpp: a failed compilation told in words. The status
// codes stay what they are; this says, for the failure lines of the formula
// writers, what in the text the status stands for: a blank between tokens,
// a range written with a colon, a word that is neither a cell nor a range
// name, a column beyond IV, a row outside 1-8192, a function's arguments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "wks/formula/formula.h"
#include "wks/formula/lex.h"
#include "wks/formula/sheet.h"

namespace wksf {

namespace {

// Words longer than this are shown cut, with "...".
constexpr std::size_t kWordShown = 24;

bool is_letter(unsigned char c) {
  return wks::letter_index(c) >= 0;
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
// The characters of a word the lexer reads as a name or a reference.
bool is_wordchar(unsigned char c) {
  return is_letter(c) || is_digit(c) || c == '$' || c == '_';
}

// The word at text[at..]: its length.
std::size_t wordlen(const char* text, std::size_t at) {
  std::size_t n = 0;
  while (is_wordchar(static_cast<unsigned char>(text[at + n]))) ++n;
  return n;
}

// A word as shown: its first kWordShown characters, "..." when cut.
struct Shown {
  char text[kWordShown + 4];
};
Shown shown(const char* word, std::size_t n) {
  Shown s{};
  const std::size_t keep = n > kWordShown ? kWordShown : n;
  std::memcpy(s.text, word, keep);
  std::memcpy(s.text + keep, n > kWordShown ? "..." : "", n > kWordShown ? 4 : 1);
  return s;
}

// A word shaped like a cell address, [$]letters[$]digits: its letters and
// digits.
struct Address {
  std::size_t letters_at, letters, digits_at, digits;
};
bool address_shape(const char* w, std::size_t n, Address* a) {
  std::size_t i = 0;
  if (i < n && w[i] == '$') ++i;
  a->letters_at = i;
  while (i < n && is_letter(static_cast<unsigned char>(w[i]))) ++i;
  a->letters = i - a->letters_at;
  if (i < n && w[i] == '$') ++i;
  a->digits_at = i;
  while (i < n && is_digit(static_cast<unsigned char>(w[i]))) ++i;
  a->digits = i - a->digits_at;
  return i == n && a->letters > 0 && a->digits > 0;
}

// The reference part that failed (status 5 or 6) at text[at..].
void reference_failure(const char* text, std::size_t at, char* out, std::size_t size) {
  const auto c = static_cast<unsigned char>(text[at]);
  const std::size_t place = at + 1;
  if (c == '\0') {
    std::snprintf(out, size, "a cell is missing at the end of the text");
    return;
  }
  if (c == ' ') {
    std::snprintf(out, size, "a blank at character %zu (a formula has no blanks between tokens)",
                  place);
    return;
  }
  if (c == ':') {
    // The corners around the colon, when there are any, in the form 1-2-3 reads.
    std::size_t before = 0;
    while (before < at && is_wordchar(static_cast<unsigned char>(text[at - before - 1]))) ++before;
    const std::size_t after = wordlen(text, at + 1);
    if (before > 0 && after > 0 && before <= kWordShown && after <= kWordShown) {
      const Shown first = shown(text + at - before, before);
      const Shown last = shown(text + at + 1, after);
      std::snprintf(out, size, "a colon at character %zu (a range is written %s.%s, not %s:%s)",
                    place, first.text, last.text, first.text, last.text);
    } else {
      std::snprintf(out, size, "a colon at character %zu (a range is written A1.A3, with a point)",
                    place);
    }
    return;
  }
  const std::size_t n = wordlen(text, at);
  if (n == 0) {
    if (c < 0x20 || c > 0x7E) {
      std::snprintf(out, size, "the byte 0x%02X at character %zu", c, place);
    } else {
      std::snprintf(out, size, "'%c' at character %zu begins no cell, range name or operator", c,
                    place);
    }
    return;
  }
  const char* word = text + at;
  const Shown w = shown(word, n);
  Address a{};
  if (address_shape(word, n, &a) && a.letters <= 2) {
    const int first = wks::letter_index(static_cast<unsigned char>(word[a.letters_at]));
    const int second =
        a.letters == 2 ? wks::letter_index(static_cast<unsigned char>(word[a.letters_at + 1])) : -1;
    if (wks::column_of(first, second) < 0) {
      std::snprintf(out, size, "column %.2s of %s at character %zu is beyond IV",
                    word + a.letters_at, w.text, place);
      return;
    }
    std::snprintf(out, size, "row %s of %s at character %zu is outside 1-8192",
                  shown(word + a.digits_at, a.digits).text, w.text, place);
    return;
  }
  std::snprintf(out, size, "%s at character %zu is neither a cell nor a range name", w.text, place);
}

// Where the parser stopped.
void syntax_failure(const char* text, std::size_t at, char* out, std::size_t size) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '\0') {
    std::snprintf(out, size, "the text ends too soon");
  } else if (c < 0x20 || c > 0x7E) {
    std::snprintf(out, size, "at the byte 0x%02X, character %zu", c, at + 1);
  } else {
    std::snprintf(out, size, "at '%c', character %zu", c, at + 1);
  }
}

}  // namespace

void describe_failure(const LexState::Failure& f, const char* text, std::int16_t status, char* out,
                      std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  if (text == nullptr) return;
  const std::size_t len = std::strlen(text);
  const std::size_t at = f.at < len ? f.at : len;
  const auto c = static_cast<unsigned char>(text[at]);
  switch (status) {
    case WKSE_BADCOL:
    case WKSE_BADROW:
      reference_failure(text, at, out, size);
      break;
    case WKSE_BADCHAR:
      std::snprintf(out, size, "the byte 0x%02X at character %zu", c, at + 1);
      break;
    case WKSE_BADFUNC: {
      std::size_t n = 1;
      while (at + n < len &&
             (is_letter(static_cast<unsigned char>(text[at + n])) ||
              is_digit(static_cast<unsigned char>(text[at + n])) || text[at + n] == '@')) {
        ++n;
      }
      std::snprintf(out, size, "%s at character %zu is no function", shown(text + at, n).text,
                    at + 1);
      break;
    }
    case WKSE_NARGS: {
      const WKSFUNC* fn = wksfuncbyop(f.opcode);
      const char* name = fn != nullptr ? fn->name : "the function";
      if (f.given > f.wanted && fn != nullptr && fn->nargs == WKS_ANYARGS) {
        std::snprintf(out, size, "%s takes at most %u arguments, not %u", name, f.wanted, f.given);
      } else {
        std::snprintf(out, size, "%s takes %u argument%s, not %u", name, f.wanted,
                      f.wanted == 1 ? "" : "s", f.given);
      }
      break;
    }
    case WKSE_BADREAL:
      std::snprintf(out, size, "the number at character %zu", at + 1);
      break;
    case WKSE_LONGSTR:
      std::snprintf(out, size, "the string at character %zu holds more than %d characters", at + 1,
                    kTokenMax - 1);
      break;
    case WKSE_SYNTAX:
      syntax_failure(text, at, out, size);
      break;
    default:
      break;
  }
}

}  // namespace wksf
