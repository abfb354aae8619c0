// cp/cp.cpp: text between code pages: a table of Unicode code points for
// the upper half of every single-byte page, UTF-8 decoded and encoded by
// hand, a small table of nearest letters, and the names that tables give
// their code pages.
#include "cp/cp.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "cp/words.h"

namespace {

constexpr char32_t kNoChar = 0xFFFD;  // a byte no character of its page
constexpr char32_t kMaxChar = 0x10FFFF;
constexpr char kUnknown = '?';
constexpr unsigned kHalf = 0x80;  // the lower half of every page is ASCII

using UpperHalf = std::array<char16_t, kHalf>;

#include "cp/pages.inc"

struct Page {
  int number;
  const UpperHalf* upper;
  const char* shown;  // as the screen names it
};

#define CP_PAGE_(name, number, shown) Page{CP_##name, &kCp##name, shown},
constexpr Page kPages[] = {CP_PAGES(CP_PAGE_)};
#undef CP_PAGE_
constexpr std::size_t kNPages = std::size(kPages);

// The index of a page in kPages; kNPages when the list lacks it.
constexpr std::size_t indexof(int number) {
  std::size_t i = 0;
  while (i < kNPages && kPages[i].number != number) ++i;
  return i;
}

// A page's upper half by code point, for the way back: sorted pairs.
struct Back {
  char16_t point;
  unsigned char byte;
};
using BackTable = std::array<Back, kHalf>;

constexpr BackTable backof(const UpperHalf& upper) {
  BackTable back{};
  for (unsigned i = 0; i < kHalf; ++i) back[i] = {upper[i], static_cast<unsigned char>(kHalf + i)};
  std::sort(back.begin(), back.end(), [](Back a, Back b) { return a.point < b.point; });
  return back;
}

constexpr std::array<BackTable, kNPages> kBacks = [] {
  std::array<BackTable, kNPages> backs{};
  for (std::size_t i = 0; i < kNPages; ++i) backs[i] = backof(*kPages[i].upper);
  return backs;
}();

// The byte of each character of two UTF-8 bytes (U+0080 to U+07FF) in each
// page, 0 where the page lacks it: most letters of European text are such,
// and one look finds them where the sorted table would take seven.
constexpr char32_t kTwoBytes = 0x800;
using DirectTable = std::array<unsigned char, kTwoBytes - kHalf>;
constexpr std::array<DirectTable, kNPages> kDirect = [] {
  std::array<DirectTable, kNPages> direct{};
  for (std::size_t p = 0; p < kNPages; ++p) {
    for (unsigned i = 0; i < kHalf; ++i) {
      const char32_t point = (*kPages[p].upper)[i];
      if (point >= kHalf && point < kTwoBytes)
        direct[p][point - kHalf] = static_cast<unsigned char>(kHalf + i);
    }
  }
  return direct;
}();

// Every page's upper half holds each character once (apart from the bytes
// it leaves undefined) and none of ASCII, so the way back is unique.
constexpr bool oneway(const BackTable& back) {
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (back[i].point < kHalf) return false;
    if (i > 0 && back[i].point == back[i - 1].point && back[i].point != kNoChar) return false;
  }
  return true;
}
static_assert(std::all_of(kBacks.begin(), kBacks.end(), oneway));

// Code page 850 holds every letter of ISO-8859-1: Latin-1 text converts
// into it without a loss.
constexpr bool holds_latin1() {
  if (indexof(CP_850) == kNPages) return false;
  const BackTable& b850 = kBacks[indexof(CP_850)];
  for (char32_t c = 0xA0; c <= 0xFF; ++c) {
    if (!std::binary_search(b850.begin(), b850.end(), Back{static_cast<char16_t>(c), 0},
                            [](Back a, Back x) { return a.point < x.point; }))
      return false;
  }
  return true;
}
static_assert(holds_latin1());

