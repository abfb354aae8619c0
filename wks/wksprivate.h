// wks/wksprivate.h: constants shared by the worksheet library's own files
// (not part of the public interface).
#pragma once

#include <cstdint>

namespace wks {

// A format argument whose low byte is this (the space character) stands for
// the default format: cells store 0xFF, the window record 0xF1.
inline constexpr int kDefaultFormat = 0x20;
// A label cell holds at most this many characters, its prefix included.
inline constexpr int kLabelMax = 240;

}  // namespace wks
