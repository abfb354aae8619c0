// tests/app/conversion_test.cpp: the conversion of fixture tables, record by
// record against a hand-made listing; the screen log and the exit status;
// the row limit; worksheets that cannot be created or closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/convert.h"
#include "app/textpage.h"
#include "dbf/dbfnumber.h"
#include "pc/testctl.h"
#include "tests/app/support.h"
#include "wks/wks.h"

namespace {

using apptest::expected;
using apptest::listingof;

const std::string kBof = "0 0404";
const std::string kWindow =
    "7 0000 0200 02 00 0c00 0600 1400 0000 0200 0000 0200 0000 0000 0400 0400 4800 00";
const std::string kEof = "1";
// The stored values of formula cells: a date's day number, a total's sum.
const std::string k19870611 = "d:31939";

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The rule row: "\=" in every column.
std::vector<std::string> rules(int ncols) {
  std::vector<std::string> r;
  for (int c = 0; c < ncols; ++c) {
    char line[40];
    std::snprintf(line, sizeof line, "15 ff %02x00 0100 `\\=` 00", c);
    r.push_back(line);
  }
  return r;
}

struct Conversion {
  const char* table;
  std::vector<std::string> records;
  const char* count;   // the counter's line at the end
  const char* errors;  // the library's lines on standard error
  int status = 0;
  std::vector<std::string> notes = {};  // the lines under the counter
};

const Conversion kConversions[] = {
    {"WIDTHS",
     join({{kBof, kWindow, "8 0000 15", "15 ff 0000 0000 `^NAME` 00", "8 0100 0a",
            "15 ff 0100 0000 `^CITYNAME` 00", "8 0200 06", "15 ff 0200 0000 `^PAID` 00",
            "8 0300 02", "15 ff 0300 0000 `^A` 00", "8 0400 0c", "15 ff 0400 0000 `^WHEN` 00",
            "8 0500 08", "15 ff 0500 0000 `^QTY` 00", "8 0600 1e", "15 ff 0600 0000 `^NOTES` 00",
            "8 0700 1e", "15 ff 0700 0000 `^COMMENTARY` 00"},
           rules(8),
           {"15 ff 0000 0200 `'Smith               ` 00", "15 ff 0100 0200 `'Rome ` 00",
            "15 ff 0200 0200 `'T` 00", "15 ff 0300 0200 `'F` 00",
            "16 72 0400 0200 " + k19870611 + " 0b00 055700 050600 050b00 36 03",
            "14 c2 0500 0200 d:42", "15 ff 0600 0200 `'a note` 00", "15 ff 0700 0200 `'more` 00",
            "15 ff 0500 0300 `'======= ` 00",
            "16 c2 0500 0400 d:42 0c00 02 0080 fdbf 0080 ffbf 5001 03", kEof}}),
     "    1 records copied...", ""},
    // B in a dBASE III table points at a memo's text: the memo file is
    // missing, so the memo cell stays blank. A type the conversion does not
    // know after the numeric column keeps that column's 17, and its name
    // keeps all 11 characters.
    {"OTHER",
     join({{kBof, kWindow, "8 0000 1e", "15 ff 0000 0000 `^CODE` 00", "8 0100 11",
            "15 ff 0100 0000 `^PRICE` 00", "8 0200 11", "15 ff 0200 0000 `^LONGESTNAME` 00"},
           rules(3),
           {"15 ff 0000 0200 `'  ` 00", "14 c2 0100 0200 d:1234.5", "15 ff 0200 0200 `'  ` 00",
            "15 ff 0000 0300 `'  ` 00", "14 c2 0100 0300 d:0", "15 ff 0200 0300 `'  ` 00",
            "15 ff 0100 0400 `'================ ` 00",
            "16 c2 0100 0500 d:1234.5 0c00 02 0080 fcbf 0080 ffbf 5001 03", kEof}}),
     "    2 records copied...",
     "",
     2,
     {"Columns left blank (binary or unknown type): LONGESTNAME",
      "Memo file OTHER.DBT not found: 1 memo cell left blank"}},
    // Dates that are no eight digits, or no date, stay as the labels of
    // their text.
    {"DATES",
     join({{kBof, kWindow, "8 0000 0c", "15 ff 0000 0000 `^WHEN` 00", "8 0100 05",
            "15 ff 0100 0000 `^NOTE` 00"},
           rules(2),
           {"16 72 0000 0200 " + k19870611 + " 0b00 055700 050600 050b00 36 03",
            "15 ff 0100 0200 `'good` 00", "16 72 0000 0300 d:36925 0b00 056500 050200 050300 36 03",
            "15 ff 0100 0300 `'y2k ` 00", "15 ff 0000 0400 `'  /  /  ` 00",
            "15 ff 0100 0400 `'none` 00", "15 ff 0000 0500 `'1987-6-1` 00",
            "15 ff 0100 0500 `'odd ` 00", "15 ff 0000 0600 `'19870000` 00",
            "15 ff 0100 0600 `'odd ` 00", "15 ff 0000 0700 `'19879999` 00",
            "15 ff 0100 0700 `'odd ` 00", "15 ff 0000 0800 `'  /  /  ` 00",
            "15 ff 0100 0800 `'odd ` 00", "15 ff 0000 0900 `'1987061 ` 00",
            "15 ff 0100 0900 `'odd ` 00", kEof}}),
     "    8 records copied...", ""},
    // Dates of every century @DATE reaches carry 1-2-3's day numbers (1 is
    // 1 January 1900, 60 the 29 February 1900 1-2-3 counts); a blank date is
    // the placeholder; eight digits that name no date readers show right
    // (29 February 1900, years outside 1900-2099, no such day) are labels.
    {"CENTURY",
     join(
         {{kBof, kWindow, "8 0000 0c", "15 ff 0000 0000 `^WHEN` 00", "8 0100 09",
           "15 ff 0100 0000 `^NOTE` 00"},
          rules(2),
          {"16 72 0000 0200 d:1 0b00 050000 050100 050100 36 03", "15 ff 0100 0200 `'19000101` 00",
           "16 72 0000 0300 d:59 0b00 050000 050200 051c00 36 03", "15 ff 0100 0300 `'19000228` 00",
           "16 72 0000 0400 d:61 0b00 050000 050300 050100 36 03", "15 ff 0100 0400 `'19000301` 00",
           "16 72 0000 0500 d:9257 0b00 051900 050500 050500 36 03",
           "15 ff 0100 0500 `'19250505` 00",
           "16 72 0000 0600 d:31939 0b00 055700 050600 050b00 36 03",
           "15 ff 0100 0600 `'19870611` 00",
           "16 72 0000 0700 d:36525 0b00 056300 050c00 051f00 36 03",
           "15 ff 0100 0700 `'19991231` 00",
           "16 72 0000 0800 d:36526 0b00 056400 050100 050100 36 03",
           "15 ff 0100 0800 `'20000101` 00",
           "16 72 0000 0900 d:36585 0b00 056400 050200 051d00 36 03",
           "15 ff 0100 0900 `'20000229` 00",
           "16 72 0000 0a00 d:38477 0b00 056900 050500 050500 36 03",
           "15 ff 0100 0a00 `'20050505` 00",
           "16 72 0000 0b00 d:73050 0b00 05c700 050c00 051f00 36 03",
           "15 ff 0100 0b00 `'20991231` 00", "15 ff 0000 0c00 `'  /  /  ` 00",
           "15 ff 0100 0c00 `'blank   ` 00", "15 ff 0000 0d00 `'19000229` 00",
           "15 ff 0100 0d00 `'19000229` 00",
           // Calendar days of other years: labels of the day with its
           // whole year (the digits before).
           "15 ff 0000 0e00 `'31-Dec-1899` 00", "15 ff 0100 0e00 `'18991231` 00",
           "15 ff 0000 0f00 `'01-Jan-2100` 00", "15 ff 0100 0f00 `'21000101` 00",
           "15 ff 0000 1000 `'19871301` 00", "15 ff 0100 1000 `'19871301` 00",
           "15 ff 0000 1100 `'19870230` 00", "15 ff 0100 1100 `'19870230` 00",
           "15 ff 0000 1200 `'19870000` 00", "15 ff 0100 1200 `'19870000` 00",
           "15 ff 0000 1300 `'19879999` 00", "15 ff 0100 1300 `'19879999` 00",
           "15 ff 0000 1400 `'01-Jan-0001` 00", "15 ff 0100 1400 `'00010101` 00", kEof}}),
     "   19 records copied...", ""},
    {"EMPTY",
     join({{kBof, kWindow, "8 0000 0f", "15 ff 0000 0000 `^TOTAL` 00", "8 0100 06",
            "15 ff 0100 0000 `^NAME` 00"},
           rules(2),
           {"15 ff 0000 0200 `'============== ` 00",
            "16 c2 0000 0300 d:0 0c00 02 0080 febf 0080 ffbf 5001 03", kEof}}),
     "    0 records copied...", ""},
    // Texts that begin with a label prefix character keep it behind the
    // conversion's own prefix; no numeric field, so no closing rule and no
    // totals.
    {"LABELS",
     join({{kBof, kWindow, "8 0000 09", "15 ff 0000 0000 `^TEXT` 00", "8 0100 04",
            "15 ff 0100 0000 `^OK` 00"},
           rules(2),
           {"15 ff 0000 0200 `''apos   ` 00", "15 ff 0100 0200 `'T` 00",
            "15 ff 0000 0300 `'\"dq     ` 00", "15 ff 0100 0300 `'F` 00",
            "15 ff 0000 0400 `'^hat    ` 00", "15 ff 0100 0400 `'?` 00",
            "15 ff 0000 0500 `'\\rep    ` 00", "15 ff 0100 0500 `'T` 00",
            "15 ff 0000 0600 `'|bar    ` 00", "15 ff 0100 0600 `'T` 00",
            "15 ff 0000 0700 `'plain   ` 00", "15 ff 0100 0700 `'F` 00",
            "15 ff 0000 0800 `'        ` 00", "15 ff 0100 0800 `'T` 00", kEof}}),
     "    7 records copied...", ""},
    // Numeric fields in columns A and C; record 2 is marked deleted and its
    // numbers are blank.
    {"SUMS",
     join({{kBof, kWindow, "8 0000 0d", "15 ff 0000 0000 `^AMOUNT` 00", "8 0100 07",
            "15 ff 0100 0000 `^NAME` 00", "8 0200 08", "15 ff 0200 0000 `^QTY` 00"},
           rules(3),
           {"14 c2 0000 0200 d:12.5", "15 ff 0100 0200 `'Alpha ` 00", "14 c2 0200 0200 d:3",
            "14 c2 0000 0300 d:0", "15 ff 0100 0300 `'Beta  ` 00", "14 c2 0200 0300 d:0",
            "14 c2 0000 0400 d:-4.25", "15 ff 0100 0400 `'Gamma ` 00", "14 c2 0200 0400 d:100",
            "15 ff 0000 0500 `'============ ` 00", "15 ff 0200 0500 `'======= ` 00",
            "16 c2 0000 0600 d:8.25 0c00 02 0080 fbbf 0080 ffbf 5001 03",
            "16 c2 0200 0600 d:103 0c00 02 0080 fbbf 0080 ffbf 5001 03", kEof}}),
     "    3 records copied...", ""},
    // Number columns N(18) and N(17) get 29 and 28 (their digits may round
    // to one more as doubles): the closing rule ends at 27 equals signs, with
    // a space only for 28; a width of 256 is refused by the column-width
    // record.
    {"WIDE",
     join({{kBof, kWindow, "8 0000 1d", "15 ff 0000 0000 `^BIG` 00", "8 0100 1c",
            "15 ff 0100 0000 `^HUGE` 00", "15 ff 0200 0000 `^LONG` 00"},
           rules(3),
           {"14 c2 0000 0200 d:1", "14 c2 0100 0200 d:2",
            "15 ff 0200 0200 `'" + std::string(WKS_LABELMAX - 1, 'x') + "` 00",
            "15 ff 0000 0300 `'" + std::string(27, '=') + "` 00",
            "15 ff 0100 0300 `'" + std::string(27, '=') + " ` 00",
            "16 c2 0000 0400 d:1 0c00 02 0080 fdbf 0080 ffbf 5001 03",
            "16 c2 0100 0400 d:2 0c00 02 0080 fdbf 0080 ffbf 5001 03", kEof}}),
     // The 255 characters of LONG are more than a label holds: cut, and said.
     "    1 records copied...",
     "*** WPARM11: width (256) out of range\n",
     2,
     {"1 text cut at the 239 characters a label holds"}},
    // F fields are numbers like N: width, cells, closing rule and totals.
    {"FLOATS",
     join({{kBof, kWindow, "8 0000 14", "15 ff 0000 0000 `^AREA` 00", "8 0100 07",
            "15 ff 0100 0000 `^NAME` 00", "8 0200 0f", "15 ff 0200 0000 `^POP` 00"},
           rules(3),
           {"14 c2 0000 0200 d:1234.5", "15 ff 0100 0200 `'north ` 00", "14 c2 0200 0200 d:120",
            "14 c2 0000 0300 d:0.25", "15 ff 0100 0300 `'south ` 00", "14 c2 0200 0300 d:0",
            "14 c2 0000 0400 d:0", "15 ff 0100 0400 `'east  ` 00", "14 c2 0200 0400 d:7",
            "15 ff 0000 0500 `'" + std::string(19, '=') + " ` 00",
            "15 ff 0200 0500 `'" + std::string(14, '=') + " ` 00",
            "16 c2 0000 0600 d:1234.75 0c00 02 0080 fbbf 0080 ffbf 5001 03",
            "16 c2 0200 0600 d:127 0c00 02 0080 fbbf 0080 ffbf 5001 03", kEof}}),
     "    3 records copied...", ""},
    // An empty date stored as eight zeros is a blank date; 19870000 is no
    // date and stays as it is.
    {"ZERODATE",
     join({{kBof, kWindow, "8 0000 0c", "15 ff 0000 0000 `^WHEN` 00", "8 0100 07",
            "15 ff 0100 0000 `^NOTE` 00"},
           rules(2),
           {"16 72 0000 0200 " + k19870611 + " 0b00 055700 050600 050b00 36 03",
            "15 ff 0100 0200 `'good  ` 00", "15 ff 0000 0300 `'  /  /  ` 00",
            "15 ff 0100 0300 `'null  ` 00", "15 ff 0000 0400 `'19870000` 00",
            "15 ff 0100 0400 `'zeros ` 00", "15 ff 0000 0500 `'  /  /  ` 00",
            "15 ff 0100 0500 `'blank ` 00", "15 ff 0000 0600 `'  /  /  ` 00",
            "15 ff 0100 0600 `'null  ` 00", kEof}}),
     "    5 records copied...", ""},
};

void PrintTo(const Conversion& c, std::ostream* os) {
  *os << c.table;
}

using ConversionTest = apptest::Fresh<Conversion>;

TEST_P(ConversionTest, WritesTheRecordsInOrder) {
  const Conversion& c = GetParam();
  const std::string table = std::string(c.table) + ".DBF";
  const std::string sheet = std::string(c.table) + ".WKS";
  apptest::fixture(table);
  // The memo file goes beside the table, as its writer left it.
  for (const char* memo : {".DBT", ".FPT"}) {
    if (std::filesystem::exists(apptest::kFixtures / (c.table + std::string(memo))))
      apptest::fixture(c.table + std::string(memo));
  }

  EXPECT_EQ(apptest::tabsheet({c.table}), c.status);
  EXPECT_EQ(listingof(sheet), expected(c.records));
  const std::vector<std::string> shown = apptest::screen();
  ASSERT_GE(shown.size(), 2 + c.notes.size());
  const std::size_t counter = shown.size() - 1 - c.notes.size();
  EXPECT_EQ(shown[counter - 1], "Copying " + table + " to " + sheet);
  EXPECT_EQ(shown[counter], c.count);
  EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<long>(counter) + 1, shown.end()),
            c.notes);
  EXPECT_EQ(pc::test::take_stderr(), c.errors);
  EXPECT_EQ(apptest::readfile(table), apptest::readfile(apptest::kFixtures / table));
  EXPECT_EQ(pc::test::heap_live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ConversionTest, testing::ValuesIn(kConversions),
                         [](const auto& p) { return std::string(p.param.table); });

