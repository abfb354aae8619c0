// tests/interop/interop_test.cpp: the worksheets of the fixture tables and of
// the sample table, read back by real spreadsheet programs: LibreOffice
// (headless, to CSV) and Gnumeric (ssconvert --recalc, to CSV). compare.py
// checks labels, numbers, dates and totals against python3-dbfread's reading
// of each table, and knows each reader's known misreadings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/e2e/host.h"

namespace {

namespace fs = std::filesystem;
using hosttest::quote;
using hosttest::run;

const std::vector<std::string> kTables = {"WIDTHS", "OTHER",    "DATES", "EMPTY",
                                          "LABELS", "SUMS",     "WIDE",  "SALES",
                                          "FLOATS", "ZERODATE", "LONG",  "COLS300"};
// The table wider than the worksheet converts its first 255 fields: written,
// but not all of the table fits.
const std::string kIncomplete = "COLS300";
const fs::path kCompare = fs::path(TABSHEET_SOURCE_DIR) / "tests/interop/compare.py";
constexpr const char* kPython = "/usr/bin/python3";

class Interop : public testing::Test {
 protected:
  void SetUp() override {
    if (run(std::string(kPython) + " -c 'import dbfread' 2>/dev/null").status != 0) {
      GTEST_SKIP() << "python3-dbfread (for /usr/bin/python3) is not installed";
    }
    for (const auto& e : fs::directory_iterator(apptest::kFixtures)) {
      if (e.path().extension() == ".DBF" || e.path().extension() == ".DBT") {
        fs::copy_file(e.path(), e.path().filename());
      }
    }
    fs::copy_file(fs::path(TABSHEET_SOURCE_DIR) / "examples/SALES.DBF", "SALES.DBF");
    for (const std::string& t : kTables) {
      ASSERT_EQ(run(quote(TABSHEET_EXE) + " " + t + " </dev/null >/dev/null 2>&1").status,
                t == kIncomplete ? 2 : 0)
          << t;
    }
    fs::create_directory("csv");
  }

  // Compares every table with its worksheet as the reader wrote it to csv/.
  void compare(const std::string& reader) {
    for (const std::string& t : kTables) {
      const hosttest::Ran ran = run(std::string(kPython) + " " + quote(kCompare.string()) + " " +
                                    reader + " " + t + ".DBF csv/" + t + ".csv 2>&1");
      EXPECT_EQ(ran.status, 0) << reader << " reading " << t << ".WKS:\n" << ran.output;
    }
  }

  apptest::ScratchDir dir_;
};

TEST_F(Interop, LibreOfficeReadsEveryWorksheet) {
  if (!hosttest::have("soffice")) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
  // One call for all worksheets: LibreOffice is slow to start. A profile of
  // its own keeps it from meeting another instance.
  std::string command = "soffice -env:UserInstallation=file://" +
                        (dir_.path() / "profile").string() +
                        " --headless --convert-to csv --outdir csv";
  for (const std::string& t : kTables) command += " " + t + ".WKS";
  ASSERT_EQ(run(command + " >/dev/null 2>&1").status, 0);
  compare("libreoffice");
}

TEST_F(Interop, GnumericReadsEveryWorksheet) {
  if (!hosttest::have("ssconvert")) GTEST_SKIP() << "ssconvert (Gnumeric) is not installed";
  for (const std::string& t : kTables) {
    ASSERT_EQ(run("ssconvert --recalc " + t + ".WKS csv/" + t + ".csv >/dev/null 2>&1").status, 0)
        << t;
  }
  compare("gnumeric");
}

}  // namespace
