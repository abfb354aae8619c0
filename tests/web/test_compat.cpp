// tests/web/test_compat.cpp: the conversions the web build supplies to a C++
// library that lacks them, against this machine's own std::to_chars and
// std::from_chars.
#include "web/compat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The reference result. to_chars writes no closing NUL, so the string is built from the start of
// the buffer and the returned end pointer.
std::string theirs(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return {buf, r.ptr};
}

std::string ours(double v) {
  char buf[64];
  const auto r = web::compat::to_chars(buf, buf + sizeof buf, v);
  EXPECT_EQ(r.ec, std::errc{});
  return {buf, r.ptr};
}

TEST(Compat, ToCharsGivesTheShortestTextAsTheLibraryDoes) {
  using L = std::numeric_limits<double>;
  // Values around the choice between plain and exponent notation, which goes to the shorter text:
  // 123456789012345680000 takes 21 characters plain and 22 with an exponent. The limits, both
  // zeros and the infinities follow the same path.
  for (double v : {0.0,           -0.0,
                   1.0,           -1.5,
                   0.1,           100.0,
                   1e20,          1e21,
                   1e22,          123456789012345680000.0,
                   0.0001,        1e-5,
                   1.0 / 3,       L::max(),
                   L::min(),      L::denorm_min(),
                   L::infinity(), -L::infinity(),
                   5e-324,        9007199254740993.0}) {
    EXPECT_EQ(ours(v), theirs(v)) << theirs(v);
  }
  std::mt19937_64 random(19870611);
  for (int i = 0; i < 50000; ++i) {
    // Random bits reach every exponent, subnormals included, about equally often. NaN is left out
    // because its spelling may differ between libraries.
    const double v = std::bit_cast<double>(random());
    if (std::isnan(v)) continue;
    ASSERT_EQ(ours(v), theirs(v));
  }
  // 1234 needs four characters and the buffer has three.
  char small[3];
  EXPECT_EQ(web::compat::to_chars(small, small + sizeof small, 1234.0).ec,
            std::errc::value_too_large);
}

TEST(Compat, FromCharsReadsDecimalTextAsTheLibraryDoes) {
  std::mt19937_64 random(611987);
  // Gives 0 to most digits. The empty result is wanted: it yields texts such as "-", "." or "e5",
  // which hold no number.
  const auto digits = [&](int most) {
    std::string d;
    for (int n = static_cast<int>(random() % static_cast<unsigned>(most + 1)); n > 0; --n) {
      d += static_cast<char>('0' + random() % 10);
    }
    return d;
  };
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "1e",
                                    "1e+",
                                    "1.5e-3x",
                                    ".5",
                                    "5.",
                                    ".",
                                    "-",
                                    "",
                                    "1e400",
                                    "1e-400",
                                    "4.9e-324",
                                    "2.4e-324",
                                    "1e-310",
                                    "179769313486231570000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000"
                                    "00000000000000000000000"};
  for (int i = 0; i < 50000; ++i) {
    std::string t = (random() % 4 == 0 ? "-" : "") + digits(20);
    if (random() % 2) t += "." + digits(20);
    if (random() % 2) {
      t += random() % 2 ? "e" : "E";
      if (random() % 2) t += random() % 2 ? "-" : "+";
      // Exponents up to 699 go well past a double's range at both ends, so overflow and underflow
      // are compared too.
      t += std::to_string(random() % 700);
    }
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    // Both start at 7 because from_chars leaves the value alone on failure; a version that stored
    // something anyway would differ here.
    double a = 7, b = 7;
    const auto ra = web::compat::from_chars(t.data(), t.data() + t.size(), a);
    const auto rb = std::from_chars(t.data(), t.data() + t.size(), b);
    ASSERT_EQ(ra.ec, rb.ec) << t;
    ASSERT_EQ(ra.ptr, rb.ptr) << t;
    // Compared as bits, since == takes 0.0 and -0.0 as equal.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << t;
  }
}

}  // namespace