// The rows under the records: the last record's row, the closing rule and
// the totals, where the worksheet has rows for them.
struct Rows {
  std::uint32_t nrecs;
  char type;                       // of the table's one field: N, F, or C (no totals)
  int lastrow;                     // row index of the last record copied
  bool rule;                       // closing rule written
  bool total;                      // total written
  std::vector<std::string> notes;  // the screen's lines about what was left out
  int status;                      // 2 when something was left out
};

void PrintTo(const Rows& r, std::ostream* os) {
  *os << r.nrecs << " records of type " << r.type;
}

using RowLimitTest = apptest::Fresh<Rows>;

// Finds the cell records of column 0 by row: the records' cells (numbers,
// or the labels of a character field), the closing rule and the total.
struct Cells {
  int records = 0;
  int lastrecord = -1;
  int rulerow = -1;
  int totalrow = -1;
};

Cells cellsof(const std::string& file) {
  Cells cells;
  for (const tabsheet_test::Record& r : tabsheet_test::records(file)) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[r.at + i]); };
    const int op = static_cast<int>(r.opcode);
    const int row = r.length >= 5 ? (byte(7) | byte(8) << 8) : -1;
    const bool label = op == 15 && row > 1 && byte(9) == '\'';
    if (op == 14 || (label && byte(10) == '7')) {
      ++cells.records;
      cells.lastrecord = row;
    }
    if (label && byte(10) == '=') cells.rulerow = row;
    if (op == 16) cells.totalrow = row;
  }
  return cells;
}

