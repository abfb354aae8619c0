// tests/interop/formats_test.cpp: the workbooks and CSV files written from
// the fixture tables, read back by python3-openpyxl and Python's csv module
// and compared with python3-dbfread's reading of each table (formats.py);
// the workbooks opened by LibreOffice and Gnumeric, which must show what
// openpyxl reads; and tables of 20 000 records, 300 fields, Cyrillic text
// and memos of 5 000 characters converted whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/interop/readers.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using tabsheet_test::quote;
using tabsheet_test::run;

struct Table {
  std::string name;
  const char* encoding;  // the table's code page, as Python names it
  int status;
};

// Every fixture table of the conversion tests, the sample, a Cyrillic
// table, a table of long memos, and one of 20 000 records made here. OTHER's
// memo file is missing and one of its types unknown.
const std::vector<Table> kTables = {
    {"WIDTHS", "cp850", 0},   {"OTHER", "cp850", 2},  {"DATES", "cp850", 0},
    {"EMPTY", "cp850", 0},    {"LABELS", "cp850", 0}, {"SUMS", "cp850", 0},
    {"WIDE", "cp850", 0},     {"SALES", "cp850", 0},  {"FLOATS", "cp850", 0},
    {"ZERODATE", "cp850", 0}, {"LONG", "cp850", 0},   {"COLS300", "cp850", 0},
    {"CENTURY", "cp850", 0},  {"FOXPRO", "cp850", 0}, {"VFP", "cp850", 0},
    {"DBASE4", "cp850", 0},   {"DBASE7", "cp850", 0}, {"DBASE7B", "cp850", 0},
    {"DBASE2", "cp850", 0},   {"CYRIL", "cp1251", 0}, {"MEMOS", "cp1251", 0},
    {"MANY", "cp850", 0},     {"LONGC", "cp850", 0},
};
constexpr std::uint32_t kManyRecords = 20000;
const fs::path kFormats = tabsheet_test::kSourceDir / "tests/interop/formats.py";
constexpr const char* kPython = "/usr/bin/python3";

bool have_python(const char* modules) {
  return run(std::string(kPython) + " -c 'import " + modules + "' 2>/dev/null").status == 0;
}

class Formats : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_python("dbfread, openpyxl")) {
      GTEST_SKIP() << "python3-dbfread and python3-openpyxl (for /usr/bin/python3) are needed";
    }
    for (const fs::path& folder : {apptest::kFixtures, tabsheet_test::kFixtureRoot / "formats"}) {
      for (const auto& e : fs::directory_iterator(folder)) {
        const fs::path ext = e.path().extension();
        if (ext == ".DBF" || ext == ".DBT" || ext == ".FPT")
          fs::copy_file(e.path(), e.path().filename());
      }
    }
    fs::copy_file(tabsheet_test::kSampleTable, "SALES.DBF");
    fs::copy_file(tabsheet_test::kFixtureRoot / "codepage/CYRIL.DBF", "CYRIL.DBF");
    tabsheet_test::writefile("MANY.DBF",
                             apptest::table({{"NAME", 'C', 12}, {"QTY", 'N', 8}, {"WHEN", 'D', 8}},
                                            kManyRecords, "many records  123.4519870611"));
  }

  void convert(const std::string& suffix) {
    for (const Table& t : kTables) {
      EXPECT_EQ(run(quote(TABSHEET_EXE) + " " + t.name + " " + t.name + suffix +
                    " </dev/null >/dev/null 2>&1")
                    .status,
                t.status)
          << t.name << suffix;
    }
  }

  void compare(const std::string& mode, const std::string& suffix) {
    for (const Table& t : kTables) {
      const tabsheet_test::Ran ran =
          run(std::string(kPython) + " " + quote(kFormats.string()) + " " + mode + " " + t.name +
              ".DBF " + t.name + suffix + " " + t.encoding + " 2>&1");
      EXPECT_EQ(ran.status, 0) << t.name << suffix << ":\n" << ran.output;
    }
  }

  apptest::ScratchDir dir_;
};

TEST_F(Formats, OpenpyxlReadsEveryCellAsDbfreadReadsTheTable) {
  convert(".XLSX");
  compare("xlsx", ".XLSX");
}

TEST_F(Formats, PythonsCsvReadsEveryRecordAsDbfreadDoes) {
  convert(".CSV");
  compare("csv", ".CSV");
}

// LibreOffice converts all workbooks in one call; Gnumeric one by one.
// Each reader's CSV must show what openpyxl reads of the workbook.
TEST_F(Formats, LibreOfficeAndGnumericOpenTheWorkbooks) {
  const bool soffice = tabsheet_test::have("soffice");
  const bool gnumeric = tabsheet_test::have("ssconvert");
  if (!soffice && !gnumeric) GTEST_SKIP() << "neither soffice nor ssconvert is installed";
  convert(".XLSX");
  fs::create_directory("lo");
  fs::create_directory("gn");
  if (soffice) {
    std::string command = interop::soffice(dir_.path() / "profile", interop::kCsvValues, "lo");
    for (const Table& t : kTables) command += " " + t.name + ".XLSX";
    ASSERT_EQ(run(command + " >/dev/null 2>&1").status, 0);
  }
  for (const Table& t : kTables) {
    if (gnumeric) {
      run("ssconvert " + t.name + ".XLSX gn/" + t.name + ".csv >/dev/null 2>&1");
    }
    for (const char* reader : {"lo", "gn"}) {
      if ((reader[0] == 'l' && !soffice) || (reader[0] == 'g' && !gnumeric)) continue;
      const tabsheet_test::Ran ran =
          run(std::string(kPython) + " " + quote(kFormats.string()) + " reader " + t.name +
              ".XLSX " + reader + "/" + t.name + ".csv " +
              (reader[0] == 'l' ? "libreoffice" : "gnumeric") + " 2>&1");
      EXPECT_EQ(ran.status, 0) << reader << " reading " << t.name << ".XLSX:\n" << ran.output;
    }
  }
}

}  // namespace
