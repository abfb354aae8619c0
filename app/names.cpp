// app/names.cpp: the file names of a run as the user types them: suffixes,
// the worksheet's default name, the upper-cased last part, names shown cut.
#include "app/names.h"

#include <cstring>

#include "app/textpage.h"
#include "cp/cp.h"
#include "pc/pc.h"

namespace {

// Every suffix decision here rests on lastpart and suffixpoint, so a point in a folder's name is
// not taken for a suffix. The functions that build a name end in joined, which checks the whole
// length before it writes a byte and reports a misfit as false. Upper-casing and the screen form
// instead rewrite the caller's text in place, and nothing is allocated.
constexpr char kEllipsis[] = "...";

// The point that starts the last part's suffix, or null: the last point of
// the part, unless it is the part's first character.
const char* suffixpoint(const char* name) {
  const char* part = lastpart(name);
  const char* point = std::strrchr(part, '.');
  return point == nullptr || point == part ? nullptr : point;
}

// Copies len characters of name and the suffix into out, if they fit.
bool joined(const char* name, std::size_t len, std::string_view suffix, char* out,
            std::size_t max) {
  // max leaves out the NUL, so out needs max + 1 bytes; a result of exactly max characters still
  // fits.
  if (len + suffix.size() > max) return false;
  // memmove lets name and out overlap, as when a name is settled in its own buffer; the suffix
  // must lie outside out.
  std::memmove(out, name, len);
  std::memcpy(out + len, suffix.data(), suffix.size());
  out[len + suffix.size()] = '\0';
  return true;
}

// Equal but for the case of the letters a to z.
bool samefolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

Format formatof(const char* name) {
  const char* point = suffixpoint(name);
  // The suffix compared includes its point, and only the last one counts: "a.xlsx.bak" gives kWks.
  if (point == nullptr) return Format::kWks;
  if (samefolded(point, ".xlsx")) return Format::kXlsx;
  if (samefolded(point, ".csv")) return Format::kCsv;
  return Format::kWks;
}

std::string_view suffixof(Format format) {
  switch (format) {
    case Format::kXlsx:
      return ".XLSX";
    case Format::kCsv:
      return ".CSV";
    case Format::kWks:
      break;
  }
  return ".WKS";
}

bool formatnamed(std::string_view value, Format* format) {
  for (const Format f : {Format::kWks, Format::kXlsx, Format::kCsv}) {
    if (samefolded(value, suffixof(f).substr(1))) {
      *format = f;
      return true;
    }
  }
  return false;
}

const char* lastpart(const char* name) {
  const char* part = name;
  for (const char* p = name; *p != '\0'; ++p) {
    // A name that ends in a separator has an empty last part, the pointer then resting on the NUL.
    if (*p == '\\' || *p == '/') part = p + 1;
  }
  return part;
}

bool settlename(const char* given, std::string_view suffix, char* out, std::size_t max) {
  const std::size_t len = std::strlen(given);
  const char* point = suffixpoint(given);
  if (point == nullptr) return joined(given, len, suffix, out, max);
  if (point[1] == '\0') return joined(given, len - 1, "", out, max);
  return joined(given, len, "", out, max);
}

bool besidename(const char* name, std::string_view suffix, char* out, std::size_t max) {
  const char* point = suffixpoint(name);
  // For "data/sales.dbf" the point is at offset 10, so "data/sales" is kept.
  const std::size_t len =
      point != nullptr ? static_cast<std::size_t>(point - name) : std::strlen(name);
  return joined(name, len, suffix, out, max);
}

bool insidename(const char* folder, const char* table, std::string_view suffix, char* out,
                std::size_t max) {
  std::size_t len = std::strlen(folder);
  const bool separated = len > 0 && (folder[len - 1] == '/' || folder[len - 1] == '\\');
  const std::size_t dirlen = len + (separated ? 0 : 1);
  // Without this test max - dirlen would wrap round to a huge unsigned room.
  if (dirlen > max) return false;
  // The table's part is written first, behind the space for the folder, so that a misfit returns
  // before out is touched.
  if (!besidename(lastpart(table), suffix, out + dirlen, max - dirlen)) return false;
  std::memcpy(out, folder, len);
  if (!separated) out[len] = '/';
  return true;
}

void upcaselast(char* name) {
  char* part = name + (lastpart(name) - name);
  pc::dos_upcase(part, std::strlen(part));
}

void onscreen(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0';) {
    // strnlen stops at the NUL, so a character cut short at the end is not read past it. Each step
    // writes one byte and takes at least one, so out never overtakes in.
    if (const std::size_t len = utf8char(in, 0, ::strnlen(in, 4)); len != 0) {
      char glyph[2];
      CPCOUNT count{};
      const std::size_t n = cpconvert(CP_UTF8, CP_437, in, len, glyph, sizeof glyph, &count);
      *out++ = n == 1 && count.nearest == 0 && count.unknown == 0 ? glyph[0] : '?';
      in += len;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

ShownName shown(const char* name) {
  const std::size_t len = std::strlen(name);
  if (len <= kNameShownMax) return {"", name};
  // sizeof counts the NUL, hence the - 1: 957 characters stay, and a name of 1000 is shown from
  // offset 43. rest points into name, which must outlive the result.
  return {kEllipsis, name + len - (kNameShownMax - (sizeof kEllipsis - 1))};
}