TEST_P(RowLimitTest, RecordsStopAtTheLastRow) {
  const Rows& r = GetParam();
  apptest::writefile("MANY.DBF", apptest::table({{"N", r.type, 1}}, r.nrecs, std::string("7")));

  EXPECT_EQ(apptest::tabsheet({"MANY"}), r.status);
  const Cells cells = cellsof(apptest::readfile("MANY.WKS"));
  EXPECT_EQ(cells.lastrecord, r.lastrow);
  EXPECT_EQ(cells.records, r.lastrow - 1);
  EXPECT_EQ(cells.rulerow, r.rule ? r.lastrow + 1 : -1);
  EXPECT_EQ(cells.totalrow, r.total ? r.lastrow + 2 : -1);
  std::vector<std::string> shown = apptest::screen();
  const std::string copied = std::to_string(r.lastrow - 1) + " records copied...";
  ASSERT_GT(shown.size(), r.notes.size());
  const std::vector<std::string> notes(shown.end() - static_cast<long>(r.notes.size()),
                                       shown.end());
  EXPECT_EQ(notes, r.notes);
  EXPECT_EQ(shown[shown.size() - r.notes.size() - 1],
            std::string(5 - std::to_string(r.lastrow - 1).size(), ' ') + copied);
  // What has no row is left out without a failure line of the library.
  EXPECT_EQ(pc::test::take_stderr(), "");
}

