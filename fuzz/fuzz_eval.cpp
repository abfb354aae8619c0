// fuzz/fuzz_eval.cpp: WKSEVAL on arbitrary formula bytes over a small sheet.
// Input: 16 bytes for the cells A1 to D4 (row by row; the low 3 bits of
// each say its kind: 0 blank, 1 a number, the byte's top 5 bits, 2 a label
// of those bits' letters, 3 ERR, 4 NA, 5 a cell the function refuses; cells
// beyond D4 are blank), then the encoded formula of E5, its length word
// first, in a block of exactly its size so that any read past it is seen.
// The result is one of WKSEVAL's statuses, its value a number, ERR or NA.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "wks/formula/formula.h"

namespace {

constexpr std::size_t kCells = 16;

struct Sheet {
  const std::uint8_t* kinds;
  std::string text;
};

int cells(void* data, std::int16_t col, std::int16_t row, WKSVALUE* v) {
  auto* s = static_cast<Sheet*>(data);
  if (col < 0 || row < 0) std::abort();  // WKSEVAL asks for cells of the sheet only
  if (col > 3 || row > 3) {
    v->kind = WKSV_BLANK;
    return 0;
  }
  const std::uint8_t b = s->kinds[row * 4 + col];
  switch (b & 7) {
    case 1:
      v->kind = WKSV_NUMBER;
      v->number = b >> 3;
      return 0;
    case 2:
      s->text.assign(static_cast<std::size_t>(b >> 3), 'a');
      v->kind = WKSV_LABEL;
      v->text = s->text.data();
      v->textlen = s->text.size();
      return 0;
    case 3:
      v->kind = WKSV_ERR;
      return 0;
    case 4:
      v->kind = WKSV_NA;
      return 0;
    case 5:
      return 1;
    default:
      v->kind = WKSV_BLANK;
      return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kCells) return 0;
  Sheet sheet{data, {}};
  const std::size_t n = size - kCells;
  auto code = std::make_unique<std::uint8_t[]>(n);
  if (n > 0) std::memcpy(code.get(), data + kCells, n);
  double value = 0;
  const std::int16_t status = WKSEVAL(4, 4, code.get(), n, cells, &sheet, &value);
  if (status != WKS_OK && status != WKSE_FORMLEN && status != WKSE_SYNTAX &&
      status != WKSE_NOSTRING && status != -1)
    std::abort();
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (!std::isfinite(value) && bits != WKS_ERRBITS && bits != WKS_NABITS) std::abort();
  if (status != WKS_OK && bits != WKS_ERRBITS) std::abort();
  return 0;
}
