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
#include "pc/pc.h"

namespace {

// The fields the handle delivers, and a field's text, or a heading.
constexpr std::size_t kFieldsMax = DBF_FIELDSMAX;
constexpr std::size_t kTextMax = DBF_TEXTMAX;
constexpr std::size_t kCpgTextMax = 80;     // a .CPG holds one short line
constexpr std::uint8_t kVfpBinary = 0x04;   // Visual FoxPro's field flag: never translated
constexpr std::size_t kFieldFlags = 0;      // the flags: byte 18 of the descriptor
constexpr std::size_t kFieldNameRoom = 33;  // what dbffieldname writes at most

bool isfoxpro(std::uint8_t version) {
  return version == 0x30 || version == 0x31 || version == 0x32;
}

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

// Eight bytes at a time: a word with a bit set in a byte's high place where
// that byte is above 7Fh or NUL (and perhaps elsewhere: the caller then
// looks byte by byte, so a false alarm costs time only).
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;
std::uint64_t word(const char* t) {
  std::uint64_t w = 0;
  std::memcpy(&w, t, sizeof w);
  return w;
}
std::uint64_t highornul(std::uint64_t w) {
  return ((w - kOnes) | w) & kHighs;
}

// True when the n bytes hold neither a NUL nor a byte above 7Fh: text that
// every page reads alike, which cputf8 would find ASCII.
bool plaintext(const char* t, std::size_t n) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  if (n < kWord) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(t[i]);
      if (b == 0 || b >= 0x80) return false;
    }
    return true;
  }
  // Four words at a time, their marks gathered before the one test.
  const auto marks = [t](std::size_t at) {
    const std::uint64_t w = word(t + at);
    return (w - kOnes) | w;
  };
  std::size_t i = 0;
  for (; i + 4 * kWord <= n; i += 4 * kWord) {
    if (((marks(i) | marks(i + kWord) | marks(i + 2 * kWord) | marks(i + 3 * kWord)) & kHighs) !=
        0) {
      return false;
    }
  }
  for (; i + kWord <= n; i += kWord) {
    if (highornul(word(t + i)) != 0) return false;
  }
  // The last bytes as the last word, which overlaps those looked at.
  return i == n || highornul(word(t + n - kWord)) == 0;
}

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
  const auto suspect = [c](std::size_t at) {
    const std::uint64_t w = word(c + at);
    return ((w - kOnes * ('\r' + 1)) | w) & kHighs;
  };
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

// What the text of the table is, read once.
enum class Found {
  kAscii,  // nothing above 7Fh: every page reads it alike
  kUtf8,   // valid UTF-8 with at least one whole multi-byte sequence
  kOther,  // bytes above 7Fh that are not UTF-8
};

// The bytes above 7Fh that are lower-case letters (as Unicode classes
// them) in Windows-1252 and in code page 850.
constexpr std::array<bool, 256> make_lower1252() {
  std::array<bool, 256> t{};
  for (const unsigned b : {0x83u, 0x9Au, 0x9Cu, 0x9Eu, 0xB5u, 0xDFu}) t[b] = true;
  for (unsigned b = 0xE0; b <= 0xFF; ++b) t[b] = b != 0xF7;  // à to ÿ, without ÷
  return t;
}
constexpr std::array<bool, 256> make_lower850() {
  std::array<bool, 256> t{};
  for (unsigned b = 0x81; b <= 0x8D; ++b) t[b] = true;
  for (unsigned b = 0x93; b <= 0x98; ++b) t[b] = true;
  for (unsigned b = 0xA0; b <= 0xA4; ++b) t[b] = true;
  for (const unsigned b :
       {0x91u, 0x9Bu, 0x9Fu, 0xC6u, 0xD0u, 0xD5u, 0xE1u, 0xE4u, 0xE6u, 0xE7u, 0xECu})
    t[b] = true;
  return t;
}
constexpr std::array<bool, 256> kLower1252 = make_lower1252();
constexpr std::array<bool, 256> kLower850 = make_lower850();

// The evidence that text of no sign is Windows-1252 rather than a DOS
// page: the bytes above 7Fh that stand between two lower-case ASCII
// letters, where a letter of a word stands. 1252 is taken only on clear
// evidence: at least five of them, every one a lower-case letter in 1252,
// most of them no lower-case letter in 850 (in a DOS table in 850 they are
// é, ç, á, which are no letters in 1252; Cyrillic words of 866 hold no
// ASCII letters to stand between).
struct Evidence {
  std::uint32_t between = 0;  // bytes above 7Fh between lower-case ASCII letters
  std::uint32_t not850 = 0;   // of them, no lower-case letter in 850
  bool against = false;       // one of them is no lower-case letter in 1252

