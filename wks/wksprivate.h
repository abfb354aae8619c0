// wks/wksprivate.h: constants shared by the worksheet library's own files
// (not part of the public interface).
#pragma once

#include <cstddef>
#include <cstdint>

#include "wks/wks.h"

namespace wks {

// A format argument whose low byte is this (the space character) stands for
// the default format: cells store 0xFF, the window record 0xF1.
inline constexpr int kDefaultFormat = WKSF_DEFAULT;
// A label cell holds at most this many characters, its prefix included.
inline constexpr int kLabelMax = 240;

// Every cell body begins with the format byte, the column and the row; a
// number or formula cell's value follows as an IEEE 754 double.
inline constexpr std::size_t kCellHead = 5;
inline constexpr std::size_t kValueSize = 8;
// A NAME or NNAME body begins with a 16-byte name, NUL-terminated, and the
// range's four 16-bit corners: start column, start row, end column, end row.
inline constexpr std::size_t kRangeNameSize = 16;
inline constexpr std::size_t kRangeCorners = 4;

}  // namespace wks