const std::string kNoTotals = "no room for the totals";
const std::string kRecordsLeft = "2 records not copied: the worksheet has no more rows";

INSTANTIATE_TEST_SUITE_P(Tables, RowLimitTest,
                         testing::Values(
                             // Past the 4096 rows of older sheets the totals still compile.
                             Rows{4095, 'N', 4096, true, true, {}, 0},
                             // The last table whose totals have a row.
                             Rows{8188, 'N', 8189, true, true, {}, 0},
                             Rows{8188, 'F', 8189, true, true, {}, 0},
                             // The closing rule has the last row, the totals none.
                             Rows{8189, 'N', 8190, true, false, {kNoTotals}, 2},
                             // Every row used: no room for the closing rule either.
                             Rows{8190, 'N', 8191, false, false, {kNoTotals}, 2},
                             Rows{8190, 'F', 8191, false, false, {kNoTotals}, 2},
                             // Without numeric fields no total is lost.
                             Rows{8190, 'C', 8191, false, false, {}, 0},
                             Rows{8192, 'N', 8191, false, false, {kRecordsLeft, kNoTotals}, 2},
                             Rows{8192, 'C', 8191, false, false, {kRecordsLeft}, 2}),
                         [](const auto& p) {
                           return "Records" + std::to_string(p.param.nrecs) + "Type" +
                                  std::string(1, p.param.type);
                         });

