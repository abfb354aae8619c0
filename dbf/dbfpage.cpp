// dbf/dbfpage.cpp: the code page of a table's text, decided once from
// every sign the table gives: its .CPG, its text (the field names, the text
// fields and the memo texts of the first records, read once), dBASE 7's
// language driver name and the language byte.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cp/cp.h"
#include "cp/words.h"
#include "dbf/dbf.h"
#include "dbf/more.h"

namespace {

constexpr std::size_t kFieldsMax = DBF_FIELDSMAX;      // the fields the handle delivers
constexpr std::size_t kCpgTextMax = 80;                // a .CPG holds one short line
constexpr std::size_t kFieldNameRoom = kLongNameSize;  // what dbffieldname writes at most

using cp::highornul;
using cp::word;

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
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte is plain when, taken as signed, it is
  // above 0. Four steps' results are gathered before the one test.
  constexpr std::size_t kStep = sizeof(__m128i);
  if (n >= kStep) {
    const __m128i zero = _mm_setzero_si128();
    const auto plain = [t, zero](std::size_t at) {
      return _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at)), zero);
    };
    constexpr int kAll = 0xFFFF;
    std::size_t i = 0;
    for (; i + 4 * kStep <= n; i += 4 * kStep) {
      const __m128i both = _mm_and_si128(_mm_and_si128(plain(i), plain(i + kStep)),
                                         _mm_and_si128(plain(i + 2 * kStep), plain(i + 3 * kStep)));
      if (_mm_movemask_epi8(both) != kAll) return false;
    }
    for (; i + kStep <= n; i += kStep) {
      if (_mm_movemask_epi8(plain(i)) != kAll) return false;
    }
    // The last bytes as the last sixteen, which overlap those looked at.
    return i == n || _mm_movemask_epi8(plain(n - kStep)) == kAll;
  }
#endif
  // Four words at a time, their marks gathered before the one test.
  const auto marks = [t](std::size_t at) { return highornul(word(t + at)); };
  std::size_t i = 0;
  for (; i + 4 * kWord <= n; i += 4 * kWord) {
    if ((marks(i) | marks(i + kWord) | marks(i + 2 * kWord) | marks(i + 3 * kWord)) != 0) {
      return false;
    }
  }
  for (; i + kWord <= n; i += kWord) {
    if (highornul(word(t + i)) != 0) return false;
  }
  // The last bytes as the last word, which overlaps those looked at.
  return i == n || highornul(word(t + n - kWord)) == 0;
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

// Whether field i (from 0) points at a memo of text: M, and B in a dBASE
// III table (in the later versions B points at binary data, in Visual
// FoxPro it is a double).
bool ismemotext(const DBFFILE* db, int i) {
  const char type = db->fields[i].type;
  return type == 'M' || (type == 'B' && db->format == DBF_DBASE3);
}

// What is read of each memo for the judgement, at most.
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
Reading readtext(DBFFILE* db, std::uint32_t records, bool utf8, bool weigh, DBFLOOK look,
                 void* data) {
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
    if (dbftext(db, index) != 0 && f.data < db->hdr.reclen) {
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
  // The read ends at the first record the file does not hold whole (or
  // would not read): past it every record reads as blanks, which tell
  // nothing, and a header that counts billions of records would keep the
  // read going for hours.
  bool ended = false;
  for (std::uint32_t n = 1;
       !ended && n <= records && ((judging() && nplaces + nmemos > 0) || look != nullptr); ++n) {
    ended = dbfgoto(db, n) != DBF_OK;
    if (look != nullptr) look(db, data);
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

}  // namespace

extern "C" {

int16_t dbfcodepage(DBFFILE* db, uint32_t records, DBFPAGE* out, DBFLOOK look, void* data) {
  *out = DBFPAGE{};
  DBFLANG lang{};
  if (dbflang(db, &lang) != DBF_OK) return DBF_ERANGE;
  out->id = lang.id;
  std::memcpy(out->driver, lang.driver, sizeof out->driver);
  // The .CPG beside the table, as the GIS tools trust it first. One that
  // names no page known here leaves the decision to the other signs; one
  // the system will not open or read decides nothing.
  char cpg[kCpgTextMax + 1];
  const long got = dbfcpg(db, out->name, sizeof out->name, cpg, sizeof cpg);
  if (got == DBF_CPG_EREAD) return DBF_EREAD;
  if (got < 0) out->name[0] = '\0';
  const int named = got >= 0 ? cpnamed(cpg, static_cast<std::size_t>(got)) : CP_NONE;
  // Text with no sign at all (no .CPG, no language byte or driver name) is
  // judged from its letters: 1252 or kept.
  const bool nosign = got == DBF_CPG_NOFILE && lang.id == 0 && lang.driver[0] == '\0';
  const Reading read = readtext(db, records, named <= 0, nosign, look, data);
  // A memo the system would not read decides nothing either.
  if (read.memofault != 0) {
    std::snprintf(out->name, sizeof out->name, "%s", db->memoname);
    errno = read.memofault;
    return DBF_EREAD;
  }
  const auto decided = [out](int page, int from) {
    out->page = page;
    out->from = from;
    return DBF_OK;
  };
  if (named > 0) return decided(named, DBF_PAGE_CPG);
  if (read.found == Found::kUtf8) return decided(CP_UTF8, DBF_PAGE_UTF8);
  if (read.found == Found::kAscii) return decided(CP_NONE, DBF_PAGE_ASCII);
  const int bydriver = cplangname(lang.driver, sizeof lang.driver);
  if (bydriver != CP_NONE) return decided(bydriver, DBF_PAGE_DRIVER);
  const int byid = cplangid(lang.id);
  // 57h, "ANSI", is what many writers set whatever they wrote: taken last.
  if (byid != CP_NONE && lang.id != CP_LDID_ANSI) return decided(byid, DBF_PAGE_LANGID);
  if (lang.id == CP_LDID_ANSI) return decided(CP_1252, DBF_PAGE_ANSI);
  if (nosign && read.evidence.clear()) return decided(CP_1252, DBF_PAGE_JUDGED);
  // No sign that can be read: the bytes as they are.
  return decided(CP_NONE, DBF_PAGE_NONE);
}

}  // extern "C"
