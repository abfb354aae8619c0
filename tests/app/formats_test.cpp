// tests/app/formats_test.cpp: the workbook and CSV outputs in-process: the
// suffix and --format choosing the format and the name, the CSV file's
// bytes, the workbook's bytes the same from run to run, what a cell cannot
// hold counted, and the names a workbook refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/convert.h"
#include "pc/testctl.h"
#include "tests/app/support.h"

namespace {

using apptest::names;
using apptest::readfile;
using apptest::screen;
using apptest::tabsheet;
using apptest::writefile;

class FormatTest : public tabsheet_test::MachineTest {
 protected:
  apptest::ScratchDir dir_;
};

// The first bytes of each format: a ZIP file, the header row, the BOF record.
std::string kindof(const std::string& bytes) {
  if (bytes.rfind("PK\x03\x04", 0) == 0) return "xlsx";
  if (bytes.rfind("CUSTOMER,", 0) == 0) return "csv";
  if (bytes.rfind(std::string("\0\0\2\0\4\4", 6), 0) == 0) return "wks";
  return "?";
}

struct Naming {
  std::vector<std::string> args;  // after the table's name
  const char* file;               // what is written
  const char* kind;
};

// The suffix chooses, in any case; --format decides over the name, and
// gives a name without a suffix (or no name) its suffix.
TEST_F(FormatTest, TheSuffixOrTheOptionChoosesTheFormat) {
  const std::vector<Naming> cases = {
      {{"book.xlsx"}, "BOOK.XLSX", "xlsx"},
      {{"Book.Csv"}, "BOOK.CSV", "csv"},
      {{"book.wk1"}, "BOOK.WK1", "wks"},
      {{"book"}, "BOOK.WKS", "wks"},
      {{"--format", "csv"}, "SALES.CSV", "csv"},
      {{"--format=XLSX", "book"}, "BOOK.XLSX", "xlsx"},
      {{"--format", "wks", "book.csv"}, "BOOK.CSV", "wks"},
      {{"book.xlsx", "--format", "csv"}, "BOOK.XLSX", "csv"},
  };
  for (const Naming& c : cases) {
    pc::test::reset();
    std::filesystem::copy_file(tabsheet_test::kSampleTable, "SALES.DBF");
    std::vector<std::string> args = {"sales"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(tabsheet(args), kStatusDone) << c.file;
    EXPECT_EQ(kindof(readfile(c.file)), c.kind) << c.file;
    EXPECT_EQ(names("."), (std::vector<std::string>{c.file, "SALES.DBF"})) << c.file;
    std::filesystem::remove(c.file);
    std::filesystem::remove("SALES.DBF");
  }
}

// The screen's lines are the worksheet's, and the workbook's close, which
// zips it, is said before it is made.
TEST_F(FormatTest, TheWorkbookIsWrittenAfterTheRecords) {
  std::filesystem::copy_file(tabsheet_test::kSampleTable, "SALES.DBF");
  EXPECT_EQ(tabsheet({"sales", "sales.xlsx"}), kStatusDone);
  const std::vector<std::string> rows = screen();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[rows.size() - 3], "Copying SALES.DBF to SALES.XLSX");
  EXPECT_EQ(rows[rows.size() - 2], "    6 records copied...");
  EXPECT_EQ(rows.back(), "writing SALES.XLSX");
  // Two runs give the same bytes: the workbook's time is the table's.
  const std::string first = readfile("SALES.XLSX");
  pc::test::reset();
  pc::test::set_keys("y");
  EXPECT_EQ(tabsheet({"sales", "sales.xlsx"}), kStatusDone);
  EXPECT_EQ(readfile("SALES.XLSX"), first);
}

// Every kind of cell in CSV: quotes where a field needs them, text without
// its trailing blanks, the table's digits, ISO dates, T and F, and empty
// fields for blanks and odd logicals; a date that is no day keeps its text,
// and a number that is none is the value the workbook holds.
TEST_F(FormatTest, CsvHoldsEveryField) {
  const auto pad = [](std::string t, std::size_t n) { return t.append(n - t.size(), ' '); };
  const auto record = [&](const char* name, const char* qty, const char* when, char ok) {
    return pad(name, 8) + pad(std::string(7 - std::strlen(qty), ' ') + qty, 7) + pad(when, 8) + ok;
  };
  std::string t =
      apptest::table({{"NAME", 'C', 8}, {"QTY", 'N', 7}, {"WHEN", 'D', 8}, {"OK", 'L', 1}}, 1,
                     record("a,\"b\"", "-12.50", "19870611", 'T'));
  t.insert(t.size() - 1, " " + record("plain", "1e3", "19870231", '?') + " " +
                             record("x\r\ny", "abc", "18700630", 'f') + " " +
                             record("", "", "", 'N'));
  t[4] = 4;  // the records
  writefile("T.DBF", t);
  // "abc" is a number read only in part, as in the worksheet: status 2.
  EXPECT_EQ(tabsheet({"T", "t.csv"}), kStatusIncomplete);
  EXPECT_EQ(screen().back(), "1 number read only in part");
  EXPECT_EQ(readfile("T.CSV"),
            "NAME,QTY,WHEN,OK\r\n"
            "\"a,\"\"b\"\"\",-12.50,1987-06-11,T\r\n"
            "plain,1e3,19870231,\r\n"
            "\"x\r\ny\",0,1870-06-30,F\r\n"
            ",,,F\r\n");
}

// A header that counts four billion records over a file of one: CSV, which
// has no row limit, copies the one and says the rest are missing, at once
// (the read before the headings ends where the file does), with a
// --codepage given too.
TEST_F(FormatTest, CsvOfATableCountingFarMoreRecordsThanItHoldsEndsAtOnce) {
  std::string t = apptest::table({{"NAME", 'C', 5}, {"WHEN", 'T', 8}}, 1,
                                 std::string("hello") + std::string(8, '\0'));
  t[4] = t[5] = t[6] = '\0';
  t[7] = '\xEE';  // 3 992 977 408 records
  writefile("T.DBF", t);
  const struct {
    std::vector<std::string> args;
    const char* file;
  } runs[] = {{{"T", "t.csv"}, "T.CSV"}, {{"--codepage", "1252", "T", "u.csv"}, "U.CSV"}};
  for (const auto& run : runs) {
    EXPECT_EQ(tabsheet(run.args), kStatusIncomplete);
    EXPECT_EQ(screen().back(), "3992977407 records not copied: the table's file ends before them");
    EXPECT_EQ(readfile(run.file), "NAME,WHEN\r\nhello,\r\n");
  }
}

// A memo longer than a workbook's cell is cut there and counted (status
// 2); CSV holds it whole.
TEST_F(FormatTest, AMemoPastWhatACellHoldsIsCutAndCounted) {
  constexpr std::size_t kLong = 40000;
  writefile("T.DBF", apptest::table({{"NOTE", 'M', 10}}, 1, "         1"));
  std::string dbt(512, '\0');
  const std::size_t blocks = (kLong + 2) / 512 + 2;
  dbt[0] = static_cast<char>(blocks & 0xFF);
  dbt[1] = static_cast<char>(blocks >> 8);
  dbt += std::string(kLong, 'm') + "\x1A\x1A";
  writefile("T.DBT", dbt);
  EXPECT_EQ(tabsheet({"T", "t.xlsx"}), kStatusIncomplete);
  const std::vector<std::string> rows = screen();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[rows.size() - 2], "1 text cut at the 32767 characters a cell holds");
  EXPECT_EQ(rows.back(), "writing T.XLSX");
  pc::test::reset();
  EXPECT_EQ(tabsheet({"T", "t.csv"}), kStatusDone);
  EXPECT_EQ(readfile("T.CSV"), "NOTE\r\n" + std::string(kLong, 'm') + "\r\n");
}

// A workbook is written only into a file; a format the option does not
// know stops the run before anything is opened.
TEST_F(FormatTest, RefusedWithTheirReasons) {
  std::filesystem::copy_file(tabsheet_test::kSampleTable, "SALES.DBF");
  EXPECT_EQ(tabsheet({"sales", "/dev/null", "--format", "xlsx"}), kStatusStopped);
  EXPECT_EQ(screen().back(), "/dev/null is no file: an XLSX workbook is written only into a file");
  pc::test::reset();
  EXPECT_EQ(tabsheet({"--format", "ods", "sales"}), kStatusStopped);
  EXPECT_EQ(screen().back(), "Unknown format \"ods\": --format takes wks, xlsx or csv");
  EXPECT_EQ(names("."), std::vector<std::string>{"SALES.DBF"});
}

}  // namespace
