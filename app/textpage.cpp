// app/textpage.cpp: which code page a table's text is in, decided once
// before the headings, and its labels and headings converted into code
// page 850, the page that today's readers read a release 1A worksheet in.
#include "app/textpage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/names.h"
#include "cp/words.h"
#include "pc/pc.h"

namespace {

constexpr std::size_t kTextMax = DBF_TEXTMAX;  // a field's text, or a heading

// The readers' page, and so the one whose text needs no conversion.
constexpr int kSheetPage = CP_850;

// The bytes of a memo that need a look: the line ends and every byte above
// ASCII (a soft return 8Dh, or part of a character); a run of the others is
// passed over at once.
constexpr std::array<bool, 256> make_memo_looks() {
  std::array<bool, 256> t{};
  t['\r'] = t['\n'] = true;
  for (std::size_t b = 0x80; b < t.size(); ++b) t[b] = true;
  return t;
}
constexpr std::array<bool, 256> kMemoLook = make_memo_looks();

// The first of the n bytes from i on that a memo's text needs a look at
// (a line end, a byte above 7Fh), or n; NULs are passed over like text.
// Sixteen bytes at a time are passed while none is below 0Eh (the line
// ends, and the tabs and NULs that are only text) or above 7Fh; where one
// is, its word is looked at byte by byte.
std::size_t nextlook(const unsigned char* t, std::size_t i, std::size_t n) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  const auto* c = reinterpret_cast<const char*>(t);
  // The high bit of each byte below 0Eh or above 7Fh (and perhaps of one
  // above a byte below 0Eh): no bit, no such byte.
  const auto suspect = [c](std::size_t at) { return cp::highorbelow(cp::word(c + at), '\r' + 1); };
  for (;;) {
    for (; i + 2 * kWord <= n; i += 2 * kWord) {
      if ((suspect(i) | suspect(i + kWord)) != 0) break;
    }
    for (; i + kWord <= n; i += kWord) {
      if (suspect(i) != 0) break;
    }
    for (const std::size_t stop = std::min(n, i + kWord); i < stop; ++i) {
      if (kMemoLook[t[i]]) return i;
    }
    if (i >= n) return n;
  }
}

// The decision, with its line: "text read as ..., from ..." for a page the
// library converts (none for the readers' own), "text kept as it is: ..."
// for one it does not know.
TextPage decided(int page, const char* from) {
  TextPage tp;
  char shown[40];
  cpshown(page, shown, sizeof shown);
  if (!cpknown(page)) {
    std::snprintf(tp.line, sizeof tp.line, "text kept as it is: %s, %s, is not known\r\n", shown,
                  from);
    return tp;
  }
  tp.page = page;
  if (page != kSheetPage)
    std::snprintf(tp.line, sizeof tp.line, "text read as %s, %s\r\n", shown, from);
  return tp;
}

}  // namespace

TextPage tablepage(DBFFILE* db, std::uint32_t records, const RecordLook& look, int given) {
  // A page the user gives decides over every sign; the records are still
  // read for look.
  if (given != CP_NONE) {
    // As the reader's own read does, up to the first record the file
    // does not hold whole.
    for (std::uint32_t n = 1; look && n <= records; ++n) {
      const bool ended = dbfgoto(db, n) != DBF_OK;
      look(*db);
      if (ended) break;
    }
    return decided(given, "from --codepage");
  }
  // The reader's decision, in its order (the .CPG beside the table, the
  // text, the driver name, the language byte); its look at each record is
  // look's too.
  const DBFLOOK see = [](const DBFFILE* d, void* data) {
    (*static_cast<const RecordLook*>(data))(*d);
  };
  DBFPAGE page;
  // A .CPG (or a memo) the system will not open or read stops the run; the
  // lines name a .CPG by its own name (its folder is the table's).
  if (dbfcodepage(db, records, &page, look ? see : nullptr, const_cast<RecordLook*>(&look)) !=
      DBF_OK) {
    TextPage tp;
    tp.readfault = errno != 0 ? errno : EIO;
    std::snprintf(tp.cpgname, sizeof tp.cpgname, "%s", page.name);
    return tp;
  }
  // Room for "from the language driver " or "from " and a whole file name
  // (at most 255 bytes on the host).
  char from[300];
  switch (page.from) {
    case DBF_PAGE_CPG:
      std::snprintf(from, sizeof from, "from %s", lastpart(page.name));
      return decided(page.page, from);
    case DBF_PAGE_UTF8:
      return decided(CP_UTF8, "found in the text");
    case DBF_PAGE_ASCII:
      // Text of ASCII alone reads alike in every page: nothing to convert or say.
      return TextPage{};
    case DBF_PAGE_DRIVER:
      std::snprintf(from, sizeof from, "from the language driver %s", page.driver);
      return decided(page.page, from);
    case DBF_PAGE_LANGID:
      std::snprintf(from, sizeof from, "from the language byte %02Xh", page.id);
      return decided(page.page, from);
    case DBF_PAGE_ANSI:
      return decided(CP_1252, "as the language byte says ANSI");
    case DBF_PAGE_JUDGED:
      return decided(CP_1252, "judged from the text");
    default:
      break;
  }
  // No sign that can be read: the bytes as they are, as a table written on
  // the PC, and a line that names the option which decides.
  TextPage tp;
  if (page.name[0] != '\0') {
    std::snprintf(tp.line, sizeof tp.line,
                  "text kept as it is: %s names no code page known here\r\n", lastpart(page.name));
  } else {
    std::snprintf(tp.line, sizeof tp.line,
                  "text kept as it is: no sign of its code page (--codepage NAME)\r\n");
  }
  return tp;
}