// The records of a worksheet: opcode, and for the cells (and the column
// widths) the column, the row and the body after the address.
struct Record {
  int op, col, row;
  std::string rest;
};

std::vector<Record> recordsof(const std::string& file) {
  std::vector<Record> out;
  for (const tabsheet_test::Record& at : tabsheet_test::records(file)) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[at.at + i]); };
    const int op = static_cast<int>(at.opcode);
    Record r{op, -1, -1, ""};
    if (op == 8 && at.length >= 2) r.col = byte(4) | byte(5) << 8;
    if (op >= 13 && op <= 16 && at.length >= 5) {
      r = {op, byte(5) | byte(6) << 8, byte(7) | byte(8) << 8,
           file.substr(at.at + 9, at.length - 5)};
    }
    out.push_back(r);
  }
  return out;
}

// Tables from today's writers at the worksheet's edges: more fields than
// columns, and more records than the rows of older worksheets.
class WideAndLongTest : public tabsheet_test::MachineTest {
 protected:
  apptest::ScratchDir dir_;
};

// 300 fields: the first 255 are converted, with their widths, headings and
// the totals of their numeric columns; the screen says what was left out
// and the status says the worksheet is incomplete.
TEST_F(WideAndLongTest, FieldsPastTheLastColumnAreCountedOut) {
  apptest::fixture("COLS300.DBF");
  EXPECT_EQ(apptest::tabsheet({"COLS300"}), kStatusIncomplete);
  const std::vector<std::string> shown = apptest::screen();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "    3 records copied...");
  EXPECT_EQ(shown.back(), "45 fields not copied: the worksheet has no more columns");
  EXPECT_EQ(pc::test::take_stderr(), "");

  int widths = 0, maxcol = -1, totals = 0;
  std::string total;
  for (const Record& c : recordsof(apptest::readfile("COLS300.WKS"))) {
    widths += c.op == 8 ? 1 : 0;
    maxcol = std::max(maxcol, c.col);
    if (c.op == 16 && c.row == 6) {
      ++totals;
      EXPECT_EQ(c.col % 3, 2) << "every third field is numeric";
      const std::string code = c.rest.substr(8);  // after the stored value
      if (total.empty()) total = code;
      EXPECT_EQ(code, total) << "the same relative @SUM in column " << c.col;
    }
  }
  EXPECT_EQ(widths, DBF_FIELDSMAX);
  EXPECT_EQ(maxcol, 254);
  EXPECT_EQ(totals, 85);
}

double valueof(const Record& r) {
  double v = 0;
  std::memcpy(&v, r.rest.data(), sizeof v);
  return v;
}

