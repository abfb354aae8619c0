// dbf/dbfvalue.cpp: the typed values of the current record: numbers of
// every numeric type, dates and date-times, the deleted flag, and whether a
// field holds text. Each field's bytes are read where they lie in recbuf.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dbf/dbf.h"
#include "dbf/dbfnumber.h"
#include "dbf/layout.h"
#include "dbf/more.h"
#include "wks/calendar.h"
#include "wks/wks.h"

namespace {

// Where a field's bytes lie in the current record and how many there are,
// clipped to the record: the fields past the first 255 too (a table of
// more than 255 fields). The typed fields are never long character
// fields, so their length byte is their whole length, as dbflength gives
// it.
struct Span {
  const DBFFIELD* f = nullptr;
  const char* bytes = nullptr;
  std::size_t len = 0;
};

Span spanof(const DBFFILE* db, int16_t index) {
  Span s;
  if (db->fields == nullptr || db->recbuf == nullptr || index < 1 || index > db->tablefields)
    return s;
  s.f = &db->fields[index - 1];
  const std::uint32_t reclen = db->hdr.reclen;
  const bool inside = s.f->data < reclen;
  s.bytes = reinterpret_cast<const char*>(db->recbuf) + (inside ? s.f->data : 0);
  s.len = inside ? std::min<std::size_t>(s.f->len, reclen - s.f->data) : 0;
  return s;
}

// The field's first n bytes as an unsigned number, in the byte order given
// (n is at most 8; bytes the field lacks count as 0).
std::uint64_t binary(const Span& s, std::size_t n, bool bigendian) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = bigendian ? i : n - 1 - i;
    const auto byte = at < s.len ? static_cast<unsigned char>(s.bytes[at]) : 0u;
    v = v << 8 | byte;
  }
  return v;
}

// dBASE 7 stores its numbers big-endian with the sign bit flipped, so that
// they sort as bytes: a positive number has the bit set, a negative one has
// every bit inverted.
constexpr std::uint32_t kSign32 = std::uint32_t{1} << 31;
constexpr std::uint64_t kSign64 = std::uint64_t{1} << 63;

std::int32_t integer32(const Span& s, bool dbase7) {
  std::uint32_t u = static_cast<std::uint32_t>(binary(s, 4, dbase7));
  if (dbase7) u ^= kSign32;
  return static_cast<std::int32_t>(u);
}

double double64(const Span& s, bool dbase7) {
  std::uint64_t u = binary(s, 8, dbase7);
  if (dbase7) u = (u & kSign64) != 0 ? u ^ kSign64 : ~u;
  return std::bit_cast<double>(u);
}

constexpr double kCurrencyUnits = 10000.0;  // currency counts ten-thousandths

// A numeric field of blanks (or of nothing) holds no number.
bool blankfield(const Span& s) {
  for (std::size_t i = 0; i < s.len && s.bytes[i] != '\0'; ++i) {
    if (s.bytes[i] != ' ') return false;
  }
  return true;
}

bool allzero(const Span& s) {
  return std::all_of(s.bytes, s.bytes + s.len, [](char b) { return b == '\0'; });
}

// A double that is no number (NaN) is no value; an infinity is a number.
int doublevalue(double d, double* value) {
  if (std::isnan(d)) return DBF_NOVALUE;
  *value = d;
  return DBF_VALUE;
}

// A date-time as its bytes hold it: its day as a Julian day number (0: no
// day) and the milliseconds since midnight, or a value that is no day of
// years 1 to 9999.
struct Stamp {
  std::int64_t day = 0;
  std::int64_t ms = 0;
  bool valid = true;
};

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kJulianDay0 = 1721425;          // dBASE 7's day 0 (1 January of year 1 is 1)
constexpr std::int64_t kJulianFirst = 1721426;         // 1 January of year 1
constexpr std::int64_t kJulianLast = 5373484;          // 31 December 9999
constexpr double kLastStamp7 = 3652060.0 * kMsPerDay;  // the end of 31 December 9999
// The Julian day number of 1 March of year 0, from which the calendar counts.
constexpr std::int64_t kJulianCivil0 = kJulianFirst - calendar::civildays(1, 1, 1);

