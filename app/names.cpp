// app/names.cpp: the file names of a run as the user types them: suffixes,
// the worksheet's default name, the upper-cased last part, names shown cut.
#include "app/names.h"

#include <cstring>

namespace {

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
  if (len + suffix.size() > max) return false;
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
  const std::size_t len =
      point != nullptr ? static_cast<std::size_t>(point - name) : std::strlen(name);
  return joined(name, len, suffix, out, max);
}

void upcaselast(char* name) {
  for (char* p = name + (lastpart(name) - name); *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

ShownName shown(const char* name) {
  const std::size_t len = std::strlen(name);
  if (len <= kNameShownMax) return {"", name};
  return {kEllipsis, name + len - (kNameShownMax - (sizeof kEllipsis - 1))};
}