// 5000 records: the closing rule and the totals lie under the last record,
// far past row 4096, and the run is complete. Each total stores the sum of
// the numbers above it, added in row order in doubles as a spreadsheet adds
// them: the amounts, exactly 146575 in decimal, sum to 146575.00000000003.
TEST_F(WideAndLongTest, TotalsOfALongTable) {
  apptest::fixture("LONG.DBF");
  EXPECT_EQ(apptest::tabsheet({"LONG"}), kStatusDone);
  EXPECT_EQ(apptest::screen().back(), " 5000 records copied...");
  EXPECT_EQ(pc::test::take_stderr(), "");
  std::vector<std::pair<int, int>> below;  // (column, row) of the cells under the records
  std::vector<double> sums(2, 0.0), totals;
  for (const Record& c : recordsof(apptest::readfile("LONG.WKS"))) {
    if (c.op == 14 && c.col < 2) sums[static_cast<std::size_t>(c.col)] += valueof(c);
    if (c.row > 5001) below.emplace_back(c.col, c.row * 100 + c.op);
    if (c.op == 16 && c.row == 5003) totals.push_back(valueof(c));
  }
  // Rule labels in row 5002 and totals in row 5003 of the two numeric columns.
  const std::vector<std::pair<int, int>> want = {
      {0, 5002 * 100 + 15}, {1, 5002 * 100 + 15}, {0, 5003 * 100 + 16}, {1, 5003 * 100 + 16}};
  EXPECT_EQ(below, want);
  EXPECT_EQ(totals, sums);
  EXPECT_EQ(totals, (std::vector<double>{12502500, 146575.00000000003}));
  EXPECT_NE(totals[1], 146575.0);
}

// Totals of what no decimal sum gives: 0.1 + 0.2 + 0.3 in doubles, and
// columns holding a number too large for a double (1e999 reads as
// infinity): the infinity is stored, and where infinities of both signs
// meet, the one quiet NaN.
TEST_F(WideAndLongTest, TotalsAsDoublesAddThem) {
  const std::vector<apptest::Field> fields = {
      {"TENTHS", 'N', 6}, {"BIG", 'N', 6}, {"BOTH", 'N', 6}, {"LOW", 'N', 6}};
  std::string t = tabsheet_test::table_header(fields, 3, 25);
  t += "    0.1 1e999 1e999-1e999";
  t += "    0.2     1-1e999     2";
  t += "    0.3     1     1     3";
  apptest::writefile("ODD.DBF", t + "\x1a");
  EXPECT_EQ(apptest::tabsheet({"ODD"}), kStatusDone);
  std::vector<std::string> totals;
  for (const Record& c : recordsof(apptest::readfile("ODD.WKS"))) {
    if (c.op == 16) totals.push_back(tabsheet_test::hex(c.rest.substr(0, 8)));
  }
  const double tenths = 0.1 + 0.2 + 0.3;
  EXPECT_EQ(tenths, 0.6000000000000001);
  EXPECT_EQ(totals, (std::vector<std::string>{
                        tabsheet_test::hex(std::string(reinterpret_cast<const char*>(&tenths), 8)),
                        "000000000000f07f", "000000000000f87f", "000000000000f0ff"}));
  EXPECT_EQ(pc::test::take_stderr(), "");
}

class SheetFailureTest : public testing::Test {
 protected:
  void SetUp() override {
    pc::test::reset();
    apptest::fixture("SUMS.DBF");
  }
  apptest::ScratchDir dir_;
};

// A worksheet that cannot be created: the program stops with status 1 and
// says so on the screen, below the library's own line.
TEST_F(SheetFailureTest, UncreatableSheetStops) {
  struct Case {
    const char* sheet;
    const char* keys;  // the worksheet may exist and be replaced
    const char* error;
    int status = 1;
  };
  std::filesystem::create_symlink("/dev/full", "FULL.WKS");
  // A folder named as the worksheet holds it now (the driver's tests); a
  // file on the way to the name stands for a name the system refuses.
  const Case cases[] = {
      {"NODIR\\OUT.WKS", "", "*** WKSOPEN: NODIR\\OUT.WKS: No such file or directory\n"},
      {"SUMS.DBF/OUT.WKS", "", "*** WKSOPEN: SUMS.DBF/OUT.WKS: Not a directory\n"},
      // /dev/full takes no byte at all, so not even the first record: a
      // full disk, which ends the run as a failure of the disk (255). A
      // device is written as it is, without a question.
      {"FULL.WKS", "",
       "*** WKSWREC requested 6 bytes; wrote -1 bytes: No space left on device\n"
       "*** WKSOPEN: error writing bof record\n",
       kStatusFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    pc::test::reset();
    pc::test::set_keys(c.keys);
    EXPECT_EQ(apptest::tabsheet({"SUMS", c.sheet}), c.status);
    EXPECT_EQ(apptest::screen().back(), std::string("Unable to open output file: ") + c.sheet);
    EXPECT_EQ(pc::test::take_stderr(), c.error);
    EXPECT_EQ(pc::test::heap_live(), 0);
  }
  EXPECT_EQ(apptest::readfile("SUMS.DBF"), apptest::readfile(apptest::kFixtures / "SUMS.DBF"));
}

// A worksheet that cannot be written whole (the file-size limit falls just
// before its end record): the close fails, the status is 255, the screen says why, and the
// worksheet it was to replace keeps its bytes, with nothing left beside it.
TEST_F(SheetFailureTest, FailedEndGives255AndKeepsThePreviousWorksheet) {
  ASSERT_EQ(apptest::tabsheet({"SUMS", "FIRST"}), 0);
  const std::string whole = apptest::readfile("FIRST.WKS");
  apptest::writefile("SECOND.WKS", "previous worksheet");

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit cut = old;
  cut.rlim_cur = whole.size() - 4;
  void (*oldsig)(int) = signal(SIGXFSZ, SIG_IGN);
  pc::test::reset();
  pc::test::set_keys("y");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
  const int status = apptest::tabsheet({"SUMS", "SECOND"});
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldsig);

  EXPECT_EQ(status, kStatusFailed);
  EXPECT_EQ(apptest::readfile("SECOND.WKS"), "previous worksheet");
  EXPECT_EQ(apptest::names(), (std::vector<std::string>{"FIRST.WKS", "SECOND.WKS", "SUMS.DBF"}));
  // The write that fails may be the EOF record's or the close's flush of
  // what was gathered: a line or two of the library, no more.
  const std::string err = pc::test::take_stderr();
  EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_EQ(err.rfind("*** WKS", 0), 0u) << err;
  const std::vector<std::string> shown = apptest::screen();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "    3 records copied...");
  EXPECT_EQ(shown.back(), "SECOND.WKS not written: File too large");
  EXPECT_EQ(pc::test::files_open(), 0);
}