bool keepsbytes(const TextPage& tp) {
  return tp.page == CP_NONE || tp.page == kSheetPage;
}

void totext(TextPage* tp, char* text) {
  if (keepsbytes(*tp)) return;
  // In place: a character of code page 850 takes no more bytes than it did.
  const std::size_t n = strnlen(text, kTextMax);
  cpconvert(tp->page, kSheetPage, text, n, text, n + 1, &tp->count);
}

std::size_t labeltext(TextPage* tp, char* text, std::size_t n) {
  n = strnlen(text, n);
  text[n] = '\0';
  if (keepsbytes(*tp)) return n;
  return cpconvert(tp->page, kSheetPage, text, n, text, n + 1, &tp->count);
}

std::size_t memotext(TextPage* tp, char* text, std::size_t n, std::size_t max) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  std::size_t w = 0;      // written so far, never past what was read
  std::size_t start = 0;  // the line being read
  // The line [start, end) into the output, converted; false once full.
  const bool keep = keepsbytes(*tp);
  const auto put = [&](std::size_t end) {
    if (w >= max) return false;
    char* out = text + w;
    if (keep) {
      const std::size_t len = std::min(end - start, max - w);
      // Until a line break has been made one space, the line is in place.
      if (out != text + start) std::memmove(out, text + start, len);
      w += len;
    } else {
      // Its NUL lands at most on the line break, which is read already.
      w += cpconvert(tp->page, kSheetPage, text + start, end - start, out, max - w + 1, &tp->count);
    }
    return w < max;
  };
  for (std::size_t i = 0; i < n;) {
    if (!kMemoLook[t[i]]) {
      i = nextlook(t, i + 1, n);
      continue;
    }
    const unsigned char b = t[i];
    // A whole UTF-8 character is text, whatever bytes it holds.
    if (const std::size_t len = tp->page == CP_UTF8 ? utf8char(text, i, n) : 0; len != 0) {
      i += len;
      continue;
    }
    const bool pair = (b == '\r' || b == 0x8D) && i + 1 < n && t[i + 1] == '\n';
    if (!pair && b != '\r' && b != '\n') {
      ++i;
      continue;
    }
    if (!put(i)) return w;
    text[w++] = ' ';
    i += pair ? 2 : 1;
    start = i;
  }
  put(n);
  return std::min(w, max);
}

// dbfcpg's names: the table's name with ".CPG" in place of its suffix (a
// point in its last part, not at its start) or at its end, in the case of
// the table's suffix first, then the other.
bool cpgbeside(const DBFFILE* db, char* name, std::size_t size) {
  const std::string_view table(db->name, strnlen(db->name, sizeof db->name));
  const std::size_t folder = table.find_last_of("\\/");
  const std::size_t last = folder == std::string_view::npos ? 0 : folder + 1;
  const std::size_t point = table.rfind('.');
  const std::size_t base = point == std::string_view::npos || point <= last ? table.size() : point;
  if (size < base + sizeof ".CPG") return false;
  const bool lower = base + 1 < table.size() && table[base + 1] >= 'a' && table[base + 1] <= 'z';
  std::memcpy(name, table.data(), base);
  for (const char* suffix : {lower ? ".cpg" : ".CPG", lower ? ".CPG" : ".cpg"}) {
    std::memcpy(name + base, suffix, sizeof ".CPG");
    if (pc::dos_target(name).kind != pc::kNoTarget) return true;
  }
  std::memcpy(name + base, lower ? ".cpg" : ".CPG", sizeof ".CPG");
  return true;
}
