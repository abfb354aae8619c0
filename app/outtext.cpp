// app/outtext.cpp: text and numbers as the formats of today hold them:
// UTF-8 from the table's code page, and the shortest decimal of a number.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/output.h"

namespace {

// The page text is read in: a table whose page is not known (or whose
// bytes are kept) is read as the worksheet's readers read it, code page 850.
int frompage(const TextPage* tp, bool convert) {
  return convert && tp->page != CP_NONE ? tp->page : CP_850;
}

// Appends the n bytes at text, converted into UTF-8.
std::size_t append(TextPage* tp, int from, const char* text, std::size_t n, char* out,
                   std::size_t at, std::size_t size) {
  if (n == 0 || at + 1 >= size) return at;
  // ASCII is the same in every page, and the most of what tables hold:
  // looked for eight bytes at a time.
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= n && high == 0; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    high = word & kHigh;
  }
  for (; i < n && high == 0; ++i) high = static_cast<unsigned char>(text[i]) & 0x80u;
  if (high == 0) {
    const std::size_t len = std::min(n, size - 1 - at);
    std::memcpy(out + at, text, len);
    return at + len;
  }
  return at + cpconvert(from, CP_UTF8, text, n, out + at, size - at, &tp->count);
}

}  // namespace

std::size_t utf8text(TextPage* tp, bool convert, const char* text, std::size_t n, char* out,
                     std::size_t size, TextMode mode) {
  n = strnlen(text, n);  // a NUL ends the text
  const int from = frompage(tp, convert);
  if (mode == TextMode::kField) {
    while (n > 0 && text[n - 1] == ' ') --n;
    const std::size_t w = append(tp, from, text, n, out, 0, size);
    out[w] = '\0';
    return w;
  }
  // The line breaks, found in the text as read: in UTF-8 an 8Dh inside a
  // character is no soft return. With kMemoLf each (CR LF, the soft return
  // 8Dh 0Ah, a lone CR) becomes one LF; as it is, the soft return becomes
  // CR LF, the break it stands for, and the others stay.
  const bool lf = mode == TextMode::kMemoLf;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  std::size_t w = 0;
  std::size_t start = 0;
  // As it is, in a single-byte page only the soft return is changed: found
  // by memchr, many bytes a step.
  if (!lf && from != CP_UTF8) {
    for (const char* at = text; at < text + n;) {
      const auto* soft =
          static_cast<const char*>(std::memchr(at, 0x8D, static_cast<std::size_t>(text + n - at)));
      if (soft == nullptr) break;
      if (soft + 1 < text + n && soft[1] == '\n') {
        w = append(tp, from, text + start, static_cast<std::size_t>(soft - text) - start, out, w,
                   size);
        if (w + 2 < size) out[w++] = '\r';
        if (w + 1 < size) out[w++] = '\n';
        start = static_cast<std::size_t>(soft - text) + 2;
      }
      at = soft + 1;
    }
    w = append(tp, from, text + start, n - start, out, w, size);
    out[w] = '\0';
    return w;
  }
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = t[i];
    if (const std::size_t len = from == CP_UTF8 ? utf8char(text, i, n) : 0; len != 0) {
      i += len;
      continue;
    }
    const bool soft = b == 0x8D && i + 1 < n && t[i + 1] == '\n';
    const bool pair = soft || (b == '\r' && i + 1 < n && t[i + 1] == '\n');
    if (!(soft || (lf && (pair || b == '\r')))) {
      ++i;
      continue;
    }
    w = append(tp, from, text + start, i - start, out, w, size);
    if (!lf && w + 2 < size) out[w++] = '\r';
    if (w + 1 < size) out[w++] = '\n';
    i += pair ? 2 : 1;
    start = i;
  }
  w = append(tp, from, text + start, n - start, out, w, size);
  out[w] = '\0';
  return w;
}

std::size_t numbertext(const OutValue& v, char* out) {
  if (v.currency) {
    const bool negative = v.units < 0;
    // The magnitude as unsigned: the most negative value has no positive twin.
    const std::uint64_t m =
        negative ? ~static_cast<std::uint64_t>(v.units) + 1 : static_cast<std::uint64_t>(v.units);
    return static_cast<std::size_t>(std::snprintf(out, 32, "%s%llu.%04llu", negative ? "-" : "",
                                                  static_cast<unsigned long long>(m / 10000),
                                                  static_cast<unsigned long long>(m % 10000)));
  }
  if (std::isnan(v.number)) return static_cast<std::size_t>(std::snprintf(out, 32, "nan"));
  if (std::isinf(v.number)) {
    return static_cast<std::size_t>(std::snprintf(out, 32, "%s", v.number < 0 ? "-inf" : "inf"));
  }
  const std::to_chars_result r = std::to_chars(out, out + 32, v.number);
  return static_cast<std::size_t>(r.ptr - out);
}

#ifndef TABSHEET_XLSX
// The page's build has no libxlsxwriter: the program writes XLSX.
std::unique_ptr<Output> xlsxoutput() {
  return nullptr;
}
#endif
