// wks/wksview.cpp: the typed views of the record the handle holds (a cell,
// the BOF release, the window settings, a column's width, a named range), so
// that callers never read body offsets by hand. Every field is read within
// the record's length, by the layout names the writers use.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wks/wks.h"
#include "wks/wksprivate.h"

namespace {

// The bodies as wksprivate.h lays them out.
constexpr std::size_t kHeadSize = wks::kCellHead;
using wks::kFormulaHead;
using wks::kIntegerSize;
using wks::kNumberSize;

using wks::get16;
using wks::getdouble;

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

// The body's size when the handle holds a record of this type with at least
// need bytes, else 0 (a body of 0 bytes is never enough). The library never
// holds a body longer than WKS_BODYMAX; a handle filled by hand is bounded
// all the same.
std::size_t holds(const WKSFILE* wk, std::uint16_t opcode, std::size_t need) {
  if (wk == nullptr || wk->opcode != opcode) return 0;
  const std::size_t size = std::min<std::size_t>(wk->length, WKS_BODYMAX);
  return size >= need ? size : 0;
}

}  // namespace

extern "C" int WKSGETCELL(const WKSFILE* wk, WKSCELL* cell) {
  if (cell == nullptr) return -1;
  *cell = WKSCELL{};
  if (wk == nullptr) return -1;
  const std::size_t need = needed(wk->opcode);
  const std::size_t size = need != 0 ? holds(wk, wk->opcode, need) : 0;
  if (size == 0) return -1;
  const std::uint8_t* b = wk->body;
  cell->format = b[wks::kCellFormat];
  cell->col = get16(b + wks::kCellCol);
  cell->row = get16(b + wks::kCellRow);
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
      cell->number = getdouble(b + wks::kFormulaValue);
      cell->code = b + wks::kFormulaLength;  // the code with its length word
      cell->codelen = size - wks::kFormulaLength;
      break;
  }
  return 0;
}

extern "C" int WKSGETBOF(const WKSFILE* wk, std::uint16_t* release) {
  if (release == nullptr) return -1;
  *release = 0;
  if (holds(wk, WKS_BOF, wks::kBofSize) == 0) return -1;
  *release = static_cast<std::uint16_t>(get16(wk->body + wks::kBofRelease));
  return 0;
}

extern "C" int WKSGETWIN(const WKSFILE* wk, WKSWINDOW* win) {
  namespace w = wks::window;
  if (win == nullptr) return -1;
  *win = WKSWINDOW{};
  if (holds(wk, WKS_WINDOW1, w::kSize) == 0) return -1;
  const std::uint8_t* b = wk->body;
  win->curcol = get16(b + w::kCurCol);
  win->currow = get16(b + w::kCurRow);
  win->format = b[w::kFormat];
  win->colwidth = get16(b + w::kColWidth);
  win->screencols = get16(b + w::kScreenCols);
  win->screenrows = get16(b + w::kScreenRows);
  win->leftcol = get16(b + w::kLeftCol);
  win->toprow = get16(b + w::kTopRow);
  win->titlecols = get16(b + w::kTitleCols);
  win->titlerows = get16(b + w::kTitleRows);
  win->titlecol = get16(b + w::kTitleCol);
  win->titlerow = get16(b + w::kTitleRow);
  win->bordercols = get16(b + w::kBorderCols);
  win->borderrows = get16(b + w::kBorderRows);
  win->winwidth = get16(b + w::kWinWidth);
  win->reserved[0] = b[w::kReserved];
  win->reserved[1] = b[w::kReserved2];
  return 0;
}

extern "C" int WKSGETCOLW(const WKSFILE* wk, WKSCOLW* colw) {
  if (colw == nullptr) return -1;
  *colw = WKSCOLW{};
  if (holds(wk, WKS_COLW1, wks::kColwSize) == 0) return -1;
  colw->col = get16(wk->body);
  colw->width = wk->body[wks::kColwWidth];
  return 0;
}

extern "C" int WKSGETNAME(const WKSFILE* wk, WKSRANGE* range) {
  if (range == nullptr) return -1;
  *range = WKSRANGE{};
  const std::size_t size = wk != nullptr && wk->opcode == WKS_NNAME
                               ? holds(wk, WKS_NNAME, wks::kRangeSize)
                               : holds(wk, WKS_NAME, wks::kRangeSize);
  if (size == 0) return -1;
  const std::uint8_t* b = wk->body;
  range->name = reinterpret_cast<const char*>(b);
  const void* nul = std::memchr(b, 0, wks::kRangeNameSize);
  range->terminated = nul != nullptr;
  range->namelen = nul != nullptr
                       ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - b)
                       : wks::kRangeNameSize;
  range->startcol = get16(b + wks::range_corner(0));
  range->startrow = get16(b + wks::range_corner(1));
  range->endcol = get16(b + wks::range_corner(2));
  range->endrow = get16(b + wks::range_corner(3));
  range->extra = size - wks::kRangeSize;
  return 0;
}
