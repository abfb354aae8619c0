// fuzz/fuzz_wksprintf.cpp: arbitrary format strings through the formatted
// cell writer. The scanner cuts the format into its percent directives; each is
// written with an argument of the type its conversion reads, and a whole
// format whose conversions all read the same type is written in one call.
// No conversion ever reads an argument of another type.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/testctl.h"
#include "wks/wks.h"

namespace {

constexpr std::size_t kMaxFormat = 4096;
constexpr int kMaxUniform = 8;  // arguments supplied to a whole-format call

enum class Arg { kNone, kInt, kLong, kDouble, kString, kStop };

// What the conversion reads; kStop for one that ends WKSPRINTF.
Arg argof(char conversion, char size) {
  switch (conversion) {
    case 's':
      return Arg::kString;
    case 'd':
    case 'i':
      return size == 'l' ? Arg::kLong : Arg::kInt;
    case 'c':
      return Arg::kInt;
    case 'f':
      return Arg::kDouble;
    case '\n':
      return Arg::kNone;
    default:
      return Arg::kStop;
  }
}

void write(WKSFILE* wk, std::int16_t* col, std::int16_t* row, const char* format, Arg arg,
           const char* text) {
  switch (arg) {
    case Arg::kString:
      WKSPRINTF(wk, col, row, 0, format, text, text, text, text, text, text, text, text);
      break;
    case Arg::kInt:
      WKSPRINTF(wk, col, row, 0, format, 65, -1, 32767, 0x1234, 0, 'A', 7, -32768);
      break;
    case Arg::kLong:
      WKSPRINTF(wk, col, row, 0, format, 70000L, -1L, 0L, 1L << 40, 5L, 6L, 7L, 8L);
      break;
    case Arg::kDouble:
      WKSPRINTF(wk, col, row, 0, format, 1.5, -0.0, 1e308, 3.0, 4.0, 5.0, 6.0, 7.0);
      break;
    case Arg::kNone:
    case Arg::kStop:
      WKSPRINTF(wk, col, row, 0, format);
      break;
  }
  static_assert(kMaxUniform == 8, "each call above supplies eight arguments");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (pc::test::reset(), true);  // capture the failure lines
  (void)ready;
  const auto* chars = reinterpret_cast<const char*>(data);
  const std::string format(chars, strnlen(chars, std::min(size, kMaxFormat)));
  const char* const end = format.c_str() + format.size();

  WKSFILE wk;
  if (WKSOPEN(&wk, "", "/dev/null") != &wk) std::abort();
  std::int16_t col = 0, row = 0;

  // One call per percent directive, with the argument it reads.
  Arg uniform = Arg::kNone;
  int count = 0;
  bool mixed = false;
  const char* cursor = format.c_str();
  for (;;) {
    const char* start = cursor;
    char conversion = '\0', flag = ' ', sz = ' ';
    std::int16_t precision = -1;
    if (!wksnextconv(&cursor, &conversion, &flag, &sz, &precision)) break;
    if (cursor <= start || cursor > end) std::abort();
    const Arg arg = argof(conversion, sz);
    const std::string one(start, cursor);
    write(&wk, &col, &row, one.c_str(), arg, format.c_str());
    if (arg == Arg::kStop) break;
    if (arg == Arg::kNone) continue;
    if (uniform != Arg::kNone && uniform != arg) mixed = true;
    uniform = arg;
    ++count;
  }
  if (cursor < format.c_str() || cursor > end) std::abort();

  // The whole format at once, when every argument it reads is of one type.
  if (!mixed && count <= kMaxUniform) write(&wk, &col, &row, format.c_str(), uniform, "text");

  if (WKSCLOSE(&wk) != 0) std::abort();
  pc::test::take_stderr();
  return 0;
}
