// wks/wksview.cpp: WKSGETCELL, the typed view of the cell record the handle
// holds, so that callers never read body offsets by hand. Every field is
// read within the record's length.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wks/wks.h"
#include "wks/wksprivate.h"

namespace {

constexpr std::size_t kHeadSize = wks::kCellHead;
constexpr std::size_t kIntegerSize = kHeadSize + 2;
constexpr std::size_t kNumberSize = kHeadSize + wks::kValueSize;
// A formula: the value, then the code's length word and the code.
constexpr std::size_t kFormulaHead = kNumberSize + 2;

std::int16_t get16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8));
}

double getdouble(const std::uint8_t* at) {
  static_assert(std::endian::native == std::endian::little, "doubles are stored little-endian");
  double value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The body size a cell record of this type needs, or 0 for no cell.
std::size_t needed(std::uint16_t opcode) {
  switch (opcode) {
    case WKS_INTEGER:
      return kIntegerSize;
    case WKS_NUMBER:
      return kNumberSize;
    case WKS_LABEL:
      return kHeadSize;
    case WKS_FORMULA:
      return kFormulaHead;
    default:
      return 0;
  }
}

}  // namespace

extern "C" int WKSGETCELL(const WKSFILE* wk, WKSCELL* cell) {
  if (cell == nullptr) return -1;
  *cell = WKSCELL{};
  if (wk == nullptr) return -1;
  // The library never holds a longer body; a handle filled by hand is
  // bounded all the same.
  const std::size_t size = std::min<std::size_t>(wk->length, WKS_BODYMAX);
  const std::size_t need = needed(wk->opcode);
  if (need == 0 || size < need) return -1;
  const std::uint8_t* b = wk->body;
  cell->format = b[0];
  cell->col = get16(b + 1);
  cell->row = get16(b + 3);
  switch (wk->opcode) {
    case WKS_INTEGER:
      cell->kind = WKSK_INTEGER;
      cell->integer = get16(b + kHeadSize);
      break;
    case WKS_NUMBER:
      cell->kind = WKSK_NUMBER;
      cell->number = getdouble(b + kHeadSize);
      break;
    case WKS_LABEL: {
      cell->kind = WKSK_LABEL;
      cell->text = reinterpret_cast<const char*>(b + kHeadSize);
      const void* nul = std::memchr(b + kHeadSize, 0, size - kHeadSize);
      cell->terminated = nul != nullptr;
      cell->textlen =
          nul != nullptr
              ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (b + kHeadSize))
              : size - kHeadSize;
      break;
    }
    default:
      cell->kind = WKSK_FORMULA;
      cell->number = getdouble(b + kHeadSize);
      cell->code = b + kNumberSize;
      cell->codelen = size - kNumberSize;
      break;
  }
  return 0;
}