// The nearest letter of a character a page lacks, where one is obvious:
// the letter without its mark, or with the mark the page has (o with double
// acute to o with diaeresis), and plain quotes and dashes for the
// typographic ones. Kept small; anything else becomes "?".
struct Near {
  char16_t from;
  char16_t to;
};
constexpr std::array<Near, 22> kNearOthers = {{
    {0x0150, 0x00D6}, {0x0151, 0x00F6}, {0x0170, 0x00DC}, {0x0171, 0x00FC},  // Ő ő Ű ű
    {0x0218, 'S'},    {0x0219, 's'},    {0x021A, 'T'},    {0x021B, 't'},     // Ș ș Ț ț
    {0x02C6, '^'},    {0x02DC, '~'},                                         // ˆ ˜
    {0x2013, '-'},    {0x2014, '-'},    {0x2018, '\''},   {0x2019, '\''},    // – — ‘ ’
    {0x201A, '\''},   {0x201C, '"'},    {0x201D, '"'},    {0x201E, '"'},     // ‚ “ ” „
    {0x2039, '<'},    {0x203A, '>'},    {0x2212, '-'},    {0x2010, '-'},     // ‹ › − ‐
}};
// Latin Extended-A (U+0100-U+017F), each letter without its mark; "?" where
// there is no one letter (the ligatures IJ and OE). The entries the table
// above names first are not taken from here.
constexpr std::string_view kNearLatinA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo??RrRrRrSs"
    "SsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
constexpr char32_t kLatinA = 0x0100;
static_assert(kNearLatinA.size() == 0x80, "one letter for each of U+0100 to U+017F");
static_assert(kNearLatinA[0x142 - 0x100] == 'l' && kNearLatinA[0x17E - 0x100] == 'z' &&
              kNearLatinA[0x131 - 0x100] == 'i');

const Page* pageof(int number) {
  for (const Page& p : kPages) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

const BackTable& backtable(const Page* p) {
  return kBacks[static_cast<std::size_t>(p - kPages)];
}

const DirectTable& directtable(const Page* p) {
  return kDirect[static_cast<std::size_t>(p - kPages)];
}

// The byte of character c in the page, or -1 when the page lacks it.
int bytein(const Page* p, char32_t c) {
  if (c < kHalf) return static_cast<int>(c);
  if (c > 0xFFFF || c == kNoChar) return -1;
  const BackTable& back = backtable(p);
  const auto at = std::lower_bound(back.begin(), back.end(), static_cast<char16_t>(c),
                                   [](Back a, char16_t x) { return a.point < x; });
  return at != back.end() && at->point == c ? at->byte : -1;
}

char32_t nearest(char32_t c) {
  for (const Near& n : kNearOthers) {
    if (n.from == c) return n.to;
  }
  if (c >= kLatinA && c < kLatinA + kNearLatinA.size() && kNearLatinA[c - kLatinA] != kUnknown) {
    return static_cast<unsigned char>(kNearLatinA[c - kLatinA]);
  }
  return kNoChar;
}

// One UTF-8 sequence at text[0..n): its character and length. A byte that
// starts no valid sequence gives kNoChar and 1; a valid start cut short by
// the end gives kNoChar and 0 (the rest of the text is the cut sequence).
struct Decoded {
  char32_t c;
  std::size_t len;
};

Decoded decode(const unsigned char* t, std::size_t n) {
  const unsigned char b = t[0];
  if (b < kHalf) return {b, 1};
  std::size_t len = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1Fu, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0Fu, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07u, least = 0x10000;
  } else {
    return {kNoChar, 1};
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) return {kNoChar, 0};
    if ((t[i] & 0xC0u) != 0x80) return {kNoChar, 1};
    c = c << 6 | (t[i] & 0x3Fu);
    // A shortest form, no surrogate, nothing past U+10FFFF: decided as soon
    // as the second byte is known, so that a cut sequence is a real start.
    if (i == 1) {
      const char32_t low = c << (6 * (len - 2));
      const char32_t high = low | ((char32_t{1} << (6 * (len - 2))) - 1);
      if (high < least || low > kMaxChar || (low >= 0xD800 && high <= 0xDFFF)) return {kNoChar, 1};
    }
  }
  return {c, len};
}

std::size_t encode(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The length of the run of ASCII bytes at t[0..n), eight bytes at a time
// while they last: most text is ASCII, and the conversion copies it as it is.
std::size_t asciirun(const unsigned char* t, std::size_t n) {
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + sizeof word <= n; i += sizeof word) {
    std::memcpy(&word, t + i, sizeof word);
    if ((word & cp::kHighs) != 0) break;
  }
  while (i < n && t[i] < kHalf) ++i;
  return i;
}

