// wks/wksformat.cpp: the format byte built from its type and decimals, and
// the words for a format byte that wksdump shows ("protected, comma 2
// decimals").
#include <array>
#include <cstddef>
#include <cstdio>

#include "wks/wks.h"

namespace {

constexpr int kMaxDecimals = 15;

// The types fixed to comma, by their number (bits 6-4), and the special
// formats; null where the byte names none.
constexpr std::array<const char*, 5> kTypes = {"fixed", "scientific", "currency", "percent",
                                               "comma"};
constexpr std::array<const char*, 16> kSpecials = {
    "+/-",   "general", "date D-M-Y", "date D-M", "date M-Y", "text",  nullptr, nullptr,
    nullptr, nullptr,   nullptr,      nullptr,    nullptr,    nullptr, nullptr, "default"};

}  // namespace

extern "C" {

// 0x20 is what the writers read as the default format, never as currency
// with no decimals: the builder refuses to give it, so that its result is
// always stored as built.
int wksfmt(int type, int decimals) {
  if ((type & ~(WKSF_PROTECT | WKSF_TYPEMASK)) != 0) return -1;
  const int kind = type & WKSF_TYPEMASK;
  if (kind == WKSF_SPECIAL) {
    if (decimals < 0 || decimals > kMaxDecimals ||
        kSpecials[static_cast<std::size_t>(decimals)] == nullptr) {
      return -1;
    }
  } else if (kind > WKSF_COMMA || decimals < 0 || decimals > kMaxDecimals) {
    return -1;
  }
  const int byte = type | decimals;
  return byte == WKSF_DEFAULT ? -1 : byte;
}

char* wksfmttext(int format, char* out, size_t size) {
  if (out == nullptr || size == 0) return out;
  const unsigned f = static_cast<unsigned>(format) & 0xFFu;
  const char* protection = (f & WKSF_PROTECT) != 0 ? "protected" : "unprotected";
  const unsigned type = (f & WKSF_TYPEMASK) >> 4;
  const unsigned low = f & WKSF_LOWMASK;
  if (type < kTypes.size()) {
    std::snprintf(out, size, "%s, %s %u decimal%s", protection, kTypes[type], low,
                  low == 1 ? "" : "s");
  } else if ((f & WKSF_TYPEMASK) == WKSF_SPECIAL && kSpecials[low] != nullptr) {
    std::snprintf(out, size, "%s, %s", protection, kSpecials[low]);
  } else {
    std::snprintf(out, size, "%s, unknown format %u/%u", protection, type, low);
  }
  return out;
}

}  // extern "C"
