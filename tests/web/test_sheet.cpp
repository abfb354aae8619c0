// tests/web/test_sheet.cpp: the grid's reader: every cell's text as 1-2-3
// shows it, the widths, and what a damaged worksheet leaves.
#include "web/sheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/convert.h"
#include "app/tabsheet.h"
#include "pc/testctl.h"
#include "tests/app/support.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "wks/wks.h"

namespace {

namespace fs = std::filesystem;

struct NumberCase {
  double value;
  int format, width;
  const char* shown;
};

TEST(ShownNumber, AsOneTwoThreeShowsIt) {
  const NumberCase cases[] = {
      {1234.5, 0xC2, 12, "1,234.50 "},
      {-1234.5, 0xC2, 12, "(1,234.50)"},
      {1234567.891, 0xC2, 14, "1,234,567.89 "},
      {0.04, 0xC2, 9, "0.04 "},
      {-0.001, 0xC2, 9, "0.00 "},  // no sign for what rounds to nothing
      {123456789, 0xC2, 8, "*******"},
      {-1234.5, 0xC2, 10, "(1,234.50)"},
      {-1234.5, 0xC2, 9, "********"},
      {-3.5, 0x02, 9, "-3.50 "},
      {5, 0x22, 9, "$5.00 "},
      {-5, 0x22, 9, "($5.00)"},
      {0.125, 0x31, 9, "12.5% "},
      {1e307, 0x31, 9, "********"},
      {1e300, 0x71, 9, "1E+300 "},
      {1234.5, 0x12, 12, "1.23E+03 "},
      {1234.5, 0x71, 9, "1234.5 "},
      {3, 0x70, 9, "+++ "},
      {-2, 0x70, 9, "-- "},
      {31939, 0x72, 12, "11-Jun-87 "},
      {31939, 0x73, 12, "11-Jun "},
      {31939, 0x74, 12, "Jun-87 "},
      {60, 0x72, 12, "29-Feb-00 "},  // the day 1-2-3 gives 1900
      {61, 0x72, 12, "01-Mar-00 "},
      {1, 0x72, 12, "01-Jan-00 "},
      {73050, 0x72, 12, "31-Dec-99 "},
      {73051, 0x72, 12, "***********"},
      {0, 0x72, 12, "***********"},
      {31939, 0x72, 9, "********"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(web::shown_number(c.value, c.format, c.width), c.shown)
        << c.value << " in format " << std::hex << c.format;
  }
}

// A number column is as wide as the widest value its field can hold in the
// comma format: all digits, a minus and the rest digits (in parentheses), or
// a value that rounding lengthens; never narrower than the field's length + 4.
TEST(ShownNumber, ANumberColumnShowsEveryValueOfItsField) {
  for (int len = 1; len <= 22; ++len) {
    const int width = numberwidth(static_cast<std::uint8_t>(len));
    EXPECT_GE(width, len + 4);
    const double nines = std::pow(10.0, len) - 1;
    std::vector<double> widest = {nines, -(std::pow(10.0, len - 1) - 1)};
    if (len >= 5) widest.push_back(std::pow(10.0, len - 4) - 0.001);  // 9.999 shows 10.00
    for (const double v : widest) {
      const std::string shown = web::shown_number(v, 0xC2, width);
      EXPECT_EQ(shown.find('*'), std::string::npos) << v << " in N(" << len << "): " << shown;
    }
  }
  EXPECT_EQ(numberwidth(255), 255);  // a column holds no more
}

using Cells = std::map<std::string, std::tuple<web::Align, std::string>>;

std::string address(const web::ShownCell& c) {
  return std::string(wkscolnames[c.col]) + std::to_string(c.row + 1);
}

Cells by_address(const web::Sheet& sheet) {
  Cells cells;
  for (const web::ShownCell& c : sheet.cells) cells[address(c)] = {c.align, c.text};
  return cells;
}

// The formula cells and their formula texts.
std::map<std::string, std::string> formulas(const web::Sheet& sheet) {
  std::map<std::string, std::string> found;
  for (const web::ShownCell& c : sheet.cells) {
    if (!c.formula.empty()) found[address(c)] = c.formula;
  }
  return found;
}

class SheetFile : public tabsheet_test::MachineTest {
 protected:
  tabsheet_test::ScratchDir dir_;
};

TEST_F(SheetFile, TheSampleTableAsTheProgramWritesIt) {
  fs::copy_file(tabsheet_test::kSampleTable, "SALES.DBF");
  ASSERT_EQ(apptest::tabsheet({"SALES"}), 0);

  web::Sheet sheet;
  ASSERT_TRUE(web::read_sheet("SALES.WKS", &sheet));
  EXPECT_EQ(sheet.widths[0], 19);  // CUSTOMER C(18)
  EXPECT_EQ(sheet.widths[3], 9);   // QTY N(4): "(999.00)" and one more
  EXPECT_EQ(sheet.widths[5], 12);  // SOLD D
  EXPECT_EQ(sheet.widths[7], 12);  // beyond the table: the window's width
  const Cells cells = by_address(sheet);
  using web::Align;
  EXPECT_EQ(cells.at("A1"), std::make_tuple(Align::kCentre, std::string("CUSTOMER")));
  EXPECT_EQ(cells.at("A2"), std::make_tuple(Align::kRepeat, std::string("=")));
  EXPECT_EQ(cells.at("A3"), std::make_tuple(Align::kLeft, std::string("Acme Tools        ")));
  EXPECT_EQ(cells.at("D3"), std::make_tuple(Align::kRight, std::string("12.00 ")));
  EXPECT_EQ(cells.at("F3"), std::make_tuple(Align::kRight, std::string("11-Jun-87 ")));
  EXPECT_EQ(cells.at("F8"), std::make_tuple(Align::kLeft, std::string("  /  /  ")));
  EXPECT_EQ(cells.at("G3"), std::make_tuple(Align::kLeft, std::string("T")));
  // The totals show their sums, the dates their days; each keeps its text.
  EXPECT_EQ(cells.at("D10"), std::make_tuple(Align::kRight, std::string("276.00 ")));
  const auto texts = formulas(sheet);
  EXPECT_EQ(texts.at("D10"), "@SUM(D2.D9)");
  EXPECT_EQ(texts.at("E10"), "@SUM(E2.E9)");
  EXPECT_EQ(texts.at("F3"), "@DATE(87,6,11)");
  EXPECT_EQ(texts.size(), 7u);     // two totals and five dates
  EXPECT_EQ(sheet.title_rows, 2);  // the heading and the rule stay in view
  EXPECT_EQ(sheet.title_cols, 0);
  // What the cell bar and a copy take: values in full, and which are dates.
  std::map<std::string, const web::ShownCell*> at;
  for (const web::ShownCell& c : sheet.cells) at[address(c)] = &c;
  EXPECT_FALSE(at["A1"]->number);
  EXPECT_TRUE(at["D3"]->number);
  EXPECT_EQ(at["D3"]->value, 12.0);
  EXPECT_FALSE(at["D3"]->date);
  EXPECT_TRUE(at["F3"]->date);
  EXPECT_EQ(at["F3"]->value, 31939.0);  // 11 June 1987
  EXPECT_EQ(at["D10"]->value, 276.0);

  // Packed for the page: widths, titles, count, then the first cell (A1).
  const std::vector<std::uint8_t> packed = web::pack(sheet);
  ASSERT_GT(packed.size(), 264u);
  EXPECT_EQ(packed[0], 19);
  EXPECT_EQ(packed[256] | packed[257] << 8, 2);  // title rows
  EXPECT_EQ(packed[258] | packed[259] << 8, 0);  // title columns
  EXPECT_EQ(static_cast<std::size_t>(packed[260] | packed[261] << 8), sheet.cells.size());
  const std::size_t a1 = 264;
  EXPECT_EQ(packed[a1 + 3], static_cast<std::uint8_t>(web::Align::kCentre));
  EXPECT_EQ(packed[a1 + 4], 0);                          // a label: no flags
  EXPECT_EQ(packed[a1 + 13] | packed[a1 + 14] << 8, 8);  // "CUSTOMER"
  for (std::size_t i = 1; i < sheet.cells.size(); ++i) {
    const auto& a = sheet.cells[i - 1];
    const auto& b = sheet.cells[i];
    ASSERT_TRUE(a.row < b.row || (a.row == b.row && a.col < b.col)) << "cells out of order";
  }
}

// A number that fills its field shows in full in the grid, and a text that
// begins with a prefix character shows it.
TEST_F(SheetFile, FullFieldsShowWhole) {
  // Each record whole (5 and 15 bytes): a record the file cuts short is not
  // copied.
  apptest::writefile("FULL.DBF", tabsheet_test::table({{"N", 'N', 5}, {"T", 'C', 15}}, 2,
                                                      "12345\\\\server\\share "));
  ASSERT_EQ(apptest::tabsheet({"full.dbf"}), 0);
  web::Sheet sheet;
  ASSERT_TRUE(web::read_sheet("FULL.WKS", &sheet));
  const Cells cells = by_address(sheet);
  using web::Align;
  EXPECT_EQ(cells.at("A3"), std::make_tuple(Align::kRight, std::string("12,345.00 ")));
  EXPECT_EQ(cells.at("B3"), std::make_tuple(Align::kLeft, std::string("\\\\server\\share ")));
  EXPECT_EQ(std::get<1>(cells.at("A5")).find('*'), std::string::npos);  // the total, 24,690.00
}

TEST_F(SheetFile, PrefixesFormatsAndOddCells) {
  WKSFILE wk{};
  ASSERT_NE(WKSOPEN(&wk, "", "ODD.WKS"), nullptr);
  WKSWIN1(&wk, 10, 0x22, 0, 0, 0, 0);  // currency, 2 decimals, as the default format
  WPARM11(&wk, 1, 4);
  WKSLABEL(&wk, 0xFF, 0, 0, "'left");
  WKSLABEL(&wk, 0xFF, 1, 0, "\"right");
  WKSLABEL(&wk, 0xFF, 2, 0, "^mid");
  WKSLABEL(&wk, 0xFF, 3, 0, "\\-+");
  WKSLABEL(&wk, 0xFF, 4, 0, "'S\xC6o \xCD\x9B\xFF");  // code page 850: São ═ø and a hard space
  WKSINT(&wk, 0xFF, 0, 1, -7);                        // the default format: the window's
  WKSNUM(&wk, 0x82, 1, 1, 12345.0);
  WKSFORM(&wk, 0x72, 2, 1, "@DATE(87,6,11)");  // WKSFORM stores the day it computes
  WKSFORMV(&wk, 0x72, 3, 1, "@DATE(87,6,11)+1", 31940);
  WKSFORMV(&wk, 0xC2, 4, 1, "A2/0", std::numeric_limits<double>::infinity());
  ASSERT_EQ(WKSCLOSE(&wk), 0);

  web::Sheet sheet;
  ASSERT_TRUE(web::read_sheet("ODD.WKS", &sheet));
  EXPECT_EQ(sheet.widths[0], 10);
  EXPECT_EQ(sheet.widths[1], 4);
  using web::Align;
  const Cells expected = {
      {"A1", {Align::kLeft, "left"}},
      {"B1", {Align::kRight, "right"}},
      {"C1", {Align::kCentre, "mid"}},
      {"D1", {Align::kRepeat, "-+"}},
      {"E1", {Align::kLeft, "S\u00e3o \u2550\u00f8\u00a0"}},
      {"A2", {Align::kRight, "($7.00)"}},
      {"B2", {Align::kRight, "***"}},
      {"C2", {Align::kRight, "11-Jun-87 "}},
      {"D2", {Align::kRight, "12-Jun-87 "}},
      {"E2", {Align::kRight, "ERR "}},
  };
  EXPECT_EQ(by_address(sheet), expected);
  EXPECT_EQ(formulas(sheet),
            (std::map<std::string, std::string>{
                {"C2", "@DATE(87,6,11)"}, {"D2", "@DATE(87,6,11)+1"}, {"E2", "A2/0"}}));

  // Cut inside its last record: the cells before it, and false.
  const std::string bytes = tabsheet_test::readfile("ODD.WKS");
  tabsheet_test::writefile("CUT.WKS", bytes.substr(0, bytes.size() - 10));
  EXPECT_FALSE(web::read_sheet("CUT.WKS", &sheet));
  EXPECT_EQ(sheet.cells.size(), 9u);
  EXPECT_FALSE(web::read_sheet("MISSING.WKS", &sheet));
  EXPECT_TRUE(sheet.cells.empty());
  pc::test::take_stderr();
}

// Cells written out of order come out row by row, column by column; two
// cells at one address keep the order they were written in.
// Asked for, the grid shows the values the library computes for formulas
// whose stored value is 0 (another writer's, or one written to a pipe);
// otherwise what is stored. NA shows as 1-2-3 shows it.
TEST_F(SheetFile, ComputedValuesWhenAsked) {
  WKSFILE wk{};
  ASSERT_NE(WKSOPEN(&wk, "", "CALC.WKS"), nullptr);
  WKSWIN1(&wk, 10, 0x22, 0, 0, 0, 0);
  WKSNUM(&wk, 0x02, 0, 0, 2.5);
  WKSFORMV(&wk, 0x02, 1, 0, "+A1*C1", 0);
  WKSFORMV(&wk, 0x72, 2, 0, "@DATE(87,6,11)", 0);
  WKSFORMV(&wk, 0x02, 3, 0, "@NA", 0);
  ASSERT_EQ(WKSCLOSE(&wk), 0);
  web::Sheet stored, computed;
  ASSERT_TRUE(web::read_sheet("CALC.WKS", &stored));
  ASSERT_TRUE(web::read_sheet("CALC.WKS", &computed, true));
  using web::Align;
  EXPECT_EQ(by_address(stored), (Cells{{"A1", {Align::kRight, "2.50 "}},
                                       {"B1", {Align::kRight, "0.00 "}},
                                       {"C1", {Align::kRight, "*********"}},
                                       {"D1", {Align::kRight, "0.00 "}}}));
  EXPECT_EQ(by_address(computed), (Cells{{"A1", {Align::kRight, "2.50 "}},
                                         {"B1", {Align::kRight, "79847.50 "}},
                                         {"C1", {Align::kRight, "11-Jun-87 "}},
                                         {"D1", {Align::kRight, "NA "}}}));
  EXPECT_EQ(computed.cells[1].value, 79847.5);
  EXPECT_EQ(formulas(computed), formulas(stored));
}

TEST_F(SheetFile, CellsComeInRowAndColumnOrder) {
  WKSFILE wk{};
  ASSERT_NE(WKSOPEN(&wk, "", "ORDER.WKS"), nullptr);
  WKSLABEL(&wk, 0xFF, 1, 1, "'B2");
  WKSLABEL(&wk, 0xFF, 2, 0, "'C1");
  WKSLABEL(&wk, 0xFF, 0, 1, "'A2 first");
  WKSLABEL(&wk, 0xFF, 0, 0, "'A1");
  WKSLABEL(&wk, 0xFF, 0, 1, "'A2 second");
  ASSERT_EQ(WKSCLOSE(&wk), 0);
  web::Sheet sheet;
  ASSERT_TRUE(web::read_sheet("ORDER.WKS", &sheet));
  std::vector<std::string> texts;
  for (const web::ShownCell& c : sheet.cells) texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"A1", "C1", "A2 first", "A2 second", "B2"}));
}

}  // namespace
