// fuzz/fuzz_encode.cpp: WKSENCODE on arbitrary formula text, formula cells
// and buffer sizes. Input: two bytes choosing the buffer's size (little-
// endian, signed), one byte the cell's column, two bytes its row, one byte
// which heap allocation fails (0 for none), then the text (a NUL-terminated
// copy is compiled). The buffer is a heap block of exactly the chosen size.
// Compiled code must come back from WKSFTEXT as exact formula text; a
// failure is put into words, as the formula writers' lines do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pc/testctl.h"
#include "wks/formula/formula.h"
#include "wks/formula/lex.h"
#include "wks/formula/sheet.h"

namespace {

constexpr std::size_t kHeader = 6;
constexpr std::int16_t kFullSize = 32767;
constexpr int kHeapFailMask = 0x0F;

bool known_status(int s) {
  switch (s) {
    case WKS_OK:
    case WKSE_BADCHAR:
    case WKSE_BADCOL:
    case WKSE_BADROW:
    case WKSE_RANGE1:
    case WKSE_NOSTRING:
    case WKSE_LONGSTR:
    case WKSE_BADREAL:
    case WKSE_SYNTAX:
    case WKSE_BADFUNC:
    case WKSE_NOSPACE:
    case WKSE_NARGS:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pc::test::reset();
  // A few names, so that the text also meets range names: one of a single
  // character, which shadows every reference in its column.
  rnadd("SALES", 0, 0, 0, 4);
  rnadd("TOTAL", 2, 3, 4, 5);
  rnadd("Q", 1, 1, 1, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const std::int16_t bufsize = wks::get16(data);
  const std::int16_t col = data[2];
  const std::int16_t row = wks::get16(data + 3);
  const int heapfail = data[5] & kHeapFailMask;
  const std::string text(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
  const int live = pc::test::heap_live();

  // The code in a buffer as large as a size can be: what the others must match.
  auto full = std::make_unique<std::uint8_t[]>(kFullSize);
  const int fullstatus = WKSENCODE(col, row, text.c_str(), full.get(), kFullSize);
  if (!known_status(fullstatus) || fullstatus == WKSE_NOSTRING) std::abort();
  if (fullstatus != WKS_OK) {
    // The words for the failure stay inside their room, the text's own
    // bytes read only up to its NUL.
    // Compiled again with a lexer state of its own, which tells where the
    // compilation stopped: the same status.
    wksf::LexState lex;
    if (wksf::encode(lex, col, row, text.c_str(), full.get(), kFullSize) != fullstatus)
      std::abort();
    char words[160];
    wksf::describe_failure(lex.failure, text.c_str(), static_cast<std::int16_t>(fullstatus), words,
                           sizeof words);
    if (std::memchr(words, '\0', sizeof words) == nullptr) std::abort();
  }
  if (fullstatus == WKS_OK) {
    const int n = wks::getu16(full.get());
    if (n < 1 || full[static_cast<std::size_t>(1 + n)] != 0x03) std::abort();  // ends with EOF
    auto text_out = std::make_unique<char[]>(kFullSize);
    if (WKSDECODE(full.get(), text_out.get(), kFullSize) != WKS_OK) std::abort();
    // Every code the compiler writes for a cell of the sheet has formula
    // text that gives it back, with these range names too (Q shadows the
    // references of column Q).
    const std::size_t held = static_cast<std::size_t>(n) + 2;
    if (row >= 0 && row <= wks::kLastRow &&
        WKSFTEXT(col, row, full.get(), held, text_out.get(), kFullSize) != WKS_OK)
      std::abort();
  }

  // The chosen size, with a heap failure when asked: a block of exactly that
  // size, so that any write past it is seen.
  const std::size_t places = bufsize > 0 ? static_cast<std::size_t>(bufsize) : 0;
  auto part = std::make_unique<std::uint8_t[]>(places);
  pc::test::heap_fail_at(heapfail);
  const int status = WKSENCODE(col, row, text.c_str(), part.get(), bufsize);
  pc::test::heap_fail_at(0);
  if (!known_status(status)) std::abort();
  if (bufsize < 2 && status != WKSE_NOSPACE) std::abort();
  if (bufsize >= 2 && status != WKS_OK && (part[0] != 0 || part[1] != 0)) std::abort();
  if (status == WKS_OK) {
    // What fits in less room is what fits in the most.
    const int n = wks::getu16(part.get());
    if (fullstatus != WKS_OK || n + 2 > bufsize) std::abort();
    if (std::memcmp(part.get(), full.get(), static_cast<std::size_t>(n) + 2) != 0) std::abort();
  }
  // Every string copy is given back, whatever the way out.
  if (pc::test::heap_live() != live) std::abort();
  return 0;
}
