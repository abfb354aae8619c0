// tests/interop/interop_test.cpp: the worksheets of the fixture tables and of
// the sample table, read back by real spreadsheet programs: LibreOffice
// (headless, to CSV, its default filter), Gnumeric (ssconvert, to CSV, with
// and without --recalc) and libwps's wks2csv. compare.py checks labels,
// numbers, dates and totals against python3-dbfread's reading of each table,
// and knows each reader's known misreadings. The totals' stored values are
// what LibreOffice computes from a copy whose stored values are zeroed. A
// worksheet of references in every direction, written with WKSFORM (which
// stores the values), shows which references each reader resolves itself;
// those that show stored values show all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wks/wks.h"

#include "tests/app/support.h"
#include "tests/interop/readers.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using tabsheet_test::quote;
using tabsheet_test::run;

const std::vector<std::string> kTables = {
    "WIDTHS", "OTHER",  "DATES",    "EMPTY",   "LABELS",  "SUMS",    "WIDE",
    "SALES",  "FLOATS", "ZERODATE", "LONG",    "COLS300", "CENTURY", "FOXPRO",
    "VFP",    "DBASE4", "DBASE7",   "DBASE7B", "DBASE2",  "TIMES",   "LONGC",
    "NOTERM", "CDEC8",  "DBASE2Z",  "NUMTEXT", "STAMPS7", "VARCHAR"};
// Written, but not all of the table is shown: the table wider than the
// worksheet converts its first 255 fields; OTHER's memo file is missing and
// one of its types unknown; WIDE's and LONGC's texts are longer than a
// label holds.
// NUMTEXT's numbers are read only in part, STAMPS7 holds values that read
// as no date or number, VARCHAR a varbinary field.
const std::vector<std::string> kIncomplete = {"COLS300", "OTHER",   "WIDE",   "LONGC",
                                              "NUMTEXT", "STAMPS7", "VARCHAR"};
const fs::path kCompare = tabsheet_test::kSourceDir / "tests/interop/compare.py";
constexpr const char* kPython = "/usr/bin/python3";

// The cells of a CSV sheet by their address ("D1"), quotes taken off.
std::map<std::string, std::string> csv_cells(const std::string& file, bool column_names) {
  std::map<std::string, std::string> cells;
  std::ifstream in(file);
  std::string line;
  if (column_names) std::getline(in, line);
  for (int row = 0; std::getline(in, line); ++row) {
    std::stringstream fields(line);
    std::string field;
    for (int col = 0; std::getline(fields, field, ','); ++col) {
      if (field.size() >= 2 && field.front() == '"') field = field.substr(1, field.size() - 2);
      cells[std::string(wkscolnames[col]) + std::to_string(row + 1)] = field;
    }
  }
  return cells;
}

class Interop : public testing::Test {
 protected:
  void SetUp() override {
    if (run(std::string(kPython) + " -c 'import dbfread' 2>/dev/null").status != 0) {
      GTEST_SKIP() << "python3-dbfread (for /usr/bin/python3) is not installed";
    }
    for (const auto& e : fs::directory_iterator(apptest::kFixtures)) {
      const fs::path ext = e.path().extension();
      if (ext == ".DBF" || ext == ".DBT" || ext == ".FPT") {
        fs::copy_file(e.path(), e.path().filename());
      }
    }
    fs::copy_file(tabsheet_test::kSampleTable, "SALES.DBF");
    for (const std::string& t : kTables) {
      ASSERT_EQ(run(quote(TABSHEET_EXE) + " " + t + " </dev/null >/dev/null 2>&1").status,
                std::count(kIncomplete.begin(), kIncomplete.end(), t) > 0 ? 2 : 0)
          << t;
    }
    fs::create_directory("csv");
  }

  // Compares every table with its worksheet as the reader wrote it to csv/.
  void compare(const std::string& reader) {
    for (const std::string& t : kTables) {
      const tabsheet_test::Ran ran = run(std::string(kPython) + " " + quote(kCompare.string()) +
                                         " " + reader + " " + t + ".DBF csv/" + t + ".csv 2>&1");
      EXPECT_EQ(ran.status, 0) << reader << " reading " << t << ".WKS:\n" << ran.output;
    }
  }

  apptest::ScratchDir dir_;
};

// LibreOffice's default filter for .WKS files reads them through libwps
// (WPS_Lotus_Calc); its other filter, Lotus, ignores every stored value.
TEST_F(Interop, LibreOfficeReadsEveryWorksheet) {
  if (!tabsheet_test::have("soffice")) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
  ASSERT_EQ(run(interop::libreoffice(dir_.path() / "profile", kTables)).status, 0);
  compare("libreoffice");
}

