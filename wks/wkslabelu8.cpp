// wks/wkslabelu8.cpp: a label of UTF-8 text, converted into code page 850,
// the page every reader of a 1-2-3 release 1A worksheet reads labels in,
// by the code-page library's own conversion.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cp/cp.h"
#include "wks/wks.h"
#include "wks/wksprivate.h"

namespace {

constexpr char kLeftPrefix = '\'';

bool hasprefix(const char* text) {
  return *text != '\0' && std::strchr(WKS_LABEL_PREFIXES, *text) != nullptr;
}

}  // namespace

// The cut comes after the conversion, so it falls between two characters of
// the label, never inside one of the text's; the counts are those of the
// characters stored. Code page 850 takes one byte a character, so the
// stored label is at most 240 bytes, its prefix included, as WKSLABEL's.
extern "C" int WKSLABELU8(WKSFILE* wk, int format, std::int16_t col, std::int16_t row,
                          const char* text, CPCOUNT* count) {
  if (col < 0 || col > WKS_MAXCOL) {
    wks::say("*** WKSLABELU8: Column (%d) out of range\n", col);
    return -1;
  }
  if (row < 0 || row > WKS_MAXROW) {
    wks::say("*** WKSLABELU8: Row (%d) out of range\n", row);
    return -1;
  }
  if (text == nullptr) text = "";
  const bool prefixed = hasprefix(text);
  char label[wks::kLabelMax + 1];
  std::size_t at = 0;
  if (!prefixed) label[at++] = kLeftPrefix;
  cpconvert(CP_UTF8, CP_850, text, std::strlen(text), label + at, sizeof label - at, count);
  return WKSLABEL(wk, format, col, row, label);
}
