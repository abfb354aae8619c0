// app/kinds.cpp: the field kinds: the table of what the conversion makes
// of each type letter, the widths of their columns, and what a field holds
// for each way a kind is read.
#include "app/kinds.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/fieldtext.h"
#include "dbf/dbfnumber.h"
#include "wks/wks.h"

namespace {

constexpr int kAnyFormat = -1;
// Widths that show each binary type's widest value in the comma format, in
// parentheses when negative, with the position 1-2-3 keeps free behind it
// (as numberwidth gives N fields): (2,147,483,648.00) for 32 bits; for
// currency and doubles 15 digits, (922,337,203,685,477.58) (wider doubles
// show as asterisks).
constexpr std::int16_t kIntegerWidth = 19;
constexpr std::int16_t kWideNumberWidth = 25;
constexpr std::int16_t kDateWidth = 12;
constexpr std::int16_t kMemoWidth = 30;

constexpr std::array<FieldKind, 20> kKinds = {{
    {'C', kAnyFormat, Width::kLength, 1, Kind::kText, Read::kText, false},
    // Visual FoxPro's varchar: text, of the length its length bit says.
    {'V', kAnyFormat, Width::kLength, 1, Kind::kText, Read::kVarchar, false},
    {'D', kAnyFormat, Width::kFixed, kDateWidth, Kind::kDate, Read::kDate, false},
    {'L', kAnyFormat, Width::kFixed, 2, Kind::kLogical, Read::kLogical, false},
    {'N', kAnyFormat, Width::kLength, 4, Kind::kNumber, Read::kNumber, true},
    // A later dBASE's floating type, written by map and statistics software
    // into dBASE III tables: the same right-aligned decimal text as N.
    {'F', kAnyFormat, Width::kLength, 4, Kind::kNumber, Read::kNumber, true},
    // Integers and autoincrements (the reader reads every version's bytes).
    {'I', kAnyFormat, Width::kFixed, kIntegerWidth, Kind::kBinary, Read::kInteger, true},
    {'+', kAnyFormat, Width::kFixed, kIntegerWidth, Kind::kBinary, Read::kInteger, true},
    {'Y', kAnyFormat, Width::kFixed, kWideNumberWidth, Kind::kBinary, Read::kCurrency, true},
    // B is a double in Visual FoxPro; elsewhere it points at a memo: in a
    // dBASE III table at its text, in the later versions at binary data.
    {'B', DBF_VFP, Width::kFixed, kWideNumberWidth, Kind::kBinary, Read::kDouble, true},
    {'B', DBF_DBASE3, Width::kFixed, kMemoWidth, Kind::kMemo, Read::kMemo, false},
    {'B', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
    {'O', kAnyFormat, Width::kFixed, kWideNumberWidth, Kind::kBinary, Read::kDouble, true},
    {'T', kAnyFormat, Width::kFixed, kDateWidth, Kind::kStamp, Read::kStamp, false},
    {'@', kAnyFormat, Width::kFixed, kDateWidth, Kind::kStamp, Read::kStamp, false},
    {'M', kAnyFormat, Width::kFixed, kMemoWidth, Kind::kMemo, Read::kMemo, false},
    // Objects, pictures and Visual FoxPro's varbinary: no cell shows them.
    {'G', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
    {'P', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
    {'Q', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
    {'W', kAnyFormat, Width::kBefore, 0, Kind::kHidden, Read::kHidden, false},
}};

// A letter the conversion does not know: no cell shows it, the width before.
constexpr FieldKind kUnknown = {'\0',          kAnyFormat,    Width::kBefore, 0,
                                Kind::kHidden, Read::kHidden, false};

// A field's length plus one, as for the widest field of 255 bytes (whose
// 256 the width record refuses, as every wider one's).
constexpr std::size_t kLengthWidthMax = WKS_WIDTHMAX + 1;

}  // namespace

// The kind of a type letter in a table of the given format.
const FieldKind* kindof(char type, int format) {
  for (const FieldKind& k : kKinds) {
    if (k.type == type && (k.format == kAnyFormat || k.format == format)) return &k;
  }
  return &kUnknown;
}

std::int16_t kindwidth(const FieldKind* kind, std::size_t len, std::int16_t before) {
  switch (kind->rule) {
    case Width::kLength:
      // Numbers in comma format take the width of their widest value.
      if (kind->kind == Kind::kNumber) return numberwidth(static_cast<std::uint8_t>(len));
      return static_cast<std::int16_t>(
          std::min(len + static_cast<std::size_t>(kind->width), kLengthWidthMax));
    case Width::kFixed:
      return kind->width;
    case Width::kBefore:
      break;
  }
  return before;
}

// The comma format writes separators every three digits and two decimals, a
// negative value in parentheses; 1-2-3 shows a number only in a column at
// least one wider than its text. A field of len characters holds at most len
// digits, or a minus and len - 1 digits, and a value of more than 15 digits
// may gain one as a double (16 nines are 10^16); more decimals than two
// round to a value with at most len - 3 digits. So the column takes the
// widest of those texts and one more, never less than the field's length + 4
// and never more than the 255 a column holds.
namespace {
constexpr int kCommaDecimals = 3;  // the point and two decimals
constexpr int kParentheses = 2;
constexpr int kShowRoom = 1;
constexpr int kNumberExtra = 4;
constexpr int kWidestColumn = WKS_WIDTHMAX;
constexpr int kExactDigits = 15;  // what a double holds of any decimal number

// The text of a number of `digits` digits in the comma format.
constexpr int commatext(int digits) {
  if (digits <= 0) return 0;
  if (digits > kExactDigits) ++digits;
  return digits + (digits - 1) / 3 + kCommaDecimals;
}
}  // namespace

std::int16_t numberwidth(std::uint8_t len) {
  const int widest = std::max(commatext(len), commatext(len - 1) + kParentheses);
  // A point and three decimals leave len - 4 digits, and rounding adds one:
  // 9.999 is shown 10.00.
  const int rounded = commatext(len - 4 + 1);
  const int w = std::max(widest, rounded) + kShowRoom;
  return static_cast<std::int16_t>(std::min(std::max(w, len + kNumberExtra), kWidestColumn));
}

static_assert(kIntegerWidth == commatext(10) + kParentheses + kShowRoom &&
                  kWideNumberWidth == commatext(kExactDigits) + kParentheses + kShowRoom,
              "the binary types' widths follow the rule of numberwidth");

// ---- What a field's bytes hold
//
// Each reader fills the value of one cell from the field's bytes where they
// lie in the record (NULs included, nothing behind them): the decisions
// every format shares. The writers decide only how their format shows it.

namespace {

// Visual FoxPro stores a time with no date on 30 December 1899.
bool timeonlyday(const DBFDATE& d) {
  return d.year == 1899 && d.month == 12 && d.day == 30;
}

constexpr std::int32_t kMsPerSecond = 1000;

// A value of the reader that is no number or date (a NaN, a date-time
// outside years 1-9999) is no cell, and counted.
void novalue(OutValue* v, Tally* tally) {
  ++tally->novalue;
  v->is = OutValue::Is::kNull;
  v->number = 0.0;  // nothing to add to the total
}

void setday(const DBFDATE& d, OutValue* v) {
  v->year = d.year, v->month = d.month, v->day = d.day;
  v->daynum = d.daynum;
}

}  // namespace

void StampLook::prepare(const DBFFILE* db, const std::vector<bool>& isstamp) {
  const auto n = static_cast<std::size_t>(db->nfields);
  stamp.assign(n, false), times.assign(n, false), anyday.assign(n, false);
  otherday.assign(n, false);
  for (std::size_t k = 0; k < n && k < isstamp.size(); ++k) {
    stamp[k] = isstamp[k];
    any = any || stamp[k];
  }
}

void StampLook::see(const DBFFILE& db) {
  for (std::size_t k = 0; k < stamp.size(); ++k) {
    if (!stamp[k]) continue;
    DBFDATE d;
    if (dbfdate(&db, static_cast<std::int16_t>(k + 1), &d) != DBF_VALUE) continue;
    anyday[k] = true;
    otherday[k] = otherday[k] || !timeonlyday(d);
    times[k] = times[k] || d.ms / kMsPerSecond != 0;
  }
}

// `index` is the field's (from 1). Null fields are left out before.
void readother(Read how, const DBFFILE* db, std::int16_t index, const char* text, std::size_t len,
               OutValue* v, Tally* tally) {
  double number = 0.0;
  DBFDATE date;
  switch (how) {
    case Read::kText:
      v->is = OutValue::Is::kText;
      v->text = text;
      v->len = len;
      return;
    // Visual FoxPro's varchar: text of the field's length, or, when the
    // field's length bit is set, of the length its last byte holds.
    case Read::kVarchar:
      v->is = OutValue::Is::kText;
      v->text = text;
      v->len = len;
      if (len > 0 && dbflenbit(db, index) != 0)
        v->len = std::min<std::size_t>(static_cast<unsigned char>(text[len - 1]), len - 1);
      return;
    // A number read only in part ("1,200.00" is 1) keeps the value read,
    // as the conversion always took it, and is counted.
    case Read::kNumber: {
      // The field's bytes where they lie, as dbfnumber reads them.
      const int kind = dbf::decimalfield(std::string_view(text, len), &number);
      v->is = kind == DBF_BLANK ? OutValue::Is::kBlankNum : OutValue::Is::kNumber;
      v->text = text;
      v->len = len;
      v->number = number;
      if (kind == DBF_PARTIAL) ++tally->partial;
      return;
    }
    // A blank integer or double (zero bytes, as other writers store a null
    // in dBASE 7's I and O) is no cell, adding 0 to the total.
    case Read::kInteger:
    case Read::kDouble: {
      const int kind = dbfnumber(db, index, &number);
      if (kind == DBF_NOVALUE) return novalue(v, tally);
      v->is = kind == DBF_VALUE ? OutValue::Is::kNumber : OutValue::Is::kNull;
      v->number = number;
      return;
    }
    // Currency: exactly, in ten-thousandths, for the formats that write
    // its text.
    case Read::kCurrency:
      v->is = OutValue::Is::kNumber;
      v->currency = true;
      dbfcurrency(db, index, &v->units);
      dbfnumber(db, index, &v->number);
      return;
    // A date field: the day its eight digits name; a blank date; otherwise
    // (and 29 February 1900) the text as it is.
    case Read::kDate: {
      v->text = text;
      v->len = len;
      const int kind = dbf::datefield(std::string_view(text, len), &date);
      // 29 February 1900, which 1-2-3 counts (day 60) and LibreOffice, Gnumeric
      // and wks2csv do not, is the label of its text too.
      if (kind == DBF_VALUE && !leapday1900(date.year, date.month, date.day)) {
        v->is = OutValue::Is::kDay;
        setday(date, v);
      } else {
        v->is = kind == DBF_BLANK ? OutValue::Is::kBlankDate : OutValue::Is::kOddDate;
      }
      return;
    }
    // A date-time: its day and the seconds since midnight; the blank date
    // for no date.
    case Read::kStamp: {
      const int kind = dbfdate(db, index, &date);
      if (kind == DBF_NOVALUE) return novalue(v, tally);
      if (kind != DBF_VALUE) {
        v->is = OutValue::Is::kBlankDate;
        return;
      }
      v->is = OutValue::Is::kStamp;
      setday(date, v);
      v->secs = date.ms / kMsPerSecond;
      return;
    }
    case Read::kLogical:
      v->is = OutValue::Is::kLogical;
      v->logical = len > 0 ? text[0] : '\0';
      return;
    case Read::kMemo:  // read by the run, which holds the memo's buffer
    case Read::kHidden:
      v->is = OutValue::Is::kHidden;
      return;
  }
}
