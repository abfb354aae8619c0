// Tests of the reader's typed values: numbers of every numeric type, dates
// and date-times, the deleted flag, text fields, memo lengths and the code
// page of a table's text, on the fixture tables of every version (their
// scripts hold the values written).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cp/cp.h"
#include "dbf/dbf.h"
#include "dbf/dbfnumber.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/tables.h"

namespace {

namespace fs = std::filesystem;

class Values : public tabsheet_test::MachineTest {
 protected:
  // Opens a fixture table (of the conversion's, or of the code pages').
  void open(const fs::path& path) {
    if (db_.recbuf != nullptr) dbfclose(&db_);
    db_ = DBFFILE{};
    std::snprintf(db_.name, sizeof db_.name, "%s", path.c_str());
    ASSERT_EQ(dbfopen(&db_), DBF_OK) << path;
  }
  void TearDown() override {
    if (db_.recbuf != nullptr) dbfclose(&db_);
  }

  DBFFILE db_{};
};

fs::path table(const char* name) {
  return tabsheet_test::kConversionFixtures / name;
}

struct Number {
  const char* table;
  std::uint32_t record;
  std::int16_t field;
  int kind;
  double value;
};

// A field's decimal text gives the value strtod gives, whether its digits
// are read eight at a time or one by one: runs of digits on both sides of
// eight, the bytes just below and above the digits (/ and :) ending a run,
// a point and an exponent, and texts too long for the short way. Whether
// the rest of the field is blank comes with it.
TEST(Decimal, GivesWhatStrtodGives) {
  struct Case {
    const char* text;
    bool whole;
  };
  const Case cases[] = {
      {"12345678", true},
      {"123456789", true},
      {"1234567", true},
      {"  87654321  ", true},
      {" -12345678.5", true},
      {"1234567.87654321", true},
      {"99999999", true},
      {"00000000", true},
      {"12345678/", false},
      {"1234567:", false},
      {"1234567a9", false},
      {"123456789012.25", true},
      {"1.2345678e5", true},
      {"9007199254740993", true},
      {"1234567890123456789", true},
      {"12345678901234567890123", true},
      {"-0.00000001", true},
      {"+18446744073709551616", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool whole = !c.whole;
    EXPECT_EQ(dbf::decimal(c.text, &whole), std::strtod(c.text, nullptr));
    EXPECT_EQ(whole, c.whole);
  }
}

// Each type by its own bytes: N and F as decimal text (read in part, or
// blank), I and + little-endian and in dBASE 7 big-endian with the sign
// flipped, Y in ten-thousandths, B in Visual FoxPro, O flipped, with its
// zero bytes a blank and a NaN no value; nulls; types that hold no number.
TEST_F(Values, ReadsEveryNumericType) {
  const Number cases[] = {
      {"VFP.DBF", 1, 2, DBF_VALUE, -3},           // I
      {"VFP.DBF", 1, 3, DBF_VALUE, 12.5},         // Y
      {"VFP.DBF", 1, 4, DBF_VALUE, 2.5},          // B, a double
      {"VFP.DBF", 1, 9, DBF_VALUE, 12.5},         // N
      {"VFP.DBF", 2, 2, DBF_NULL, 0},             // every field null
      {"VFP.DBF", 2, 9, DBF_NULL, 0},             //
      {"VFP.DBF", 3, 2, DBF_VALUE, -2147483647},  //
      {"VFP.DBF", 3, 3, DBF_VALUE, -0.0001},      //
      {"VFP.DBF", 3, 4, DBF_VALUE, -1e10},        //
      {"VFP.DBF", 1, 1, DBF_NOTYPE, 0},           // C
      {"VFP.DBF", 1, 5, DBF_NOTYPE, 0},           // T
      {"VFP.DBF", 1, 0, DBF_NOTYPE, 0},           // no field 0
      {"VFP.DBF", 1, 10, DBF_NOTYPE, 0},          // nor 10
      {"DBASE7.DBF", 1, 2, DBF_VALUE, 42},        // I, flipped
      {"DBASE7.DBF", 1, 3, DBF_VALUE, 1},         // +
      {"DBASE7.DBF", 1, 4, DBF_VALUE, 2.5},       // O
      {"DBASE7.DBF", 2, 2, DBF_VALUE, -7},        //
      {"DBASE7.DBF", 2, 4, DBF_VALUE, -0.125},    //
      {"DBASE7.DBF", 3, 2, DBF_BLANK, 0},         // four zero bytes: how writers store a null
      {"DBASE7.DBF", 3, 4, DBF_VALUE, 0},         // a zero, flipped: no null
      {"DBASE7B.DBF", 1, 2, DBF_VALUE, 2147483647},
      {"DBASE7B.DBF", 2, 3, DBF_VALUE, -1e10},
      {"STAMPS7.DBF", 2, 2, DBF_VALUE, -2.25},
      {"STAMPS7.DBF", 5, 2, DBF_BLANK, 0},    // eight zero bytes
      {"STAMPS7.DBF", 6, 2, DBF_NOVALUE, 0},  // a NaN
      {"NUMTEXT.DBF", 1, 1, DBF_PARTIAL, 1},  // "1,200.00"
      {"NUMTEXT.DBF", 2, 1, DBF_VALUE, 601.55},
      {"NUMTEXT.DBF", 3, 1, DBF_PARTIAL, 12},   // "12-3"
      {"NUMTEXT.DBF", 5, 1, DBF_BLANK, 0},      // blanks
      {"NUMTEXT.DBF", 6, 1, DBF_BLANK, 0},      // NULs
      {"NUMTEXT.DBF", 7, 1, DBF_VALUE, 0},      // stars: a number too wide for its field
      {"NUMTEXT.DBF", 8, 1, DBF_VALUE, 7.25},   // NULs behind it
      {"FLOATS.DBF", 1, 1, DBF_VALUE, 1234.5},  // F
      {"FLOATS.DBF", 3, 1, DBF_BLANK, 0},
      {"COLS300.DBF", 1, 300, DBF_VALUE, 1300},  // past the first 255 fields
      {"COLS300.DBF", 1, 301, DBF_NOTYPE, 0},
      {"FOXPRO.DBF", 1, 6, DBF_NOTYPE, 0},  // M
  };
  for (const Number& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " record " + std::to_string(c.record) + " field " +
                 std::to_string(c.field));
    open(table(c.table));
    ASSERT_EQ(dbfgoto(&db_, c.record), DBF_OK);
    double v = -1;
    EXPECT_EQ(dbfnumber(&db_, c.field, &v), c.kind);
    EXPECT_EQ(v, c.value);
  }
  // Currency exactly, in ten-thousandths.
  open(table("VFP.DBF"));
  std::int64_t units = 0;
  ASSERT_EQ(dbfgoto(&db_, 3), DBF_OK);
  EXPECT_EQ(dbfcurrency(&db_, 3, &units), DBF_VALUE);
  EXPECT_EQ(units, -1);
  ASSERT_EQ(dbfgoto(&db_, 1), DBF_OK);
  EXPECT_EQ(dbfcurrency(&db_, 3, &units), DBF_VALUE);
  EXPECT_EQ(units, 125000);
  EXPECT_EQ(dbfcurrency(&db_, 2, &units), DBF_NOTYPE);
  ASSERT_EQ(dbfgoto(&db_, 2), DBF_OK);
  EXPECT_EQ(dbfcurrency(&db_, 3, &units), DBF_NULL);
  EXPECT_EQ(units, 0);
}

struct Day {
  const char* table;
  std::uint32_t record;
  std::int16_t field;
  int kind;
  DBFDATE date;
};

// D by its first eight digits (any calendar day, and 29 February 1900 with
// 1-2-3's day 60; blank, empty or eight zeros a blank), T and @ as their
// day and time of day, and what is no day.
TEST_F(Values, ReadsDatesAndDateTimes) {
  const Day cases[] = {
      {"CENTURY.DBF", 1, 1, DBF_VALUE, {1900, 1, 1, 1, 0}},
      {"CENTURY.DBF", 3, 1, DBF_VALUE, {1900, 3, 1, 61, 0}},
      {"CENTURY.DBF", 5, 1, DBF_VALUE, {1987, 6, 11, 31939, 0}},
      {"CENTURY.DBF", 10, 1, DBF_VALUE, {2099, 12, 31, 73050, 0}},
      {"CENTURY.DBF", 11, 1, DBF_BLANK, {}},
      {"CENTURY.DBF", 12, 1, DBF_VALUE, {1900, 2, 29, 60, 0}},  // 1-2-3's day 60
      {"CENTURY.DBF", 13, 1, DBF_VALUE, {1899, 12, 31, 0, 0}},  // no day number
      {"CENTURY.DBF", 16, 1, DBF_NOVALUE, {}},                  // 30 February
      {"CENTURY.DBF", 17, 1, DBF_NOVALUE, {}},                  // month 0
      {"CENTURY.DBF", 19, 1, DBF_VALUE, {1, 1, 1, 0, 0}},
      {"CENTURY.DBF", 1, 2, DBF_NOTYPE, {}},
      {"DATES.DBF", 4, 1, DBF_NOVALUE, {}},   // "1987-6-1"
      {"DATES.DBF", 8, 1, DBF_NOVALUE, {}},   // "1987061 "
      {"ZERODATE.DBF", 2, 1, DBF_BLANK, {}},  // 00000000
      {"VFP.DBF", 1, 5, DBF_VALUE, {1987, 6, 11, 31939, 49530000}},
      {"VFP.DBF", 1, 6, DBF_VALUE, {1987, 6, 11, 31939, 0}},
      {"VFP.DBF", 2, 5, DBF_NULL, {}},
      {"TIMES.DBF", 1, 1, DBF_VALUE, {1994, 12, 19, 34687, 55193000}},
      {"TIMES.DBF", 1, 2, DBF_VALUE, {1899, 12, 30, 0, 30600000}},  // a time alone
      {"TIMES.DBF", 2, 1, DBF_VALUE, {2000, 2, 29, 36585, 43200000}},
      {"TIMES.DBF", 4, 1, DBF_VALUE, {1870, 6, 30, 0, 47100000}},
      {"TIMES.DBF", 6, 1, DBF_BLANK, {}},
      {"STAMPS7.DBF", 1, 1, DBF_VALUE, {1601, 1, 1, 0, 0}},
      {"STAMPS7.DBF", 3, 1, DBF_VALUE, {1970, 1, 1, 25569, 0}},
      {"STAMPS7.DBF", 5, 1, DBF_BLANK, {}},
      {"STAMPS7.DBF", 6, 1, DBF_NOVALUE, {}},  // before day 1
      {"DBASE7.DBF", 1, 5, DBF_VALUE, {1987, 6, 11, 31939, 49530000}},
  };
  for (const Day& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " record " + std::to_string(c.record) + " field " +
                 std::to_string(c.field));
    open(table(c.table));
    ASSERT_EQ(dbfgoto(&db_, c.record), DBF_OK);
    DBFDATE d{-1, -1, -1, -1, -1};
    EXPECT_EQ(dbfdate(&db_, c.field, &d), c.kind);
    EXPECT_EQ(d.year, c.date.year);
    EXPECT_EQ(d.month, c.date.month);
    EXPECT_EQ(d.day, c.date.day);
    EXPECT_EQ(d.daynum, c.date.daynum);
    EXPECT_EQ(d.ms, c.date.ms);
  }
  // The stored instant: the Julian day and the milliseconds.
  open(table("TIMES.DBF"));
  ASSERT_EQ(dbfgoto(&db_, 1), DBF_OK);
  std::int32_t julian = -1, ms = -1;
  EXPECT_EQ(dbfstamp(&db_, 1, &julian, &ms), DBF_VALUE);
  EXPECT_EQ(julian, 2449706);
  EXPECT_EQ(ms, 55193000);
  EXPECT_EQ(dbfstamp(&db_, 2, &julian, &ms), DBF_VALUE);
  EXPECT_EQ(julian, 2415019);  // 30 December 1899
  EXPECT_EQ(dbfstamp(&db_, 3, &julian, &ms), DBF_NOTYPE);
  open(table("STAMPS7.DBF"));
  ASSERT_EQ(dbfgoto(&db_, 1), DBF_OK);
  EXPECT_EQ(dbfstamp(&db_, 1, &julian, &ms), DBF_VALUE);
  EXPECT_EQ(julian, 2305814);  // 1 January 1601
  ASSERT_EQ(dbfgoto(&db_, 5), DBF_OK);
  EXPECT_EQ(dbfstamp(&db_, 1, &julian, &ms), DBF_BLANK);
  EXPECT_EQ(julian, 0);
  EXPECT_EQ(dbfstamp(&db_, 2, &julian, &ms), DBF_NOTYPE);
}

