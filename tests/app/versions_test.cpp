// tests/app/versions_test.cpp: the conversion of tables of every version with
// their memo files, cell by cell: the numbers of the binary types, date-times,
// memo texts, null cells, whole names; a missing memo file, and the memo file
// never taken for the worksheet.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf.h"
#include "pc/testctl.h"
#include "tests/app/support.h"
#include "wks/wks.h"

namespace {

namespace fs = std::filesystem;

// The cells of a worksheet by (column, row): "n:42" for a number, "l:'text"
// for a label, "f:@DATE(87,6,11)" for a formula (its text rebuilt).
std::map<std::pair<int, int>, std::string> cellsof(const std::string& file) {
  std::map<std::pair<int, int>, std::string> cells;
  for (const tabsheet_test::Record& at : tabsheet_test::records(file)) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[at.at + i]); };
    if (at.opcode < 14 || at.opcode > 16 || at.length < 5) continue;
    const int col = byte(5) | byte(6) << 8;
    const int row = byte(7) | byte(8) << 8;
    const std::string body = file.substr(at.at + 9, at.length - 5);
    std::string text;
    if (at.opcode == 14) {
      double v = 0;
      std::memcpy(&v, body.data(), sizeof v);
      char num[64];
      std::snprintf(num, sizeof num, "n:%.10g", v);
      text = num;
    } else if (at.opcode == 15) {
      text = "l:" + std::string(body.c_str());
    } else {
      char formula[512];
      WKSFTEXT(static_cast<std::int16_t>(col), static_cast<std::int16_t>(row),
               reinterpret_cast<const std::uint8_t*>(body.data()) + 8, body.size() - 8, formula,
               sizeof formula);
      text = "f:" + std::string(formula);
    }
    cells[{col, row}] = text;
  }
  return cells;
}

// The width of every column with a width record.
std::map<int, int> widthsof(const std::string& file) {
  std::map<int, int> widths;
  for (const tabsheet_test::Record& at : tabsheet_test::records(file)) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[at.at + i]); };
    if (at.opcode == 8 && at.length >= 3) widths[byte(4) | byte(5) << 8] = byte(6);
  }
  return widths;
}

struct Cell {
  int col, row;       // row index: 0 the headings, 2 the first record
  std::string shown;  // "" for no cell
};

struct Version {
  const char* table;
  int status;
  std::vector<std::string> notes;  // the lines under the counter
  std::vector<Cell> cells;
  std::map<int, int> widths;  // the columns checked, of all
};

const std::string kLong(WKS_LABELMAX - 1, 'x');

// LONGC's first text: "A long text " over and over, 299 characters and a Z.
const std::string kLongText = [] {
  std::string t;
  while (t.size() < 299) t += "A long text ";
  return t.substr(0, 299) + "Z";
}();