// ---- The record counter

// The counter's row at each show of the screen, as a page sees it.
std::vector<std::string> counts;
void keepcount() {
  for (const std::string& r : apptest::screen()) {
    if (r.find("records copied...") != std::string::npos) counts.push_back(r.substr(0, 5));
  }
}

class CounterTest : public tabsheet_test::MachineTest {
 protected:
  void SetUp() override {
    tabsheet_test::MachineTest::SetUp();
    counts.clear();
    pc::test::watch_screen(keepcount);
    apptest::fixture("SUMS.DBF");
  }
  void TearDown() override {
    pc::test::watch_screen(nullptr);
    tabsheet_test::MachineTest::TearDown();
  }
  apptest::ScratchDir dir_;
};

// A clock that ticks at every look shows every record's number, then the
// count; one that stands still shows only the count at the end. The
// screen's last rows are the same either way.
TEST_F(CounterTest, WrittenWhenTheClockHasTicked) {
  pc::test::set_ticks(100, 1);
  ASSERT_EQ(apptest::tabsheet({"SUMS", "EVERY"}), kStatusDone);
  EXPECT_EQ(counts, (std::vector<std::string>{"     ", "    1", "    2", "    3", "    3"}));
  const std::vector<std::string> every = apptest::screen();

  pc::test::reset();
  pc::test::watch_screen(keepcount);
  counts.clear();
  ASSERT_EQ(apptest::tabsheet({"SUMS", "STILL"}), kStatusDone);
  EXPECT_EQ(counts, (std::vector<std::string>{"     ", "    3"}));
  std::vector<std::string> still = apptest::screen();
  ASSERT_FALSE(still.empty());
  EXPECT_EQ(still.back(), "    3 records copied...");
  still[still.size() - 2].replace(still[still.size() - 2].find("STILL"), 5, "EVERY");
  EXPECT_EQ(still, every);
  EXPECT_EQ(apptest::readfile("STILL.WKS"), apptest::readfile("EVERY.WKS"));
}

// A failed write in the middle of the records: its line on the screen
// stands under the number of the record whose write failed, never under a
// count that lags behind, though the clock has not ticked.
TEST_F(CounterTest, BroughtUpToDateBeforeAFailureLine) {
  apptest::fixture("LONG.DBF");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit cut = old;
  cut.rlim_cur = 1000;
  void (*oldsig)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
  const int status = apptest::tabsheet({"LONG", "CUT"});
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldsig);
  EXPECT_EQ(status, kStatusFailed);

  const std::vector<std::string> shown = apptest::screen();
  const auto line = std::find_if(shown.begin(), shown.end(), [](const std::string& r) {
    return r.find("*** WKSWREC") != std::string::npos;
  });
  ASSERT_NE(line, shown.end()) << "no failure line on the screen";
  // The line begins at the cursor, behind the count of the record reached.
  const int reached = std::atoi(line->substr(0, 5).c_str());
  EXPECT_GT(reached, 0) << *line;
  EXPECT_LT(reached, 5000) << *line;
  ASSERT_GE(counts.size(), 2u);
  EXPECT_EQ(std::atoi(counts.back().c_str()), reached);
  EXPECT_EQ(shown.back(), "CUT.WKS not written: File too large");
}