  static constexpr std::uint32_t kEnough = 5;

  void weigh(const char* text, std::size_t n) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const auto lower = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    for (std::size_t i = 1; i + 1 < n && !against; ++i) {
      if (t[i] < 0x80 || !lower(t[i - 1]) || !lower(t[i + 1])) continue;
      ++between;
      against = !kLower1252[t[i]];
      if (!kLower850[t[i]]) ++not850;
    }
  }
  bool clear() const { return !against && between >= kEnough && 2 * not850 > between; }
};

// What the one read of the text finds: the kind of text, the evidence for
// 1252, and a memo the system would not read (errno, 0 for none).
struct Reading {
  Found found = Found::kAscii;
  Evidence evidence;
  int memofault = 0;
};

// Whether field i (from 0) points at a memo whose text the conversion
// shows: M, and B in a dBASE III table.
bool ismemotext(const DBFFILE* db, int i) {
  const char type = db->fields[i].type;
  return type == 'M' || (type == 'B' && db->format == DBF_DBASE3);
}

// What a memo of the conversion's UTF-8 reading holds at most.
constexpr std::uint32_t kMemoJudged = 961;

// Whether a memo's n bytes are UTF-8 (as cputf8 finds it), taking dBASE's
// soft return 8Dh 0Ah as a line break: it is no part of a character.
int memoutf8(char* text, std::size_t n) {
  const int found = cputf8(text, n);
  if (found != CPU8_INVALID || std::memchr(text, 0x8D, n) == nullptr) return found;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (static_cast<unsigned char>(text[i]) == 0x8D && text[i + 1] == '\n') text[i] = '\r';
  }
  return cputf8(text, n);
}

