// tests/interop/codepage_test.cpp: the worksheets of the code-page fixture
// tables, read back by LibreOffice (its default filter, CSV asked for in
// UTF-8), Gnumeric and wks2csv: every label as python3-dbfread decodes the
// table in its code page (codepages.py), as far as code page 850 has the
// letters.
#include <gtest/gtest.h>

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

// Each test gets a fresh fixture object, whose SetUp copies the tables in, converts each one with
// the program and makes csv/. The test body then has one reader turn the worksheets into CSV, and
// compare() passes each table, its encoding and its CSV to codepages.py, whose exit status
// decides. All of these steps walk kTables, so a new row there reaches every reader.
struct Table {
  const char* name;
  const char* encoding;  // the table's text as Python names it; "kept": bytes kept
  // Exit status the conversion must end with; the tables expecting 2 still have their worksheets
  // read and compared.
  int status;
};

const std::vector<Table> kTables = {
    {"DOS850", "cp850", 0},
    {"NOSIGN", "kept", 0},
    {"LATIN1", "latin-1", 0},
    {"ANSI", "cp1252", 0},
    {"CZ1250", "cp1250", 0},
    {"CZ852", "cp852", 0},
    {"UTF8", "utf-8", 0},
    {"UTF8CPG", "utf-8", 0},
    {"CYRIL", "cp1251", 2},
    {"EMOJI", "utf-8", 2},
    {"SJIS", "kept", 0},
    // No sign: 1252 judged from the letters, too few to judge, 866 kept;
    // UTF-8 found in the memos.
    {"W1252", "cp1252", 0},
    {"FEW1252", "kept", 0},
    {"DOS866", "kept", 0},
    {"UTF8MEMO", "utf-8", 0},
};
const fs::path kPages = tabsheet_test::kFixtureRoot / "codepage";
const fs::path kCheck = tabsheet_test::kSourceDir / "tests/interop/codepages.py";
constexpr const char* kPython = "/usr/bin/python3";

class CodePages : public testing::Test {
 protected:
  void SetUp() override {
    // Tries the import with the interpreter compare() uses; a skip here also keeps the test body
    // from running.
    if (run(std::string(kPython) + " -c 'import dbfread' 2>/dev/null").status != 0) {
      GTEST_SKIP() << "python3-dbfread (for /usr/bin/python3) is not installed";
    }
    for (const auto& e : fs::directory_iterator(kPages)) {
      if (e.path().extension() != ".py") fs::copy_file(e.path(), e.path().filename());
    }
    for (const Table& t : kTables) {
      // With stdin at /dev/null the program cannot wait for a key, and a wrong status ends the
      // test before any reader starts.
      ASSERT_EQ(run(quote(TABSHEET_EXE) + " " + t.name + " </dev/null >/dev/null 2>&1").status,
                t.status)
          << t.name;
    }
    fs::create_directory("csv");
  }

  void compare(const std::string& reader) {
    for (const Table& t : kTables) {
      // For CZ852 the script's arguments are the reader, CZ852.DBF, cp852 and csv/CZ852.csv; 2>&1
      // brings its error text into the failure message.
      const tabsheet_test::Ran ran =
          run(std::string(kPython) + " " + quote(kCheck.string()) + " " + reader + " " + t.name +
              ".DBF " + t.encoding + " csv/" + t.name + ".csv 2>&1");
      EXPECT_EQ(ran.status, 0) << reader << " reading " << t.name << ".WKS:\n" << ran.output;
    }
  }

  apptest::ScratchDir dir_;
};

TEST_F(CodePages, LibreOfficeReadsTheLetters) {
  if (!tabsheet_test::have("soffice")) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
  std::vector<std::string> names;
  for (const Table& t : kTables) names.push_back(t.name);
  // One run takes all the names, where the other two readers run once per table.
  ASSERT_EQ(run(interop::libreoffice(dir_.path() / "profile", names)).status, 0);
  compare("libreoffice");
}

TEST_F(CodePages, GnumericReadsTheLetters) {
  if (!tabsheet_test::have("ssconvert")) GTEST_SKIP() << "ssconvert (Gnumeric) is not installed";
  for (const Table& t : kTables) ASSERT_EQ(run(interop::gnumeric(t.name)).status, 0) << t.name;
  compare("gnumeric");
}

TEST_F(CodePages, Wks2csvReadsTheLetters) {
  if (!tabsheet_test::have("wks2csv")) GTEST_SKIP() << "wks2csv (libwps-tools) is not installed";
  for (const Table& t : kTables) ASSERT_EQ(run(interop::wks2csv(t.name)).status, 0) << t.name;
  compare("wks2csv");
}

}  // namespace
