// wks/wksaddr.cpp: cell address text: the column letters and the 1-based
// row number appended to a text the caller is building ("AB15").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "wks/wks.h"
#include "wks/wksprivate.h"

namespace {

using wks::kColumns;
// The largest row number, 8192, takes four digits and a NUL, so five bytes would do and three are
// spare.
constexpr std::size_t kRowDigits = 8;  // room for the row number's digits and NUL

}  // namespace

// The spreadsheet's column lettering (wks::column_letters), NUL-filled.
extern "C" constexpr char wkscolnames[kColumns][3] = {
    "A",  "B",  "C",  "D",  "E",  "F",  "G",  "H",  "I",  "J",  "K",  "L",  "M",  "N",  "O",  "P",
    "Q",  "R",  "S",  "T",  "U",  "V",  "W",  "X",  "Y",  "Z",  "AA", "AB", "AC", "AD", "AE", "AF",
    "AG", "AH", "AI", "AJ", "AK", "AL", "AM", "AN", "AO", "AP", "AQ", "AR", "AS", "AT", "AU", "AV",
    "AW", "AX", "AY", "AZ", "BA", "BB", "BC", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BK", "BL",
    "BM", "BN", "BO", "BP", "BQ", "BR", "BS", "BT", "BU", "BV", "BW", "BX", "BY", "BZ", "CA", "CB",
    "CC", "CD", "CE", "CF", "CG", "CH", "CI", "CJ", "CK", "CL", "CM", "CN", "CO", "CP", "CQ", "CR",
    "CS", "CT", "CU", "CV", "CW", "CX", "CY", "CZ", "DA", "DB", "DC", "DD", "DE", "DF", "DG", "DH",
    "DI", "DJ", "DK", "DL", "DM", "DN", "DO", "DP", "DQ", "DR", "DS", "DT", "DU", "DV", "DW", "DX",
    "DY", "DZ", "EA", "EB", "EC", "ED", "EE", "EF", "EG", "EH", "EI", "EJ", "EK", "EL", "EM", "EN",
    "EO", "EP", "EQ", "ER", "ES", "ET", "EU", "EV", "EW", "EX", "EY", "EZ", "FA", "FB", "FC", "FD",
    "FE", "FF", "FG", "FH", "FI", "FJ", "FK", "FL", "FM", "FN", "FO", "FP", "FQ", "FR", "FS", "FT",
    "FU", "FV", "FW", "FX", "FY", "FZ", "GA", "GB", "GC", "GD", "GE", "GF", "GG", "GH", "GI", "GJ",
    "GK", "GL", "GM", "GN", "GO", "GP", "GQ", "GR", "GS", "GT", "GU", "GV", "GW", "GX", "GY", "GZ",
    "HA", "HB", "HC", "HD", "HE", "HF", "HG", "HH", "HI", "HJ", "HK", "HL", "HM", "HN", "HO", "HP",
    "HQ", "HR", "HS", "HT", "HU", "HV", "HW", "HX", "HY", "HZ", "IA", "IB", "IC", "ID", "IE", "IF",
    "IG", "IH", "II", "IJ", "IK", "IL", "IM", "IN", "IO", "IP", "IQ", "IR", "IS", "IT", "IU", "IV",
};

namespace {

// Compares all three bytes, so a one-letter name must also have NULs in its second and third
// places. For column 27, 27 / 26 - 1 is 0 and 27 % 26 is 1, which gives "AB".
constexpr bool lettered(int c) {
  const wks::ColumnLetters want = wks::column_letters(c);
  const char* n = wkscolnames[c];
  return n[0] == want.text[0] && n[1] == want.text[1] && n[2] == want.text[2];
}

// Runs in the compiler only. A name dropped from the table shifts the later ones and leaves a
// zero-filled last entry, so the build stops.
constexpr bool alllettered() {
  for (int c = 0; c < kColumns; ++c) {
    if (!lettered(c)) return false;
  }
  return true;
}

static_assert(alllettered(), "every column name follows the lettering");
// Literal letters at the one-letter and two-letter boundaries, checked without column_letters, so
// a mistake made alike in table and formula still shows.
static_assert(wkscolnames[0][0] == 'A' && wkscolnames[25][0] == 'Z');
static_assert(wkscolnames[26][0] == 'A' && wkscolnames[26][1] == 'A');
static_assert(wkscolnames[255][0] == 'I' && wkscolnames[255][1] == 'V');

}  // namespace

extern "C" {

// Appends at the text's NUL, so the caller starts with a terminated string, "" for a bare address.
// Column 27 and then WKSAROW with row 14 give "AB15".
int WKSACOL(char* text, std::int16_t col) {
  if (col < 0 || col >= kColumns) {
    wks::say("*** WKSACOL: Column (%d) out of range\n", col);
    return -1;
  }
  std::strcat(text, wkscolnames[col]);
  return 0;
}

int WKSAROW(char* text, std::int16_t row) {
  // This check also bounds the number printed below to 1 to 8192, which keeps it within digits.
  if (row < 0 || row > wks::kLastRow) {
    wks::say("*** WKSAROW: Row (%d) out of range\n", row);
    return -1;
  }
  char digits[kRowDigits];
  // row is promoted to int before 1 is added, which matches %d.
  std::snprintf(digits, sizeof digits, "%d", row + 1);
  std::strcat(text, digits);
  return 0;
}

}  // extern "C"
