// dbf/dbfnumber.cpp: the value of a numeric field's decimal text, as
// dbfnumber reads N and F fields.
#include "dbf/dbfnumber.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Eight digits are read as one word, first digit in its lowest byte.
static_assert(std::endian::native == std::endian::little);

namespace dbf {

namespace {

// What strtod is given at most of a text that the short way does not read.
constexpr std::size_t kNumberText = 4000;

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;
// Digits that a 64-bit mantissa takes without wrapping; a fraction longer
// than a field can be is cut in the count (its value goes to strtod then).
constexpr std::ptrdiff_t kMaxMantissaDigits = 19;
constexpr std::ptrdiff_t kMaxFraction = 1000;

// Whether the text from p to its end (or a NUL) holds blanks only, and
// the whole field blanks and * only.
bool readsall(std::string_view field, const char* p) {
  const char* const end = field.data() + field.size();
  if (p == end) return true;  // the usual case: the number fills the field's end
  const auto blank = [](char b) { return b == ' '; };
  const char* stop = std::find(p, end, '\0');
  if (std::all_of(p, stop, blank)) return true;
  stop = std::find(field.data(), end, '\0');
  return std::all_of(field.data(), stop, [](char b) { return b == ' ' || b == '*'; });
}

// The value of eight digits, looked at as one little-endian word: the
// digits' values, then pairs of them, fours, and the eight.
std::uint64_t eightdigits(std::uint64_t w) {
  constexpr std::uint64_t kZeros = 0x3030303030303030u;
  constexpr std::uint64_t kByte = 0x000000FF000000FFu;
  constexpr std::uint64_t kPairs = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kOnes = 1 + (std::uint64_t{10000} << 32);
  constexpr int kHalfWord = 32;
  w -= kZeros;
  w = w * 10 + (w >> 8);  // each pair's value in the pair's first byte
  return ((w & kByte) * kPairs + ((w >> 16) & kByte) * kOnes) >> kHalfWord;
}

// The digits from p on, into *mantissa; returns where they end. Eight at a
// time while eight are there (the mantissa may wrap only in a text of more
// than 19 digits, which strtod reads).
inline const char* readdigits(const char* p, const char* end, std::uint64_t* mantissa) {
  std::uint64_t m = *mantissa;
  constexpr std::uint64_t kEightDigits = 100000000;
  for (std::uint64_t w = 0; end - p >= 8; p += 8) {
    std::memcpy(&w, p, sizeof w);
    if (!alldigits(w)) break;
    m = m * kEightDigits + eightdigits(w);
  }
  for (; p < end; ++p) {
    const auto d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - unsigned{'0'};
    if (d > 9) break;
    m = m * 10 + d;
  }
  *mantissa = m;
  return p;
}

// The text from start to p by strtod, for what the short way does not read;
// apart, so that its buffer is not set up for every number.
[[gnu::noinline]] double bystrtod(const char* start, const char* p) {
  char number[kNumberText];
  const auto n = std::min(static_cast<std::size_t>(p - start), sizeof number - 1);
  std::memcpy(number, start, n);
  number[n] = '\0';
  return std::strtod(number, nullptr);
}

}  // namespace

// A numeric field holds decimal text. The C library's atof of today would
// also take hexadecimal, "nan" and "inf", which no dBASE field means, so only
// the decimal form is read. A field's usual text (at most 15 or so digits and
// a small exponent) is a mantissa and a power of ten that a double holds
// exactly, and one multiplication or division of the two is the correctly
// rounded value, as strtod would give it; anything else goes to strtod (the
// program never changes the C locale, so the point is ".").
double decimal(std::string_view field, bool* whole) {
  const char* p = field.data();
  const char* const end = p + field.size();
  if (whole != nullptr) *whole = true;
  const auto isdigit = [end](const char* q) { return q < end && *q >= '0' && *q <= '9'; };
  const auto is = [end](const char* q, char c) { return q < end && *q == c; };
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (p < end && *p == ' ') ++p;  // the usual lead, before the other white space
  if (p < end && space(*p)) {
    while (p < end && space(*p)) ++p;
  }
  const char* start = p;
  const bool negative = is(p, '-');
  if (is(p, '+') || is(p, '-')) ++p;
  // Up to 19 digits cannot wrap the mantissa; more go to strtod.
  std::uint64_t mantissa = 0;
  const char* first = p;
  p = readdigits(p, end, &mantissa);
  std::ptrdiff_t digits = p - first;
  int scale = 0;  // the power of ten the mantissa is to be multiplied by
  if (is(p, '.')) {
    const char* fraction = ++p;
    p = readdigits(p, end, &mantissa);
    scale = -static_cast<int>(std::min<std::ptrdiff_t>(p - fraction, kMaxFraction));
    digits += p - fraction;
  }
  if (digits == 0) {
    if (whole != nullptr) *whole = readsall(field, start);
    return 0.0;
  }
  if (is(p, 'e') || is(p, 'E')) {
    const char* e = p + 1;
    const bool down = is(e, '-');
    if (is(e, '+') || is(e, '-')) ++e;
    if (isdigit(e)) {
      int exponent = 0;
      for (; isdigit(e); ++e) {
        if (exponent < 1000) exponent = exponent * 10 + (*e - '0');
      }
      scale += down ? -exponent : exponent;
      p = e;
    }
  }
  if (whole != nullptr) *whole = p == end || readsall(field, p);
  if (digits <= kMaxMantissaDigits && mantissa <= kExactMantissa && scale >= -22 && scale <= 22) {
    const double m = static_cast<double>(mantissa);
    const double value = scale < 0 ? m / kExactPowers[static_cast<std::size_t>(-scale)]
                                   : m * kExactPowers[static_cast<std::size_t>(scale)];
    return negative ? -value : value;
  }
  return bystrtod(start, p);
}

}  // namespace dbf