bool isblank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char upper(unsigned char c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

bool starts(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The number that s holds from its start to its end; -1 if it holds other
// characters or none.
long wholenumber(std::string_view s) {
  if (s.empty() || s.size() > 6) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Language driver bytes and their pages, as the dBASE, FoxPro and GIS
// writers use them.
struct LangId {
  std::uint8_t id;
  int page;
};
constexpr std::array<LangId, 67> kLangIds = {{
    {0x01, 437},   {0x02, 850},   {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437},
    {0x0A, 850},   {0x0B, 437},   {0x0D, 437},  {0x0E, 850},   {0x0F, 437},  {0x10, 850},
    {0x11, 437},   {0x12, 850},   {0x13, 932},  {0x14, 850},   {0x15, 437},  {0x16, 850},
    {0x17, 865},   {0x18, 437},   {0x19, 437},  {0x1A, 850},   {0x1B, 437},  {0x1C, 863},
    {0x1D, 850},   {0x1F, 852},   {0x22, 852},  {0x23, 852},   {0x24, 860},  {0x25, 850},
    {0x26, 866},   {0x37, 850},   {0x40, 852},  {0x4D, 936},   {0x4E, 949},  {0x4F, 950},
    {0x50, 874},   {0x57, 1252},  {0x58, 1252}, {0x59, 1252},  {0x64, 852},  {0x65, 866},
    {0x66, 865},   {0x67, 861},   {0x68, 895},  {0x69, 620},   {0x6A, 737},  {0x6B, 857},
    {0x6C, 863},   {0x78, 950},   {0x79, 949},  {0x7A, 936},   {0x7B, 932},  {0x7C, 874},
    {0x7D, 1255},  {0x7E, 1256},  {0x86, 737},  {0x87, 852},   {0x88, 857},  {0x96, 10007},
    {0x97, 10029}, {0x98, 10006}, {0xC8, 1250}, {0xC9, 1251},  {0xCA, 1254}, {0xCB, 1253},
    {0xCC, 1257},
}};
static_assert(std::is_sorted(kLangIds.begin(), kLangIds.end(),
                             [](LangId a, LangId b) { return a.id < b.id; }));
static_assert(kLangIds[37].id == CP_LDID_ANSI);

// .CPG spellings by their letters (upper case, without "-", "_" and
// blanks), besides the plain numbers.
struct Spelling {
  std::string_view text;
  int page;
};
constexpr std::array<Spelling, 14> kSpellings = {{
    {"UTF8", CP_UTF8},
    {"ISO88591", CP_8859_1},
    {"ISO88592", CP_8859_2},
    {"ISO885915", CP_8859_15},
    {"88591", CP_8859_1},
    {"88592", CP_8859_2},
    {"885915", CP_8859_15},
    {"LATIN1", CP_8859_1},
    {"LATIN2", CP_8859_2},
    {"LATIN9", CP_8859_15},
    {"ANSI", CP_1252},
    {"OEM", CP_850},
    {"SHIFTJIS", 932},
    {"BIG5", 950},
}};

// Prefixes before a page's number: "CP1252", "WINDOWS-1252", "ANSI 1251".
constexpr std::array<std::string_view, 6> kNumberPrefixes = {"CP",  "WINDOWS", "ANSI",
                                                             "IBM", "MSDOS",   "DOS"};

}  // namespace

extern "C" {

int cpknown(int page) {
  return page == CP_UTF8 || pageof(page) != nullptr;
}

char* cpshown(int page, char* out, size_t size) {
  if (size == 0) return out;
  const Page* p = pageof(page);
  if (page == CP_UTF8) {
    std::snprintf(out, size, "UTF-8");
  } else if (p != nullptr) {
    std::snprintf(out, size, "%s", p->shown);
  } else {
    std::snprintf(out, size, "code page %d", page);
  }
  return out;
}

size_t cpconvert(int from, int to, const char* text, size_t n, char* out, size_t size,
                 CPCOUNT* count) {
  if (size == 0) return 0;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  const bool fromutf8 = from == CP_UTF8;
  const bool intoutf8 = to == CP_UTF8;
  const Page* src = fromutf8 ? nullptr : pageof(from);
  const Page* dst = intoutf8 ? nullptr : pageof(to);
  std::size_t w = 0;
  const std::size_t room = size - 1;
  // Pages the library does not know: the bytes as they are.
  if ((src == nullptr && !fromutf8) || (dst == nullptr && !intoutf8)) {
    w = std::min(n, room);
    std::memmove(out, text, w);
    out[w] = '\0';
    return w;
  }
  CPCOUNT counted{};
  // UTF-8 into a single-byte page: a character of two bytes the page holds
  // is looked up at once.
  const DirectTable* direct = fromutf8 && !intoutf8 ? &directtable(dst) : nullptr;
  for (std::size_t i = 0; i < n && w < room;) {
    // ASCII is the same in every page: eight bytes at a time while they are
    // all ASCII, then byte by byte. Out may be the text itself, at most as
    // far on as the reading, so a copy forward never covers a byte unread.
    const std::size_t span = std::min(n - i, room - w);
    std::size_t k = 0;
    for (std::uint64_t word = 0; k + sizeof word <= span; k += sizeof word) {
      std::memcpy(&word, t + i + k, sizeof word);
      if ((word & cp::kHighs) != 0) break;
      std::memcpy(out + w + k, &word, sizeof word);
    }
    for (; k < span && t[i + k] < kHalf; ++k) out[w + k] = static_cast<char>(t[i + k]);
    i += k;
    w += k;
    if (k == span) break;
    const unsigned char lead = t[i];
    if (direct != nullptr && lead >= 0xC2 && lead <= 0xDF && i + 1 < n &&
        (t[i + 1] & 0xC0u) == 0x80) {
      const unsigned char to_byte = (*direct)[((lead & 0x1Fu) << 6 | (t[i + 1] & 0x3Fu)) - kHalf];
      if (to_byte != 0) {
        out[w++] = static_cast<char>(to_byte);
        i += 2;
        continue;
      }
    }
    char32_t c = 0;
    if (fromutf8) {
      const Decoded d = decode(t + i, n - i);
      if (d.len == 0) break;  // cut short at the end: never stored whole
      c = d.c;
      i += d.len;
    } else {
      c = t[i] < kHalf ? t[i] : (*src->upper)[t[i] - kHalf];
      ++i;
    }
    if (intoutf8) {
      char bytes[4];
      if (c == kNoChar) {
        bytes[0] = kUnknown;
        ++counted.unknown;
      }
      const std::size_t len = c == kNoChar ? 1 : encode(c, bytes);
      if (w + len > room) break;  // no part of a character
      std::memcpy(out + w, bytes, len);
      w += len;
      continue;
    }
    int b = bytein(dst, c);
    if (b < 0 && c != kNoChar) {
      b = bytein(dst, nearest(c));
      if (b >= 0) ++counted.nearest;
    }
    if (b < 0) {
      b = kUnknown;
      ++counted.unknown;
    }
    out[w++] = static_cast<char>(b);
  }
  out[w] = '\0';
  if (count != nullptr) {
    count->nearest += counted.nearest;
    count->unknown += counted.unknown;
  }
  return w;
}

int cputf8(const char* text, size_t n) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  int found = CPU8_ASCII;
  for (std::size_t i = 0; i < n;) {
    i += asciirun(t + i, n - i);
    if (i == n) break;
    const Decoded d = decode(t + i, n - i);
    if (d.len == 0) return found == CPU8_MULTI ? CPU8_MULTI : CPU8_CUT;  // cut at the end
    if (d.c == kNoChar) return CPU8_INVALID;
    found = CPU8_MULTI;
    i += d.len;
  }
  return found;
}

int cpnamed(const char* text, size_t n) {
  std::string_view s(text, n);
  if (starts(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
  while (!s.empty() && isblank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  s = s.substr(0, s.find_first_of("\r\n"));
  // The name's letters and digits in upper case; "-", "_", "." and blanks
  // do not count. A name of another kind of character names no page.
  char name[32];
  std::size_t len = 0;
  for (const char c : s) {
    if (c == '-' || c == '_' || c == '.' || isblank(static_cast<unsigned char>(c))) continue;
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok || len == sizeof name) return -1;
    name[len++] = upper(static_cast<unsigned char>(c));
  }
  const std::string_view letters(name, len);
  for (const Spelling& sp : kSpellings) {
    if (letters == sp.text) return sp.page;
  }
  std::string_view digits = letters;
  for (const std::string_view prefix : kNumberPrefixes) {
    if (starts(digits, prefix)) {
      digits.remove_prefix(prefix.size());
      break;
    }
  }
  const long number = wholenumber(digits);
  return number > 0 ? static_cast<int>(number) : -1;
}

int cplangid(uint8_t id) {
  const auto at = std::lower_bound(kLangIds.begin(), kLangIds.end(), id,
                                   [](LangId a, std::uint8_t x) { return a.id < x; });
  return at != kLangIds.end() && at->id == id ? at->page : CP_NONE;
}

int cplangname(const char* name, size_t n) {
  const std::string_view s(name, strnlen(name, n));
  if (starts(s, "DBWIN")) return CP_1252;
  if (!starts(s, "DB")) return CP_NONE;
  std::size_t end = 2;
  while (end < s.size() && end < 6 && s[end] >= '0' && s[end] <= '9') ++end;
  const long number = wholenumber(s.substr(2, end - 2));
  return number > 0 ? static_cast<int>(number) : CP_NONE;
}

}  // extern "C"