static_assert(calendar::civildays(1970, 1, 1) + kJulianCivil0 == 2440588,
              "1 January 1970 is Julian day 2 440 588");
static_assert(calendar::civildays(9999, 12, 31) + kJulianCivil0 == kJulianLast);

// Visual FoxPro's T: the Julian day number and the milliseconds, 32 bits
// each, little-endian. dBASE 7's @: a plain big-endian double (no sign bit
// flipped) of the milliseconds in which 1 January of year 1, 00:00, is day
// 1 (86 400 000); zero, eight zero bytes, is how writers store a null.
Stamp stampof(const Span& s) {
  Stamp t;
  if (s.f->type == 'T') {
    const std::uint64_t v = binary(s, 8, false);
    const auto day = static_cast<std::int64_t>(v & 0xFFFFFFFFu);
    const auto ms = static_cast<std::int64_t>(v >> 32);
    if (day == 0) return t;
    t.day = day + ms / kMsPerDay;
    t.ms = ms % kMsPerDay;
  } else {
    const double ms = std::bit_cast<double>(binary(s, 8, true));
    if (ms == 0) return t;
    if (!(ms >= kMsPerDay && ms < kLastStamp7)) {
      t.valid = false;
      return t;
    }
    const auto whole = static_cast<std::int64_t>(ms);
    t.day = whole / kMsPerDay + kJulianDay0;
    t.ms = whole % kMsPerDay;
  }
  t.valid = t.day >= kJulianFirst && t.day <= kJulianLast;
  return t;
}

bool isstamp(char type) {
  return type == 'T' || type == '@';
}

constexpr std::size_t kDateDigits = 8;
static_assert(kDateDigits == sizeof(std::uint64_t), "a date's digits are looked at as one word");
constexpr std::string_view kZeroDate = "00000000";

int digits(const char* text, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

// Whether the eight bytes at text are all digits, by one look at them as
// a word.
bool eightdigits(const char* text) {
  std::uint64_t w = 0;
  std::memcpy(&w, text, sizeof w);
  return dbf::alldigits(w);
}

// A D field: the day its first eight digits name, when the calendar has it
// (or it is 29 February 1900, which 1-2-3 counts); a blank date (blank,
// empty, or eight zeros, as some writers store an empty date); otherwise
// no value.
int datefield(const Span& s, DBFDATE* date) {
  const char* text = s.bytes;
  if (s.len >= kDateDigits && eightdigits(text)) {
    const int y = digits(text, 4), m = digits(text + 4, 2), d = digits(text + 6, 2);
    const bool leapday = y == calendar::kLeapDayYear && m == 2 && d == 29;
    if (calendar::isday(y, m, d) || leapday) {
      *date = DBFDATE{y, m, d, WKSDAYNUM(y, m, d), 0};
      return DBF_VALUE;
    }
  }
  const std::size_t n = strnlen(text, s.len);
  const bool blank = n == 0 || text[0] == ' ' || std::string_view(text, n) == kZeroDate;
  return blank ? DBF_BLANK : DBF_NOVALUE;
}

// The field's span, or the code of a field the call cannot read: out of
// range, or null.
int opened(const DBFFILE* db, int16_t index, Span* s) {
  *s = spanof(db, index);
  if (s->f == nullptr) return DBF_NOTYPE;
  // A table without null flags (every table but Visual FoxPro's) asks no more.
  if (db->more == nullptr || db->more->nullbytes == 0) return DBF_VALUE;
  return dbfisnull(db, index) != 0 ? DBF_NULL : DBF_VALUE;
}

}  // namespace

int dbf::decimalfield(std::string_view text, double* value) {
  bool whole = true;
  *value = decimal(text, &whole);
  // A field that gives a number other than 0 holds a digit, so is not blank.
  if (*value == 0.0 && blankfield(Span{nullptr, text.data(), text.size()})) return DBF_BLANK;
  return whole ? DBF_VALUE : DBF_PARTIAL;
}

int dbf::datefield(std::string_view text, DBFDATE* date) {
  *date = DBFDATE{};
  return datefield(Span{nullptr, text.data(), text.size()}, date);
}