const Version kVersions[] = {
    {"DBASE7",
     0,
     {},
     {{0, 0, "l:^CUSTOMER_NAME_OF_THIRTY_TWO_CHRS"},  // 32 characters, the heading whole
      {1, 2, "n:42"},
      {1, 3, "n:-7"},
      {1, 4, ""},  // zero bytes, a null: no cell (never -2147483648, which dBASE 7 does not store)
      {2, 2, "n:1"},
      {3, 2, "n:2.5"},
      {3, 3, "n:-0.125"},
      {3, 4, "n:0"},
      // An afternoon date-time: its day in the date column, its time of
      // day in the label column beside it (which moves the later fields
      // one column on), so no reader shows the next day.
      {4, 0, "l:^STAMP"},
      {5, 0, "l:^STAMP time"},
      {4, 2, "f:@DATE(87,6,11)"},
      {5, 2, "l:'13:45:30"},
      {4, 3, "f:@DATE(101,2,3)"},
      {5, 3, "l:'00:00:00"},
      {4, 4, "l:'  /  /  "},
      {5, 4, ""},
      {6, 2, "f:@DATE(87,6,11)"},
      {7, 2, "l:'a soft return"},  // 8Dh 0Ah: one space
      {7, 3, "l:'  "},
      {7, 4, "l:'" + kLong},  // cut at what a label holds
      {1, 6, "f:@SUM(B2.B6)"},
      {2, 6, "f:@SUM(C2.C6)"},
      {3, 6, "f:@SUM(D2.D6)"},
      {4, 6, ""}},
     {{0, 34}, {1, 19}, {2, 19}, {3, 25}, {4, 12}, {5, 12}, {6, 12}, {7, 30}}},
    {"DBASE7B", 0, {}, {{1, 2, "n:2147483647"}, {2, 2, "n:1234.5"}, {2, 3, "n:-1e+10"}}, {}},
    {"DBASE2",
     0,
     {},
     {{0, 0, "l:^NAME"},
      {0, 3, "l:'Gadget  "},  // a deleted record, converted like any other
      {1, 2, "n:12.5"},
      {1, 3, "n:-3.25"},
      {2, 4, "l:'?"},
      {1, 6, "f:@SUM(B2.B6)"}},
     {{0, 9}, {1, 12}, {2, 4}}},
    {"DBASE4",
     0,
     {},
     {{1, 0, "l:^DRAINAGE910"},  // 11 characters without a NUL
      {3, 2, "l:'first second line"},
      {3, 3, "l:'  "},
      {3, 4, "l:'\\a memo that begins with a backslash"}},  // not a repeating label
     {{1, 13}, {3, 30}}},
    {"VFP",
     0,
     {},
     {{0, 2, "l:'Ann       "},
      {1, 2, "n:-3"},
      {2, 2, "n:12.5"},
      {3, 2, "n:2.5"},
      // The date-time's time of day in a column of its own (the later
      // fields one column on).
      {4, 2, "f:@DATE(87,6,11)"},
      {5, 2, "l:'13:45:30"},
      {7, 2, "l:'\\backslash memo"},
      // The record of nulls: no cell at all.
      {0, 3, ""},
      {1, 3, ""},
      {4, 3, ""},
      {5, 3, ""},
      {7, 3, ""},
      {9, 3, ""},
      {1, 4, "n:-2147483647"},
      {2, 4, "n:-0.0001"},
      {3, 4, "n:-1e+10"},
      {4, 4, "f:@DATE(101,2,3)"},
      {5, 4, "l:'00:00:00"},
      {6, 4, ""},
      {7, 4, "l:'two lines"},
      {9, 4, ""}},
     {{1, 19}, {2, 25}, {3, 25}, {4, 12}, {5, 12}, {7, 30}}},
    // Tables as real writers leave them (make_real.py). A character field
    // of 300 bytes: the fields behind it in their places, its text cut to
    // what a label holds and said so.
    {"LONGC",
     2,
     {"1 text cut at the 239 characters a label holds"},
     {{0, 2, "l:'" + kLongText.substr(0, WKS_LABELMAX - 1)},
      {0, 3, "l:'short" + std::string(234, ' ')},
      {1, 2, "n:7"},
      {1, 3, "n:12"},
      {2, 2, "f:@DATE(94,12,19)"},
      {2, 3, "f:@DATE(101,2,3)"},
      {1, 5, "f:@SUM(B2.B5)"}},
     {{1, 11}}},
    {"CDEC8", 0, {}, {{0, 2, "l:'AB-12   "}, {1, 2, "n:12.5"}, {1, 3, "n:-3.25"}}, {{0, 9}}},
    {"NOTERM", 0, {"    7 records copied..."}, {{0, 0, "l:^NAME"}, {0, 8, "l:'Gus  "}}, {}},
    {"DBASE2Z", 0, {}, {{0, 2, "l:'Widget  "}, {1, 2, "n:12.5"}}, {}},
    // @ as a plain double of milliseconds from year 1; eight zero bytes a
    // null (no number, the blank date); bytes that read as no date or
    // number: no cell, and said.
    {"STAMPS7",
     2,
     {"2 values that read as no number or date left blank"},
     {{0, 2, "l:'01-Jan-1601"},
      {0, 3, "f:@DATE(0,1,1)"},
      {0, 4, "f:@DATE(70,1,1)"},
      {0, 5, "f:@DATE(100,1,1)"},
      {0, 6, "l:'  /  /  "},
      {0, 7, ""},
      {1, 2, "n:1.5"},
      {1, 4, "n:0"},
      {1, 6, ""},
      {1, 7, ""},
      {1, 9, "f:@SUM(B2.B9)"}},
     {}},
    // V fields as labels, of the length their length bit gives: in 1252
    // ("Gonçalo" in code page 850), the binary one's bytes kept; the null
    // one no cell; Q blank and said.
    {"VARCHAR",
     2,
     {"Columns left blank (binary or unknown type): BLOB"},
     {{0, 2,
       "l:'Gon\x87"
       "alo"},
      {0, 3, "l:'exactly10!"},
      {0, 4, ""},
      {1, 2, "l:'\xe9t\xe9"},
      {1, 3, "l:'ABCDEF"},
      {1, 4, "l:'x"},
      {2, 2, "l:'  "}},
     {{0, 11}, {1, 7}}},
    // Number texts read only in part keep the value read and are counted;
    // blanks, NULs and * are a silent 0.
    {"NUMTEXT",
     2,
     {"3 numbers read only in part"},
     {{0, 2, "n:1"},
      {0, 3, "n:601.55"},
      {0, 4, "n:12"},
      {0, 5, "n:5"},
      {0, 6, "n:0"},
      {0, 7, "n:0"},
      {0, 8, "n:0"},
      {0, 9, "n:7.25"},
      {0, 10, "n:-0.5"},
      {0, 12, "f:@SUM(A2.A12)"}},
     {}},
    // Date-times in the afternoon and at other times: the day's number in
    // the date column (no fraction a reader could round up to the next
    // day), the time of day in the label column after it, headed "WHEN
    // time" and as wide as its heading; a day before 1900 as its
    // day-month-year label. A field of times alone (every value on 30
    // December 1899) is that one label column, under its own name.
    {"TIMES",
     0,
     {},
     {{0, 0, "l:^WHEN"},
      {1, 0, "l:^WHEN time"},
      {2, 0, "l:^START"},
      {3, 0, "l:^QTY"},
      {0, 2, "f:@DATE(94,12,19)"},
      {1, 2, "l:'15:19:53"},
      {2, 2, "l:'08:30:00"},
      {0, 3, "f:@DATE(100,2,29)"},
      {1, 3, "l:'12:00:00"},
      {2, 3, "l:'17:45:10"},
      {0, 4, "f:@DATE(87,6,11)"},
      {1, 4, "l:'23:59:59"},
      {2, 4, ""},
      {0, 5, "l:'30-Jun-1870"},
      {1, 5, "l:'13:05:00"},
      {2, 5, "l:'00:00:00"},
      {0, 6, "f:@DATE(101,2,3)"},
      {1, 6, "l:'00:00:00"},
      {0, 7, "l:'  /  /  "},
      {1, 7, ""},
      {2, 7, "l:'23:59:59"},
      {3, 9, "f:@SUM(D2.D9)"}},
     {{0, 12}, {1, 11}, {2, 8}, {3, 8}}},
    {"FOXPRO",
     0,
     {},
     {{5, 2, "l:'first line second"},
      {5, 3, "l:'  "},
      {5, 4, "l:'soft return and feed"},
      {5, 5, "l:'\\backslash first"}},
     {}},
};