// A D field's text, as a field of its own length: its first eight digits
// (what follows does not count) name a calendar day of any year, or 29
// February 1900 (1-2-3's day 60); blank, NUL-led and eight-zero texts are
// blank; anything else is no value. A NUL ends the text.
TEST_F(Values, ReadsADateFieldByItsFirstEightDigits) {
  const struct {
    std::string_view text;
    int kind;
    DBFDATE date;
  } cases[] = {
      {"19870611", DBF_VALUE, {1987, 6, 11, 31939, 0}},
      {"19000228", DBF_VALUE, {1900, 2, 28, 59, 0}},
      {"19000229", DBF_VALUE, {1900, 2, 29, 60, 0}},
      {"19000301", DBF_VALUE, {1900, 3, 1, 61, 0}},
      {"198706119", DBF_VALUE, {1987, 6, 11, 31939, 0}},
      {"21000101", DBF_VALUE, {2100, 1, 1, 0, 0}},
      {"16000229", DBF_VALUE, {1600, 2, 29, 0, 0}},
      {"00000101", DBF_VALUE, {0, 1, 1, 0, 0}},  // year 0 too: its text is the caller's
      {"18000229", DBF_NOVALUE, {}},             // 1800 is no leap year
      {"19870000", DBF_NOVALUE, {}},
      {"19871301", DBF_NOVALUE, {}},
      {"1987061", DBF_NOVALUE, {}},
      {std::string_view("1987061\0", 8), DBF_NOVALUE, {}},
      {"1987x611", DBF_NOVALUE, {}},
      {"00000000 ", DBF_NOVALUE, {}},
      {"00000000", DBF_BLANK, {}},
      {"        ", DBF_BLANK, {}},
      {" 1987061", DBF_BLANK, {}},  // blank-led
      {std::string_view("\0\0\0\0\0\0\0\0", 8), DBF_BLANK, {}},
  };
  const tabsheet_test::TempDir tmp("dbf-dates");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto len = static_cast<std::uint8_t>(c.text.size());
    tabsheet_test::writefile(tmp.path() / "D.DBF",
                             tabsheet_test::table({{"WHEN", 'D', len}}, 1, std::string(c.text)));
    open(tmp.path() / "D.DBF");
    ASSERT_EQ(dbfgoto(&db_, 1), DBF_OK);
    DBFDATE d{-1, -1, -1, -1, -1};
    EXPECT_EQ(dbfdate(&db_, 1, &d), c.kind);
    EXPECT_EQ(d.year, c.date.year);
    EXPECT_EQ(d.month, c.date.month);
    EXPECT_EQ(d.day, c.date.day);
    EXPECT_EQ(d.daynum, c.date.daynum);
    EXPECT_EQ(d.ms, 0);
  }
}