extern "C" {

int dbfnumber(const DBFFILE* db, int16_t index, double* value) {
  *value = 0.0;
  Span s;
  const int open = opened(db, index, &s);
  if (s.f == nullptr) return open;
  const bool dbase7 = db->format == DBF_DBASE7;
  int kind = DBF_NOTYPE;
  double v = 0.0;
  switch (s.f->type) {
    case 'N':
    case 'F':
      kind = dbf::decimalfield(std::string_view(s.bytes, s.len), &v);
      break;
    // Zero bytes in dBASE 7's I and +, -2147483648 through the flipped
    // sign, which dBASE 7 never stores (its least is -2147483647), are how
    // other writers store a null there, as in O.
    case 'I':
    case '+':
      kind = dbase7 && allzero(s) ? DBF_BLANK : DBF_VALUE;
      v = kind == DBF_VALUE ? integer32(s, dbase7) : 0.0;
      break;
    case 'Y':
      kind = DBF_VALUE;
      v = static_cast<double>(static_cast<std::int64_t>(binary(s, 8, false))) / kCurrencyUnits;
      break;
    case 'B':
      if (db->format == DBF_VFP) kind = doublevalue(double64(s, false), &v);
      break;
    // Eight zero bytes, which dBASE 7 never stores for a number, are how
    // other writers store a null in an O field.
    case 'O':
      kind = allzero(s) ? DBF_BLANK : doublevalue(double64(s, true), &v);
      break;
    default:
      break;
  }
  if (kind == DBF_NOTYPE) return kind;
  if (open == DBF_NULL) return DBF_NULL;
  if (kind == DBF_VALUE || kind == DBF_PARTIAL) *value = v;
  return kind;
}

int dbfcurrency(const DBFFILE* db, int16_t index, int64_t* units) {
  *units = 0;
  Span s;
  const int open = opened(db, index, &s);
  if (s.f == nullptr || s.f->type != 'Y') return DBF_NOTYPE;
  if (open == DBF_NULL) return DBF_NULL;
  *units = static_cast<std::int64_t>(binary(s, 8, false));
  return DBF_VALUE;
}

int dbfdate(const DBFFILE* db, int16_t index, DBFDATE* date) {
  *date = DBFDATE{};
  Span s;
  const int open = opened(db, index, &s);
  if (s.f == nullptr || (s.f->type != 'D' && !isstamp(s.f->type))) return DBF_NOTYPE;
  if (open == DBF_NULL) return DBF_NULL;
  if (s.f->type == 'D') return datefield(s, date);
  const Stamp t = stampof(s);
  if (!t.valid) return DBF_NOVALUE;
  if (t.day == 0) return DBF_BLANK;
  const calendar::Date d = calendar::civildate(t.day - kJulianCivil0);
  *date = DBFDATE{d.year, d.month, d.day, WKSDAYNUM(d.year, d.month, d.day),
                  static_cast<std::int32_t>(t.ms)};
  return DBF_VALUE;
}

int dbfstamp(const DBFFILE* db, int16_t index, int32_t* julian, int32_t* ms) {
  *julian = 0;
  *ms = 0;
  Span s;
  const int open = opened(db, index, &s);
  if (s.f == nullptr || !isstamp(s.f->type)) return DBF_NOTYPE;
  if (open == DBF_NULL) return DBF_NULL;
  const Stamp t = stampof(s);
  if (!t.valid) return DBF_NOVALUE;
  if (t.day == 0) return DBF_BLANK;
  *julian = static_cast<std::int32_t>(t.day);
  *ms = static_cast<std::int32_t>(t.ms);
  return DBF_VALUE;
}

int dbfdeleted(const DBFFILE* db) {
  return db->recbuf != nullptr && db->hdr.reclen > 0 && db->recbuf[0] == '*' ? 1 : 0;
}

// Visual FoxPro marks a field binary (never translated) in its flags
// (dbf/layout.h: the descriptor's kDescFlags, the first reserved byte).
int dbftext(const DBFFILE* db, int16_t index) {
  using dbf::layout::kFlagBinary;
  if (db->fields == nullptr || index < 1 || index > db->tablefields) return 0;
  const DBFFIELD& f = db->fields[index - 1];
  const bool binaryflag = db->format == DBF_VFP && (f.reserved[0] & kFlagBinary) != 0;
  return (f.type == 'C' || f.type == 'V') && !binaryflag ? 1 : 0;
}

}  // extern "C"