void PrintTo(const Version& v, std::ostream* os) {
  *os << v.table;
}

using VersionTest = apptest::Fresh<Version>;

TEST_P(VersionTest, ConvertsWithMemoTexts) {
  const Version& v = GetParam();
  for (const char* ext : {".DBF", ".DBT", ".FPT"}) {
    if (fs::exists(apptest::kFixtures / (v.table + std::string(ext))))
      apptest::fixture(v.table + std::string(ext));
  }
  EXPECT_EQ(apptest::tabsheet({v.table}), v.status);
  const std::vector<std::string> shown = apptest::screen();
  ASSERT_GE(shown.size(), v.notes.size());
  EXPECT_EQ(std::vector<std::string>(shown.end() - static_cast<long>(v.notes.size()), shown.end()),
            v.notes);
  const std::string sheet = apptest::readfile(std::string(v.table) + ".WKS");
  const auto cells = cellsof(sheet);
  for (const Cell& c : v.cells) {
    const auto it = cells.find({c.col, c.row});
    EXPECT_EQ(it == cells.end() ? std::string() : it->second, c.shown)
        << "column " << c.col << " row " << c.row;
  }
  const auto widths = widthsof(sheet);
  for (const auto& [col, width] : v.widths) {
    const auto it = widths.find(col);
    EXPECT_EQ(it == widths.end() ? 0 : it->second, width) << "column " << col;
  }
  EXPECT_EQ(pc::test::heap_live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VersionTest, testing::ValuesIn(kVersions),
                         [](const auto& p) { return std::string(p.param.table); });

class ColumnTest : public tabsheet_test::MachineTest {
 protected:
  apptest::ScratchDir dir_;
};

// Time columns count against the worksheet's 256 columns: of 255 fields,
// two date-times with times of day take four, and the last field no longer
// fits; with one of them, every field does.
TEST_F(ColumnTest, TimeColumnsCountAgainstTheColumns) {
  // 15:19:53 on 19 December 1994.
  std::string stamp(8, '\0');
  tabsheet_test::put32(stamp, 0, 2449706);
  tabsheet_test::put32(stamp, 4, 55193000);
  for (const int stamps : {2, 1}) {
    SCOPED_TRACE(stamps);
    std::vector<apptest::Field> fields;
    std::string record;
    for (int i = 0; i < DBF_FIELDSMAX; ++i) {
      const bool t = i < stamps;
      fields.push_back(
          {"F" + std::to_string(i), t ? 'T' : 'C', static_cast<std::uint8_t>(t ? 8 : 1)});
      record += t ? stamp : "x";
    }
    apptest::writefile("WIDE.DBF", apptest::table(fields, 1, record));
    std::filesystem::remove("WIDE.WKS");
    EXPECT_EQ(apptest::tabsheet({"wide"}), stamps == 2 ? 2 : 0);
    const auto cells = cellsof(apptest::readfile("WIDE.WKS"));
    EXPECT_EQ(cells.at({1, 2}), "l:'15:19:53");
    EXPECT_EQ(cells.at({0, 2}), "f:@DATE(94,12,19)");
    EXPECT_EQ(cells.count({WKS_MAXCOL, 0}), 1u);
    EXPECT_EQ(cells.at({WKS_MAXCOL, 0}), stamps == 2 ? "l:^F253" : "l:^F254");
    if (stamps == 2) {
      EXPECT_EQ(apptest::screen().back(), "1 fields not copied: the worksheet has no more columns");
    }
  }
}

class MemoTest : public tabsheet_test::MachineTest {
 protected:
  apptest::ScratchDir dir_;
};

// A memo file that is missing changes nothing while every pointer is blank;
// one that is not blank gives the line and status 2.
TEST_F(MemoTest, MissingMemoFileCountsOnlyPointersThatAreNotBlank) {
  apptest::writefile("BLANK.DBF", apptest::table({{"NAME", 'C', 3}, {"NOTE", 'M', 10}}, 2,
                                                 "abc" + std::string(10, ' ')));
  EXPECT_EQ(apptest::tabsheet({"blank"}), 0);
  EXPECT_EQ(apptest::screen().back(), "    2 records copied...");

  apptest::fixture("WIDTHS.DBF");
  EXPECT_EQ(apptest::tabsheet({"widths"}), 2);
  EXPECT_EQ(apptest::screen().back(), "Memo file WIDTHS.DBT not found: 2 memo cells left blank");

  // Damaged: a block size of 0. Every record's pointer is set (python3-dbf
  // gives the empty memo a block too).
  apptest::fixture("FOXPRO.DBF");
  std::string fpt = apptest::readfile(apptest::kFixtures / "FOXPRO.FPT");
  fpt[6] = fpt[7] = '\0';
  apptest::writefile("FOXPRO.FPT", fpt);
  EXPECT_EQ(apptest::tabsheet({"foxpro"}), 2);
  EXPECT_EQ(apptest::screen().back(), "Memo file FOXPRO.FPT damaged: 5 memo cells left blank");
}

// The worksheet is never written over the memo file: by its name, or by a
// link to it, as for the table.
TEST_F(MemoTest, RefusesTheMemoFileAsTheWorksheet) {
  apptest::fixture("WIDTHS.DBF");
  apptest::fixture("WIDTHS.DBT");
  fs::create_symlink("WIDTHS.DBT", "LINK.WKS");
  const std::string memo = apptest::readfile("WIDTHS.DBT");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"widths", "widths.dbt"},
                                               {"WIDTHS.DBF", "Widths.Dbt"},
                                               {"widths", "link"}}) {
    SCOPED_TRACE(args[1]);
    EXPECT_EQ(apptest::tabsheet(args), 1);
    EXPECT_EQ(apptest::screen().back(), "Input & Output file cannot be the same name!");
    EXPECT_EQ(apptest::readfile("WIDTHS.DBT"), memo);
  }
  // Missing, the memo file's name is still refused.
  fs::remove("WIDTHS.DBT");
  EXPECT_EQ(apptest::tabsheet({"widths", "widths.dbt"}), 1);
  EXPECT_FALSE(fs::exists("WIDTHS.DBT"));
}

}  // namespace
