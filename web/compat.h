// web/compat.h: the C++20 pieces that the C++ library of the WebAssembly
// tool chain (Debian's emscripten, libc++ 13) lacks: std::bit_cast, and
// std::from_chars and std::to_chars for double. Included before every C++
// source of the web build, so that the program's sources build unchanged.
#pragma once

#include <bit>
#include <charconv>

#if defined(__EMSCRIPTEN__) && !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The conversions themselves, built everywhere so that the tests compare them
// with a C++ library that has its own.
namespace web::compat {

using std::chars_format;
using std::errc;
using std::from_chars_result;
using std::to_chars_result;

// The decimal form only: [-] digits [. digits] [e|E [sign] digits], read by
// strtod (the program keeps the C locale). A value beyond the doubles'
// range, or one so small that it comes out as 0, is out of range and leaves
// `value` alone; a subnormal result is kept, as the nearest double.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  const auto digit = [last](const char* p) { return p < last && *p >= '0' && *p <= '9'; };
  const char* p = first;
  if (p < last && *p == '-') ++p;
  bool any = false;
  for (; digit(p); ++p) any = true;
  if (p < last && *p == '.') {
    for (++p; digit(p); ++p) any = true;
  }
  if (!any) return {first, errc::invalid_argument};
  if (p < last && (*p == 'e' || *p == 'E')) {
    const char* e = p + 1;
    if (e < last && (*e == '+' || *e == '-')) ++e;
    if (digit(e)) {
      while (digit(e)) ++e;
      p = e;
    }
  }
  const std::string text(first, p);
  errno = 0;
  const double v = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && (std::isinf(v) || v == 0)) return {p, errc::result_out_of_range};
  value = v;
  return {p, errc{}};
}

// The shortest text that reads back as the same double, in the fixed or the
// scientific form, whichever is shorter (the fixed one on a tie).
inline to_chars_result to_chars(char* first, char* last, double value) {
  char text[400];
  if (std::isnan(value) || std::isinf(value)) {
    std::snprintf(text, sizeof text, "%s%s", std::signbit(value) ? "-" : "",
                  std::isnan(value) ? "nan" : "inf");
  } else if (value == 0) {
    std::snprintf(text, sizeof text, "%s", std::signbit(value) ? "-0" : "0");
  } else {
    char sci[40];
    int digits = 1;
    for (; digits < 17; ++digits) {
      std::snprintf(sci, sizeof sci, "%.*e", digits - 1, value);
      if (std::strtod(sci, nullptr) == value) break;
    }
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, value);
    // sci: [-]d[.ddd]e(+|-)xx; the same digits placed around the point.
    const char* mantissa = sci + (value < 0 ? 1 : 0);
    const char* e = std::strchr(sci, 'e');
    const int exponent = std::atoi(e + 1);
    std::string sig;
    for (const char* q = mantissa; q < e; ++q) {
      if (*q != '.') sig += *q;
    }
    std::string fixed = value < 0 ? "-" : "";
    const int n = static_cast<int>(sig.size());
    if (exponent < 0) {
      fixed += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + sig;
    } else if (exponent >= n - 1) {
      // A whole number: its exact digits, as many as the shortest ones and
      // zeros would take.
      char whole[400];
      std::snprintf(whole, sizeof whole, "%.0f", value);
      fixed = whole;
    } else {
      fixed += sig.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
               sig.substr(static_cast<std::size_t>(exponent + 1));
    }
    std::snprintf(text, sizeof text, "%s", fixed.size() <= std::strlen(sci) ? fixed.c_str() : sci);
  }
  const std::size_t n = std::strlen(text);
  if (static_cast<std::size_t>(last - first) < n) return {last, errc::value_too_large};
  std::memcpy(first, text, n);
  return {first + n, errc{}};
}

}  // namespace web::compat

#if defined(__EMSCRIPTEN__) && defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
namespace std {
using web::compat::from_chars;
using web::compat::to_chars;
}  // namespace std
#endif