// Reads the field names and the first `records` records' text once: the
// text fields and, when asked (memos), the memo texts. Judges UTF-8 when
// asked (utf8) and stops at the first text that is not UTF-8; gathers the
// evidence for 1252 when asked (weigh) until a byte speaks against it; and
// lets look see every record. Reading stops when nothing is left to do.
Reading readtext(DBFFILE* db, std::uint32_t records, bool utf8, bool weigh,
                 const RecordLook& look) {
  Reading out;
  bool multi = false;
  bool high = false;
  bool other = !utf8;
  const auto take = [&](const char* t, std::size_t n, int found) {
    if (weigh && !out.evidence.against) out.evidence.weigh(t, n);
    if (other) return;
    multi = multi || found == CPU8_MULTI;
    high = high || found == CPU8_CUT;
    other = found == CPU8_INVALID;
  };
  const auto judging = [&] { return !other || (weigh && !out.evidence.against); };
  // The text fields' places in the record, as far as dbffield delivers
  // them (up to a NUL); the records are read in place, nothing is copied.
  struct Place {
    std::size_t at, len;
  };
  std::array<Place, kFieldsMax> places{};
  std::array<std::int16_t, kFieldsMax> memos{};
  std::size_t nplaces = 0;
  std::size_t nmemos = 0;
  for (int i = 0; i < db->nfields && judging(); ++i) {
    const DBFFIELD& f = db->fields[i];
    const auto index = static_cast<std::int16_t>(i + 1);
    char name[kFieldNameRoom];  // the whole name, dBASE 7's 32 characters too
    const int namelen = dbffieldname(db, index, name);
    take(name, static_cast<std::size_t>(namelen), cputf8(name, static_cast<std::size_t>(namelen)));
    if (istext(db, i) && f.data < db->hdr.reclen) {
      places[nplaces++] = {f.data, static_cast<std::size_t>(dbflength(db, index))};
    }
    if (ismemotext(db, i)) memos[nmemos++] = index;
  }
  // The bytes from the first text field to the end of the last: when they
  // are all plain, so is every text field among them, and the record is
  // passed over in one look.
  std::size_t from = 0;
  std::size_t to = 0;
  for (std::size_t i = 0; i < nplaces; ++i) {
    from = i == 0 ? places[i].at : std::min(from, places[i].at);
    to = std::max(to, places[i].at + places[i].len);
  }
  const char* record = reinterpret_cast<const char*>(db->recbuf);
  std::array<char, kMemoJudged> memo{};
  for (std::uint32_t n = 1; n <= records && ((judging() && nplaces + nmemos > 0) || look); ++n) {
    dbfgoto(db, n);
    if (look) look(*db);
    if (!judging()) continue;
    if (nplaces > 0 && !plaintext(record + from, to - from)) {
      for (std::size_t i = 0; i < nplaces && judging(); ++i) {
        const char* text = record + places[i].at;
        if (plaintext(text, places[i].len)) continue;  // ASCII: changes nothing found
        const std::size_t len = strnlen(text, places[i].len);
        take(text, len, cputf8(text, len));
      }
    }
    for (std::size_t i = 0; i < nmemos && judging(); ++i) {
      const std::int32_t got = dbfmemo(db, memos[i], memo.data(), kMemoJudged);
      // A memo the system would not read stops the run, as it does when
      // the records are copied; one missing or damaged is left to them.
      if (got == DBF_MEMO_EREAD) {
        out.memofault = errno != 0 ? errno : EIO;
        return out;
      }
      if (got <= 0 || plaintext(memo.data(), static_cast<std::size_t>(got))) continue;
      const auto len = static_cast<std::size_t>(got);
      const int found = other ? CPU8_INVALID : memoutf8(memo.data(), len);
      take(memo.data(), len, found);
    }
  }
  out.found = other ? Found::kOther : multi ? Found::kUtf8 : high ? Found::kOther : Found::kAscii;
  // Without the UTF-8 judgement, bytes above 7Fh were found when evidence was.
  if (!utf8) out.found = Found::kOther;
  return out;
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

bool istext(const DBFFILE* db, int i) {
  const DBFFIELD& f = db->fields[i];
  return (f.type == 'C' || f.type == 'V') &&
         !(isfoxpro(db->hdr.version) && (f.reserved[kFieldFlags] & kVfpBinary));
}

TextPage tablepage(DBFFILE* db, std::uint32_t records, const RecordLook& look, int given) {
  // A page the user gives decides over every sign; the records are still
  // read for look.
  if (given != CP_NONE) {
    if (look) readtext(db, records, false, false, look);
    return decided(given, "from --codepage");
  }
  // Room for "from the language driver " or "from " and a whole file name
  // (at most 255 bytes on the host).
  char from[300];
  // The .CPG beside the table, as the GIS tools trust it first; the lines
  // name it by its own name (its folder is the table's). One that
  // names no page known here leaves the decision to the other signs; one
  // the system will not open or read stops the run.
  char cpgname[sizeof TextPage::cpgname];
  char cpg[kCpgTextMax + 1];
  const long got = dbfcpg(db, cpgname, sizeof cpgname, cpg, sizeof cpg);
  if (got == DBF_CPG_EREAD) {
    TextPage tp;
    tp.readfault = errno != 0 ? errno : EIO;
    std::memcpy(tp.cpgname, cpgname, sizeof cpgname);
    return tp;
  }
  const int named = got >= 0 ? cpnamed(cpg, static_cast<std::size_t>(got)) : -1;
  DBFLANG lang{};
  dbflang(db, &lang);
  // Text with no sign at all (no .CPG, no language byte or driver name) is
  // judged from its letters: 1252 or kept.
  const bool nosign = got == DBF_CPG_NOFILE && lang.id == 0 && lang.driver[0] == '\0';
  const Reading read = readtext(db, records, named <= 0, nosign, look);
  if (read.memofault != 0) {
    TextPage tp;
    tp.readfault = read.memofault;
    std::snprintf(tp.cpgname, sizeof tp.cpgname, "%s", db->memoname);
    return tp;
  }
  if (named > 0) {
    std::snprintf(from, sizeof from, "from %s", lastpart(cpgname));
    return decided(named, from);
  }
  if (read.found == Found::kUtf8) return decided(CP_UTF8, "found in the text");
  // Text of ASCII alone reads alike in every page: nothing to convert or say.
  if (read.found == Found::kAscii) return TextPage{};

  const int bydriver = cplangname(lang.driver, sizeof lang.driver);
  if (bydriver != CP_NONE) {
    std::snprintf(from, sizeof from, "from the language driver %s", lang.driver);
    return decided(bydriver, from);
  }
  const int byid = cplangid(lang.id);
  // 57h, "ANSI", is what many writers set whatever they wrote: taken last.
  if (byid != CP_NONE && lang.id != CP_LDID_ANSI) {
    std::snprintf(from, sizeof from, "from the language byte %02Xh", lang.id);
    return decided(byid, from);
  }
  if (lang.id == CP_LDID_ANSI) return decided(CP_1252, "as the language byte says ANSI");
  if (nosign && read.evidence.clear()) return decided(CP_1252, "judged from the text");
  // No sign that can be read: the bytes as they are, as a table written on
  // the PC, and a line that names the option which decides.
  TextPage tp;
  if (got >= 0) {
    std::snprintf(tp.line, sizeof tp.line,
                  "text kept as it is: %s names no code page known here\r\n", lastpart(cpgname));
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
    if (tp->page == CP_UTF8 && b >= 0xC2 && b <= 0xF4) {
      const std::size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (i + len <= n && cputf8(text + i, len) == CPU8_MULTI) {
        i += len;
        continue;
      }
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