// The totals of a worksheet: the cell's address ("B6") and stored value of
// every @SUM formula.
std::map<std::string, double> totals_of(const std::string& name) {
  std::map<std::string, double> totals;
  WKSFILE wk;
  if (WKSOPEN(&wk, name.c_str(), "") == nullptr) return totals;
  WKSCELL c;
  char text[256];
  while (WKSNEXTR(&wk) == 0) {
    if (WKSGETCELL(&wk, &c) == 0 && c.kind == WKSK_FORMULA &&
        WKSFTEXT(c.col, c.row, c.code, c.codelen, text, sizeof text) == WKS_OK &&
        std::string(text).rfind("@SUM(", 0) == 0) {
      totals[std::string(wkscolnames[c.col]) + std::to_string(c.row + 1)] = c.number;
    }
  }
  WKSCLOSE(&wk);
  return totals;
}

// A copy of a worksheet whose formula cells all store 0, which LibreOffice
// computes by its own rules.
void zeroed_copy(const std::string& from, const std::string& to) {
  std::string bytes = tabsheet_test::readfile(from);
  for (const tabsheet_test::Record& r : tabsheet_test::records(bytes)) {
    if (r.opcode == WKS_FORMULA && r.length >= 13) bytes.replace(r.at + 9, 8, 8, '\0');
  }
  tabsheet_test::writefile(to, bytes);
}

// Every total stores what LibreOffice computes for it, within a relative
// 1e-12 (LibreOffice writes 15 digits at most; the worksheet holds the sum in
// row order, as 1-2-3 adds: the 5000 amounts of LONG sum to
// 146575.00000000003 there, 146575 in decimal).
TEST_F(Interop, TotalsStoreWhatLibreOfficeComputes) {
  if (!tabsheet_test::have("soffice")) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
  // The cells' values in full, not as their formats show them.
  std::string command = interop::soffice(dir_.path() / "profile", interop::kCsvValues, "csv");
  std::vector<std::string> tables;
  for (const std::string& t : kTables) {
    // LibreOffice (libwps) reads a number cell of more than 8 significant
    // digits rounded to 8 (VFP's -2147483647 as -2147483600) and sums what
    // it read; the stored totals of such a column are the exact sums, which
    // the readers' own comparison checks to the digits they show.
    if (t == "VFP" || t == "DBASE7" || t == "DBASE7B") continue;
    if (totals_of(t + ".WKS").empty()) continue;
    zeroed_copy(t + ".WKS", "Z" + t + ".WKS");
    command += " Z" + t + ".WKS";
    tables.push_back(t);
  }
  ASSERT_GE(tables.size(), 7u);
  ASSERT_EQ(run(command + " >/dev/null 2>&1").status, 0);
  EXPECT_EQ(totals_of("LONG.WKS").at("B5004"), 146575.00000000003);
  for (const std::string& t : tables) {
    const auto computed = csv_cells("csv/Z" + t + ".csv", false);
    for (const auto& [cell, stored] : totals_of(t + ".WKS")) {
      ASSERT_TRUE(computed.count(cell)) << t << " " << cell;
      const double value = std::strtod(computed.at(cell).c_str(), nullptr);
      EXPECT_NEAR(value, stored, 1e-12 * std::max(1.0, std::fabs(stored)))
          << t << " " << cell << " reads " << computed.at(cell);
    }
  }
}

TEST_F(Interop, Wks2csvReadsEveryWorksheet) {
  if (!tabsheet_test::have("wks2csv")) GTEST_SKIP() << "wks2csv (libwps-tools) is not installed";
  for (const std::string& t : kTables) {
    ASSERT_EQ(run(interop::wks2csv(t)).status, 0) << t;
  }
  compare("wks2csv");
}

// Without --recalc Gnumeric shows the stored values; with it, it computes
// every formula again.
TEST_F(Interop, GnumericReadsEveryWorksheet) {
  if (!tabsheet_test::have("ssconvert")) GTEST_SKIP() << "ssconvert (Gnumeric) is not installed";
  for (const std::string& t : kTables) {
    ASSERT_EQ(run(interop::gnumeric(t)).status, 0) << t;
  }
  compare("gnumeric");
}

TEST_F(Interop, GnumericRecalculatingReadsEveryWorksheet) {
  if (!tabsheet_test::have("ssconvert")) GTEST_SKIP() << "ssconvert (Gnumeric) is not installed";
  for (const std::string& t : kTables) {
    ASSERT_EQ(run(interop::gnumeric(t, true)).status, 0) << t;
  }
  compare("gnumeric-recalc");
}

// References in every direction from their formula cells: relative with
// negative and positive offsets of columns and rows, in cells and ranges,
// and absolute ones. Each reader's CSV is checked in the cells it is known
// to compute; the others are shown.
struct Ref {
  const char* cell;  // where the formula is
  std::int16_t col;
  std::int16_t row;
  const char* text;
  const char* value;  // as the sheet computes it
  bool negative;      // a relative offset below 0
};

