// app/names.h: the file names of a run as the user types them: the default
// suffixes, the worksheet's default name beside the table, the upper-cased
// last part, and a name cut to what a screen message holds.
#pragma once

#include <cstddef>
#include <string_view>

// The longest name, folders included, that a run takes: as long as the host
// allows a path (the table handle's name holds it with its NUL).
inline constexpr std::size_t kNameMax = 4095;

// The formats a run writes: the release 1A worksheet, an Office Open XML
// workbook, a CSV file.
enum class Format { kWks, kXlsx, kCsv };

// The format a worksheet's name asks for by its suffix, in any case:
// ".xlsx" and ".csv"; any other suffix, or none, the release 1A worksheet.
Format formatof(const char* name);

// A format's suffix as a name without one gets it: ".WKS", ".XLSX", ".CSV".
std::string_view suffixof(Format format);

// The format a --format value names ("wks", "xlsx", "csv", in any case);
// false for any other.
bool formatnamed(std::string_view value, Format* format);

// Where the last part of a name starts: after its last "\" or "/".
const char* lastpart(const char* name);

// The name as given into out (room for max characters and the NUL), with
// `suffix` when its last part holds no suffix. Only a point in the last part
// starts a suffix; a leading point is part of the name ("..", ".profile"); a
// trailing point means "no suffix" and is dropped, as DOS drops it ("SALES."
// names the file SALES). False when it does not fit: out is then left alone.
bool settlename(const char* given, std::string_view suffix, char* out, std::size_t max);

// The name beside `name` with another suffix: its last part's suffix (or
// trailing point) replaced by `suffix`, or `suffix` added where it has none
// ("data/sales.dbf" and ".WKS" give "data/sales.WKS"). Into out, room for
// max characters and the NUL; false when it does not fit (out left alone).
bool besidename(const char* name, std::string_view suffix, char* out, std::size_t max);

// The name inside the folder `folder` beside which `table` would have its
// default worksheet: the folder, a "/" unless it ends in "/" or "\\", and
// the table's last part with `suffix` as besidename makes it ("out/" and
// "data/sales.dbf" give "out/sales.WKS"). Into out as besidename; false when
// it does not fit.
bool insidename(const char* folder, const char* table, std::string_view suffix, char* out,
                std::size_t max);

// Upper-cases the last part of a name in place, as the DOS look-up folds
// names (pc::dos_upcase: a to z, and the letters outside ASCII of a part that
// is valid UTF-8); the folders stay as typed, since the host's folders keep
// their case.
void upcaselast(char* name);

// A text as the emulated screen shows it, in place: each UTF-8 character
// outside ASCII as its glyph of code page 437, the screen's (é as 82h), or
// "?" where the page has no glyph of its own for it; bytes that are no part
// of a UTF-8 character stay as they are. Standard error keeps the bytes.
void onscreen(char* text);

// A name as a screen message shows it: a message holds kMessageMax
// characters and is not shown at all when longer, so a name over
// kNameShownMax characters is shown as "..." and its last kNameShownMax - 3
// characters (the file's own name stays in view). Print it with "%s%s".
inline constexpr std::size_t kNameShownMax = 960;  // two of them fit in one message
struct ShownName {
  const char* lead;  // "..." or ""
  const char* rest;
};
ShownName shown(const char* name);