// The deleted flag of the current record, which fields hold text (Visual
// FoxPro's binary flag keeps a V field out), and each memo's length, the
// same as the bytes dbfmemo delivers of it whole, in every memo format.
TEST_F(Values, GivesDeletedFlagsTextFieldsAndMemoLengths) {
  open(table("DBASE4.DBF"));
  const int deleted[] = {0, 0, 1};
  for (std::uint32_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(dbfgoto(&db_, n), DBF_OK);
    EXPECT_EQ(dbfdeleted(&db_), deleted[n - 1]) << n;
  }
  open(table("VARCHAR.DBF"));
  const int text[] = {0, 1, 0, 0, 0, 0};  // no field 0; NAME; CODE binary; BLOB (Q); QTY; none
  for (std::int16_t i = 0; i <= 5; ++i) EXPECT_EQ(dbftext(&db_, i), text[i]) << i;
  open(table("COLS300.DBF"));
  EXPECT_EQ(dbftext(&db_, 256), 1);  // past the first 255 fields

  std::vector<char> memo(1 << 16);
  int memos = 0;
  for (const char* name : {"FOXPRO.DBF", "VFP.DBF", "DBASE4.DBF", "DBASE7.DBF", "WIDTHS.DBF"}) {
    open(table(name));
    for (std::uint32_t n = 1; n <= db_.hdr.nrecs; ++n) {
      ASSERT_EQ(dbfgoto(&db_, n), DBF_OK);
      for (std::int16_t i = 1; i <= db_.nfields; ++i) {
        const std::int32_t got =
            dbfmemo(&db_, i, memo.data(), static_cast<std::uint32_t>(memo.size()));
        EXPECT_EQ(dbfmemolen(&db_, i), got) << name << " record " << n << " field " << i;
        memos += got > 0 ? 1 : 0;
      }
    }
  }
  EXPECT_GE(memos, 10);
  // A memo file that is not there, as dbfmemo says it.
  const tabsheet_test::TempDir tmp("dbf-values");
  const fs::path lone = tmp.path() / "VFP.DBF";
  fs::copy_file(table("VFP.DBF"), lone);
  open(lone);
  ASSERT_EQ(dbfgoto(&db_, 1), DBF_OK);
  EXPECT_EQ(dbfmemolen(&db_, 7), DBF_MEMO_NOFILE);
  EXPECT_EQ(dbfmemolen(&db_, 1), 0);  // no memo field
}