const std::vector<Ref> kRefs = {
    {"D1", 3, 0, "A1+B1", "3", true},      {"A3", 0, 2, "A1*10", "10", true},
    {"B3", 1, 2, "C1*100", "400", true},   {"D3", 3, 2, "@SUM(A1.C1)", "7", true},
    {"C4", 2, 3, "+B3", "400", true},      {"E5", 4, 4, "@SUM(F1.F1)", "8", true},
    {"A4", 0, 3, "$A$1+$C$1", "5", false}, {"E1", 4, 0, "+F1", "8", false},
    {"A5", 0, 4, "+A6", "16", false},      {"E6", 4, 5, "@SUM($A$1.$C$1)", "7", false},
};

class References : public testing::Test {
 protected:
  void SetUp() override {
    WKSFILE wk;
    ASSERT_EQ(WKSOPEN(&wk, "", "REFS.WKS"), &wk);
    const struct {
      std::int16_t col, row;
      double value;
    } numbers[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 4}, {5, 0, 8}, {0, 5, 16}};
    for (const auto& n : numbers) ASSERT_EQ(WKSNUM(&wk, WKSF_DEFAULT, n.col, n.row, n.value), 0);
    for (const Ref& r : kRefs) ASSERT_EQ(WKSFORM(&wk, WKSF_DEFAULT, r.col, r.row, r.text), 0);
    // Labels from UTF-8, in code page 850: "?" for the euro sign 850 lacks,
    // the nearest letter for l with stroke and z with acute.
    ASSERT_EQ(WKSLABELU8(&wk, WKSF_DEFAULT, 6, 0,
                         "Gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x82\xAC",
                         nullptr),
              0);
    ASSERT_EQ(WKSLABELU8(&wk, WKSF_DEFAULT, 6, 1,
                         "\xC5\x81\xC3\xB3"
                         "d\xC5\xBA",
                         nullptr),
              0);
    ASSERT_EQ(WKSCLOSE(&wk), 0);
    fs::create_directory("csv");
  }

  // Checks the cells the reader computes; the rest are shown.
  void check(const char* reader, bool column_names, bool negatives, bool formulas) {
    const std::string csv = "csv/REFS.csv";
    const auto cells = csv_cells(csv, column_names);
    ASSERT_FALSE(cells.empty()) << csv;
    EXPECT_EQ(cells.at("A1"), "1");
    EXPECT_EQ(cells.at("F1"), "8");
    EXPECT_EQ(cells.at("A6"), "16");
    EXPECT_EQ(cells.at("G1"),
              "Gr\xC3\xBC\xC3\x9F"
              "e ?");
    EXPECT_EQ(cells.at("G2"),
              "L\xC3\xB3"
              "dz");
    for (const Ref& r : kRefs) {
      const std::string got = cells.count(r.cell) ? cells.at(r.cell) : "";
      if (formulas && (negatives || !r.negative)) {
        EXPECT_EQ(got, r.value) << r.cell << " = " << r.text;
      } else if (got != r.value) {
        std::cout << reader << ": " << r.cell << " = " << r.text << " reads " << got << "\n";
      }
    }
  }

  apptest::ScratchDir refs_;  // the current folder while the test runs
};

// Its Lotus filter computes every formula itself, whatever is stored.
TEST_F(References, LibreOfficeResolvesEveryReference) {
  if (!tabsheet_test::have("soffice")) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
  ASSERT_EQ(run(interop::libreoffice(refs_.path() / "profile", {"REFS"})).status, 0);
  check("LibreOffice", false, true, true);
  const std::string lotus = "soffice --infilter=Lotus" +
                            interop::soffice(refs_.path() / "profile", interop::kCsvValues, "csv")
                                .substr(std::string("soffice").size()) +
                            " REFS.WKS >/dev/null 2>&1";
  ASSERT_EQ(run(lotus).status, 0);
  check("LibreOffice's Lotus filter", false, true, true);
}

TEST_F(References, GnumericResolvesOnlyOffsetsOfZeroOrMore) {
  if (!tabsheet_test::have("ssconvert")) GTEST_SKIP() << "ssconvert (Gnumeric) is not installed";
  ASSERT_EQ(run(interop::gnumeric("REFS", true)).status, 0);
  check("Gnumeric", false, false, true);
}

// wks2csv computes no formula and Gnumeric without --recalc none either:
// they show the values WKSFORM stored (before it stored them, 0 and an
// empty cell).
TEST_F(References, Wks2csvShowsTheStoredValues) {
  if (!tabsheet_test::have("wks2csv")) GTEST_SKIP() << "wks2csv (libwps-tools) is not installed";
  ASSERT_EQ(run(interop::wks2csv("REFS")).status, 0);
  check("wks2csv", true, true, true);
}

TEST_F(References, GnumericShowsTheStoredValues) {
  if (!tabsheet_test::have("ssconvert")) GTEST_SKIP() << "ssconvert (Gnumeric) is not installed";
  ASSERT_EQ(run(interop::gnumeric("REFS")).status, 0);
  check("Gnumeric", false, true, true);
}

}  // namespace
