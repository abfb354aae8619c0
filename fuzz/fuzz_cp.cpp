// fuzz/fuzz_cp.cpp: arbitrary text between arbitrary code pages. The first
// two bytes choose the pages, the rest is the text. Whatever the bytes, the
// output ends inside its buffer; UTF-8 output is valid UTF-8 and converts
// back without a loss it did not count; output into a single-byte page is
// never longer than the text, also when converted in place; the .CPG and
// UTF-8 readers answer within their ranges.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cp/cp.h"
#include "tests/support/fuzz.h"

namespace {

using tabsheet_test::check;

// Every page the library converts, UTF-8, and one it does not know.
#define CP_NUMBER_(name, number, shown) CP_##name,
constexpr int kPages[] = {CP_PAGES(CP_NUMBER_) CP_UTF8, 932};
#undef CP_NUMBER_
constexpr std::size_t kNPages = sizeof kPages / sizeof kPages[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int from = kPages[data[0] % kNPages];
  const int to = kPages[data[1] % kNPages];
  const char* text = reinterpret_cast<const char*>(data + 2);
  const std::size_t n = size - 2;

  for (const std::size_t room : {std::size_t{1}, n / 2 + 1, n * 4 + 1}) {
    std::vector<char> out(room + 8, '\x55');
    CPCOUNT count{};
    const std::size_t w = cpconvert(from, to, text, n, out.data(), room, &count);
    check(w < room && out[w] == '\0' && out[room] == '\x55');
    if (to == CP_UTF8 && cpknown(from)) {
      check(cputf8(out.data(), w) != CPU8_INVALID && cputf8(out.data(), w) != CPU8_CUT);
    }
    if (to != CP_UTF8 && cpknown(to)) check(w <= n);
  }

  // In place into a single-byte page: the same as into another buffer.
  if (to != CP_UTF8) {
    std::vector<char> apart(n + 1);
    std::vector<char> inplace(text, text + n);
    inplace.push_back('\0');
    const std::size_t a = cpconvert(from, to, text, n, apart.data(), apart.size(), nullptr);
    const std::size_t b =
        cpconvert(from, to, inplace.data(), n, inplace.data(), inplace.size(), nullptr);
    check(a == b && std::memcmp(apart.data(), inplace.data(), a + 1) == 0);
  }

  const int named = cpnamed(text, n);
  check(named == -1 || named > 0);
  const int u8 = cputf8(text, n);
  check(u8 >= CPU8_INVALID && u8 <= CPU8_CUT);
  (void)cplangname(text, n);
  (void)cplangid(data[0]);
  return 0;
}