// A numeric field's text is read as decimal text, as atof reads it, and as
// nothing else: no hexadecimal, no "nan" or "inf" from a damaged field.
// Whether all of it was read: trailing blanks and NULs, and fields of
// blanks, NULs and * only, are read whole; any other character left over
// is not.
TEST(FieldNumber, ReadsDecimalTextOnly) {
  const struct {
    std::string_view text;
    double value;
    bool whole;
  } cases[] = {
      {"   12.50", 12.5, true},
      {"", 0.0, true},
      {"     ", 0.0, true},
      {"  -3", -3.0, true},
      {"+5", 5.0, true},
      {".5", 0.5, true},
      {"5.", 5.0, true},
      {"1e3", 1000.0, true},
      {"1E-2", 0.01, true},
      {"1e", 1.0, false},
      {"1e+", 1.0, false},
      {"12.5abc", 12.5, false},
      {"*****", 0.0, true},
      {" ** *", 0.0, true},
      {"0x10", 0.0, false},
      {"nan", 0.0, false},
      {"inf", 0.0, false},
      {"-", 0.0, false},
      {".", 0.0, false},
      {"- 5", 0.0, false},
      {"\t7", 7.0, true},
      {"1,200.00", 1.0, false},
      {"12-3", 12.0, false},
      {"5 *", 5.0, false},
      {"12.5  ", 12.5, true},
      {std::string_view("12\0x", 4), 12.0, true},
      {std::string_view("\0\0\0", 3), 0.0, true},
      {std::string_view(" 7\0 ", 4), 7.0, true},
  };
  for (const auto& c : cases) {
    bool whole = !c.whole;
    EXPECT_EQ(dbf::decimal(c.text, &whole), c.value) << '"' << c.text << '"';
    EXPECT_EQ(whole, c.whole) << '"' << c.text << '"';
  }
  EXPECT_EQ(dbf::decimal("1e999"), HUGE_VAL);
}

// Numbers below a bound from a fixed seed (xorshift), the same every run.
struct Random {
  std::uint64_t seed;
  unsigned operator()(unsigned below) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<unsigned>(seed % below);
  }
};

// The value is strtod's to the last bit, whether it comes from the short
// way (mantissa and an exact power of ten) or from strtod itself: random
// decimal texts of every length around the 2^53 and 10^22 edges.
TEST(FieldNumber, AgreesWithStrtodToTheBit) {
  Random next{0x9E3779B97F4A7C15u};
  for (const char* edge : {"9007199254740992", "9007199254740993", "900719925474099.9", "1e22",
                           "1e23", "123456789012345678e-22", "0.000000000000000000001"}) {
    EXPECT_EQ(dbf::decimal(edge), std::strtod(edge, nullptr)) << edge;
  }
  for (int i = 0; i < 20000; ++i) {
    std::string text = next(2) ? "-" : "";
    const unsigned whole = next(20), fraction = next(12);
    for (unsigned d = 0; d < whole; ++d) text += static_cast<char>('0' + next(10));
    if (fraction > 0) text += '.';
    for (unsigned d = 1; d < fraction; ++d) text += static_cast<char>('0' + next(10));
    if (next(4) == 0) text += "e" + std::to_string(static_cast<int>(next(60)) - 30);
    const double want = std::strtod(text.c_str(), nullptr);
    const double got = dbf::decimal(text.c_str());
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << text;
  }
}

// A memo's text kept in its page is its bytes with each line break (CR LF,
// 8Dh LF, a lone CR or LF) one space, cut to the room: over random memos
// of letters, blanks, tabs, NULs, line-break bytes and high bytes, of every
// length around the word sizes the scan passes at once.
TEST(MemoText, IsTheBytesWithEachLineBreakOneSpace) {
  Random next{0x2545F4914F6CDD1Du};
  constexpr char kRare[] = {'\t', '\r', '\n', '\x8D', '\xE9', '\x7F', '\x0E', '\0'};
  for (int round = 0; round < 5000; ++round) {
    std::string memo;
    const unsigned n = next(70);
    for (unsigned i = 0; i < n; ++i) {
      memo += next(6) != 0 ? static_cast<char>('a' + next(26)) : kRare[next(sizeof kRare)];
    }
    std::string want;
    for (std::size_t i = 0; i < memo.size(); ++i) {
      const char b = memo[i];
      if ((b == '\r' || b == '\x8D') && i + 1 < memo.size() && memo[i + 1] == '\n') {
        want += ' ';
        ++i;
      } else {
        want += b == '\r' || b == '\n' ? ' ' : b;
      }
    }
    const std::size_t max = next(3) == 0 ? next(80) : std::size_t{WKS_LABELMAX};
    want.resize(std::min(want.size(), max));
    TextPage tp;
    std::vector<char> text(memo.begin(), memo.end());
    text.push_back('\0');
    const std::size_t got = memotext(&tp, text.data(), memo.size(), max);
    EXPECT_EQ(std::string(text.data(), got), want) << round;
  }
}

}  // namespace