struct Page {
  const char* table;
  int page;
  int from;
};

// The program's decision, in its order: the .CPG, UTF-8 in the text (in
// the memos too), ASCII, the driver name, the language byte, ANSI last,
// the letters of a table of no sign, nothing.
TEST_F(Values, DecidesTheCodePageInTheProgramsOrder) {
  const fs::path pages = tabsheet_test::kFixtureRoot / "codepage";
  const Page cases[] = {
      {"LATIN1.DBF", CP_8859_1, DBF_PAGE_CPG}, {"UTF8CPG.DBF", CP_UTF8, DBF_PAGE_CPG},
      {"UTF8.DBF", CP_UTF8, DBF_PAGE_UTF8},    {"UTF8MEMO.DBF", CP_UTF8, DBF_PAGE_UTF8},
      {"DOS850.DBF", CP_850, DBF_PAGE_LANGID}, {"CYRIL.DBF", CP_1251, DBF_PAGE_LANGID},
      {"ANSI.DBF", CP_1252, DBF_PAGE_ANSI},    {"W1252.DBF", CP_1252, DBF_PAGE_JUDGED},
      {"FEW1252.DBF", CP_NONE, DBF_PAGE_NONE}, {"NOSIGN.DBF", CP_NONE, DBF_PAGE_NONE},
      {"DOS866.DBF", CP_NONE, DBF_PAGE_NONE},
  };
  for (const Page& c : cases) {
    SCOPED_TRACE(c.table);
    open(pages / c.table);
    DBFPAGE page{};
    EXPECT_EQ(dbfcodepage(&db_, db_.hdr.nrecs, &page, nullptr, nullptr), DBF_OK);
    EXPECT_EQ(page.page, c.page);
    EXPECT_EQ(page.from, c.from);
    EXPECT_EQ(page.name[0] != '\0', c.from == DBF_PAGE_CPG);
  }
  // dBASE 7's driver name; the text of ASCII alone, every record shown to
  // the caller's look.
  open(table("DBASE7B.DBF"));
  DBFPAGE page{};
  EXPECT_EQ(dbfcodepage(&db_, db_.hdr.nrecs, &page, nullptr, nullptr), DBF_OK);
  EXPECT_EQ(page.from, DBF_PAGE_ASCII);
  EXPECT_EQ(page.page, CP_NONE);
  EXPECT_STREQ(page.driver, "DBWINUS0");
  std::string bytes = tabsheet_test::readfile(table("DBASE7B.DBF"));
  bytes[bytes.size() - 15] = '\xE9';  // a byte above 7Fh in the last record's CODE
  const tabsheet_test::TempDir tmp("dbf-page");
  tabsheet_test::writefile(tmp.path() / "D7.DBF", bytes);
  open(tmp.path() / "D7.DBF");
  std::vector<std::string> seen;  // each record's CODE as the look saw it
  const DBFLOOK look = [](const DBFFILE* db, void* data) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(
        reinterpret_cast<const char*>(db->recbuf) + 1, 4);
  };
  EXPECT_EQ(dbfcodepage(&db_, db_.hdr.nrecs, &page, look, &seen), DBF_OK);
  EXPECT_EQ(page.from, DBF_PAGE_DRIVER);
  EXPECT_EQ(page.page, CP_1252);
  EXPECT_EQ(seen, (std::vector<std::string>{"a1  ", "b2\xE9 "}));
  // A .CPG that names no page leaves the decision to the others; its name
  // stays.
  tabsheet_test::writefile(tmp.path() / "D7.CPG", "no such page\r\n");
  EXPECT_EQ(dbfcodepage(&db_, db_.hdr.nrecs, &page, nullptr, nullptr), DBF_OK);
  EXPECT_EQ(page.from, DBF_PAGE_DRIVER);
  EXPECT_EQ(std::string(page.name), (tmp.path() / "D7.CPG").string());
  // A header that counts far more records than the file holds: the read
  // ends at the first record cut short.
  std::string cut = tabsheet_test::table({{"NAME", 'C', 5}}, 2, "hello");
  tabsheet_test::put32(cut, 4, 4000000000u);
  cut.resize(cut.size() - 4);  // the second record cut short, no end mark
  tabsheet_test::writefile(tmp.path() / "CUT.DBF", cut);
  open(tmp.path() / "CUT.DBF");
  seen.clear();
  const DBFLOOK names = [](const DBFFILE* db, void* data) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(
        reinterpret_cast<const char*>(db->recbuf) + 1, 5);
  };
  EXPECT_EQ(dbfcodepage(&db_, db_.hdr.nrecs, &page, names, &seen), DBF_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"hello", "he   "}));
  dbfclose(&db_);
  EXPECT_EQ(dbfcodepage(&db_, 1, &page, nullptr, nullptr), DBF_ERANGE);
}

}  // namespace
