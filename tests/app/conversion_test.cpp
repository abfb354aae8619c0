// tests/app/conversion_test.cpp: the conversion of fixture tables, record by
// record against a hand-made listing; the screen log and the exit status;
// the row limit; worksheets that cannot be created or closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/convert.h"
#include "pc/machine.h"
#include "tests/app/support.h"

namespace {

using apptest::expected;
using apptest::listingof;

const std::string kBof = "0 0404";
const std::string kWindow =
    "7 0000 0200 02 00 0c00 0600 1400 0000 0200 0000 0200 0000 0000 0400 0400 4800 00";
const std::string kEof = "1";
const std::string kZero = "0000000000000000";  // the value of every formula cell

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
};

const Conversion kConversions[] = {
    {"WIDTHS",
     join({{kBof, kWindow, "8 0000 15", "15 ff 0000 0000 `^NAME` 00", "8 0100 0a",
            "15 ff 0100 0000 `^CITYNAME` 00", "8 0200 06", "15 ff 0200 0000 `^PAID` 00",
            "8 0300 02", "15 ff 0300 0000 `^A` 00", "8 0400 0c", "15 ff 0400 0000 `^WHEN` 00",
            "8 0500 07", "15 ff 0500 0000 `^QTY` 00", "8 0600 07", "15 ff 0600 0000 `^NOTES` 00",
            "8 0700 0c", "15 ff 0700 0000 `^COMMENTARY` 00"},
           rules(8),
           {"15 ff 0000 0200 `'Smith               ` 00", "15 ff 0100 0200 `'Rome ` 00",
            "15 ff 0200 0200 `'T` 00", "15 ff 0300 0200 `'F` 00",
            "16 72 0400 0200 " + kZero + " 0b00 055700 050600 050b00 36 03", "14 c2 0500 0200 d:42",
            "15 ff 0600 0200 `'  ` 00", "15 ff 0700 0200 `'  ` 00", "15 ff 0500 0300 `'====== ` 00",
            "16 c2 0500 0400 " + kZero + " 0c00 02 0080 fdbf 0080 ffbf 5001 03", kEof}}),
     "    1 records copied...", ""},
    // A first field of another type takes the window's width, 12; one after
    // the numeric column keeps that column's 14.
    {"OTHER",
     join({{kBof, kWindow, "8 0000 0c", "15 ff 0000 0000 `^CODE` 00", "8 0100 0e",
            "15 ff 0100 0000 `^PRICE` 00", "8 0200 0e", "15 ff 0200 0000 `^LONGESTNAM` 00"},
           rules(3),
           {"15 ff 0000 0200 `'  ` 00", "14 c2 0100 0200 d:1234.5", "15 ff 0200 0200 `'  ` 00",
            "15 ff 0000 0300 `'  ` 00", "14 c2 0100 0300 d:0", "15 ff 0200 0300 `'  ` 00",
            "15 ff 0100 0400 `'============= ` 00",
            "16 c2 0100 0500 " + kZero + " 0c00 02 0080 fcbf 0080 ffbf 5001 03", kEof}}),
     "    2 records copied...", ""},
    // Dates that are no eight digits stay as the labels of their text.
    {"DATES",
     join({{kBof, kWindow, "8 0000 0c", "15 ff 0000 0000 `^WHEN` 00", "8 0100 05",
            "15 ff 0100 0000 `^NOTE` 00"},
           rules(2),
           {"16 72 0000 0200 " + kZero + " 0b00 055700 050600 050b00 36 03",
            "15 ff 0100 0200 `'good` 00",
            "16 72 0000 0300 " + kZero + " 0b00 056500 050200 050300 36 03",
            "15 ff 0100 0300 `'y2k ` 00", "15 ff 0000 0400 `'  /  /  ` 00",
            "15 ff 0100 0400 `'none` 00", "15 ff 0000 0500 `'1987-6-1` 00",
            "15 ff 0100 0500 `'odd ` 00",
            "16 72 0000 0600 " + kZero + " 0b00 055700 050000 050000 36 03",
            "15 ff 0100 0600 `'odd ` 00",
            "16 72 0000 0700 " + kZero + " 0b00 055700 056300 056300 36 03",
            "15 ff 0100 0700 `'odd ` 00", "15 ff 0000 0800 `'  /  /  ` 00",
            "15 ff 0100 0800 `'odd ` 00", "15 ff 0000 0900 `'1987061 ` 00",
            "15 ff 0100 0900 `'odd ` 00", kEof}}),
     "    8 records copied...", ""},
    {"EMPTY",
     join({{kBof, kWindow, "8 0000 0c", "15 ff 0000 0000 `^TOTAL` 00", "8 0100 06",
            "15 ff 0100 0000 `^NAME` 00"},
           rules(2),
           {"15 ff 0000 0200 `'=========== ` 00",
            "16 c2 0000 0300 " + kZero + " 0c00 02 0080 febf 0080 ffbf 5001 03", kEof}}),
     "    0 records copied...", ""},
    // Texts that begin with a label prefix keep it; no numeric field, so no
    // closing rule and no totals.
    {"LABELS",
     join({{kBof, kWindow, "8 0000 09", "15 ff 0000 0000 `^TEXT` 00", "8 0100 04",
            "15 ff 0100 0000 `^OK` 00"},
           rules(2),
           {"15 ff 0000 0200 `'apos   ` 00", "15 ff 0100 0200 `'T` 00",
            "15 ff 0000 0300 `\"dq     ` 00", "15 ff 0100 0300 `'F` 00",
            "15 ff 0000 0400 `^hat    ` 00", "15 ff 0100 0400 `'?` 00",
            "15 ff 0000 0500 `\\rep    ` 00", "15 ff 0100 0500 `'T` 00",
            "15 ff 0000 0600 `|bar    ` 00", "15 ff 0100 0600 `'T` 00",
            "15 ff 0000 0700 `'plain   ` 00", "15 ff 0100 0700 `'F` 00",
            "15 ff 0000 0800 `'        ` 00", "15 ff 0100 0800 `'T` 00", kEof}}),
     "    7 records copied...", ""},
    // Numeric fields in columns A and C; record 2 is marked deleted and its
    // numbers are blank.
    {"SUMS",
     join({{kBof, kWindow, "8 0000 0b", "15 ff 0000 0000 `^AMOUNT` 00", "8 0100 07",
            "15 ff 0100 0000 `^NAME` 00", "8 0200 07", "15 ff 0200 0000 `^QTY` 00"},
           rules(3),
           {"14 c2 0000 0200 d:12.5", "15 ff 0100 0200 `'Alpha ` 00", "14 c2 0200 0200 d:3",
            "14 c2 0000 0300 d:0", "15 ff 0100 0300 `'Beta  ` 00", "14 c2 0200 0300 d:0",
            "14 c2 0000 0400 d:-4.25", "15 ff 0100 0400 `'Gamma ` 00", "14 c2 0200 0400 d:100",
            "15 ff 0000 0500 `'========== ` 00", "15 ff 0200 0500 `'====== ` 00",
            "16 c2 0000 0600 " + kZero + " 0c00 02 0080 fbbf 0080 ffbf 5001 03",
            "16 c2 0200 0600 " + kZero + " 0c00 02 0080 fbbf 0080 ffbf 5001 03", kEof}}),
     "    3 records copied...", ""},
    // Widths of 28 and 29 end the closing rule at 27 equals signs; a width of
    // 256 is refused by the column-width record.
    {"WIDE",
     join({{kBof, kWindow, "8 0000 1c", "15 ff 0000 0000 `^BIG` 00", "8 0100 1d",
            "15 ff 0100 0000 `^HUGE` 00", "15 ff 0200 0000 `^LONG` 00"},
           rules(3),
           {"14 c2 0000 0200 d:1", "14 c2 0100 0200 d:2",
            "15 ff 0200 0200 `'" + std::string(239, 'x') + "` 00",
            "15 ff 0000 0300 `'" + std::string(27, '=') + " ` 00",
            "15 ff 0100 0300 `'" + std::string(27, '=') + "` 00",
            "16 c2 0000 0400 " + kZero + " 0c00 02 0080 fdbf 0080 ffbf 5001 03",
            "16 c2 0100 0400 " + kZero + " 0c00 02 0080 fdbf 0080 ffbf 5001 03", kEof}}),
     "    1 records copied...", "*** WPARM11: width (256) out of range\n"},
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

  EXPECT_EQ(apptest::tabsheet({c.table}), 0);
  EXPECT_EQ(listingof(sheet), expected(c.records));
  const std::vector<std::string> shown = apptest::screen();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "Copying " + table + " to " + sheet);
  EXPECT_EQ(shown.back(), c.count);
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
  int lastrow;       // row index of the last record copied
  bool rule;         // closing rule written
  bool total;        // total written
  const char* note;  // the screen's line about records left out, or ""
  int status;        // 2 when records were left out
};

void PrintTo(const Rows& r, std::ostream* os) {
  *os << r.nrecs << " records";
}

using RowLimitTest = apptest::Fresh<Rows>;

// Finds the cell records of column 0 by row.
struct Cells {
  int numbers = 0;
  int lastnumber = -1;
  int rulerow = -1;
  int totalrow = -1;
};

Cells cellsof(const std::string& file) {
  Cells cells;
  for (std::size_t at = 0; at + 4 <= file.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[at + i]); };
    const int op = byte(0) | byte(1) << 8;
    const int len = byte(2) | byte(3) << 8;
    const int row = len >= 5 ? (byte(7) | byte(8) << 8) : -1;
    if (op == 14) {
      ++cells.numbers;
      cells.lastnumber = row;
    }
    if (op == 15 && row > 1 && byte(9) == '\'') cells.rulerow = row;
    if (op == 16) cells.totalrow = row;
    at += 4 + static_cast<std::size_t>(len);
  }
  return cells;
}

TEST_P(RowLimitTest, RecordsStopAtTheLastRow) {
  const Rows& r = GetParam();
  apptest::writefile("MANY.DBF", apptest::table({{"N", 'N', 1}}, r.nrecs, std::string("7")));

  EXPECT_EQ(apptest::tabsheet({"MANY"}), r.status);
  const Cells cells = cellsof(apptest::readfile("MANY.WKS"));
  EXPECT_EQ(cells.lastnumber, r.lastrow);
  EXPECT_EQ(cells.numbers, r.lastrow - 1);
  EXPECT_EQ(cells.rulerow, r.rule ? r.lastrow + 1 : -1);
  EXPECT_EQ(cells.totalrow, r.total ? r.lastrow + 2 : -1);
  const std::vector<std::string> shown = apptest::screen();
  const std::string copied = std::to_string(r.lastrow - 1) + " records copied...";
  if (*r.note == '\0') {
    EXPECT_EQ(shown.back(), std::string(5 - std::to_string(r.lastrow - 1).size(), ' ') + copied);
  } else {
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], " " + copied);
    EXPECT_EQ(shown.back(), r.note);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, RowLimitTest,
                         testing::Values(
                             // Past the 4096 rows of older sheets the totals still compile.
                             Rows{4095, 4096, true, true, "", 0},
                             // The last table whose totals have a row.
                             Rows{8188, 8189, true, true, "", 0},
                             // Every row used: no room for the closing rule.
                             Rows{8190, 8191, false, false, "", 0},
                             Rows{8192, 8191, false, false,
                                  "2 records not copied: the worksheet has no more rows", 2}),
                         [](const auto& p) { return "Records" + std::to_string(p.param.nrecs); });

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
  };
  std::filesystem::create_directory("DIR.WKS");
  std::filesystem::create_symlink("/dev/full", "FULL.WKS");
  const Case cases[] = {
      {"NODIR\\OUT.WKS", "", "NODIR\\OUT.WKS: No such file or directory\n"},
      {"DIR.WKS", "y", "DIR.WKS: Is a directory\n"},
      // /dev/full takes no byte at all, so not even the first record.
      {"FULL.WKS", "y",
       "*** WKSWREC requested 6 bytes; wrote -1 bytes: No space left on device\n"
       "*** WKSOPEN: error writing bof record\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    pc::test::reset();
    pc::test::set_keys(c.keys);
    EXPECT_EQ(apptest::tabsheet({"SUMS", c.sheet}), 1);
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

  EXPECT_EQ(status, 255);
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

// A numeric field's text is read as decimal text, as atof reads it, and as
// nothing else: no hexadecimal, no "nan" or "inf" from a damaged field.
TEST(FieldNumber, ReadsDecimalTextOnly) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"   12.50", 12.5}, {"", 0.0},         {"     ", 0.0},  {"  -3", -3.0}, {"+5", 5.0},
      {".5", 0.5},        {"5.", 5.0},       {"1e3", 1000.0}, {"1E-2", 0.01}, {"1e", 1.0},
      {"1e+", 1.0},       {"12.5abc", 12.5}, {"*****", 0.0},  {"0x10", 0.0},  {"nan", 0.0},
      {"inf", 0.0},       {"-", 0.0},        {".", 0.0},      {"- 5", 0.0},   {"\t7", 7.0},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldnumber(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(fieldnumber("1e999"), HUGE_VAL);
}

// The value is strtod's to the last bit, whether it comes from the short
// way (mantissa and an exact power of ten) or from strtod itself: random
// decimal texts of every length around the 2^53 and 10^22 edges.
TEST(FieldNumber, AgreesWithStrtodToTheBit) {
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  const auto next = [&seed](unsigned below) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<unsigned>(seed % below);
  };
  for (const char* edge : {"9007199254740992", "9007199254740993", "900719925474099.9", "1e22",
                           "1e23", "123456789012345678e-22", "0.000000000000000000001"}) {
    EXPECT_EQ(fieldnumber(edge), std::strtod(edge, nullptr)) << edge;
  }
  for (int i = 0; i < 20000; ++i) {
    std::string text = next(2) ? "-" : "";
    const unsigned whole = next(20), fraction = next(12);
    for (unsigned d = 0; d < whole; ++d) text += static_cast<char>('0' + next(10));
    if (fraction > 0) text += '.';
    for (unsigned d = 1; d < fraction; ++d) text += static_cast<char>('0' + next(10));
    if (next(4) == 0) text += "e" + std::to_string(static_cast<int>(next(60)) - 30);
    const double want = std::strtod(text.c_str(), nullptr);
    const double got = fieldnumber(text.c_str());
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << text;
  }
}

}  // namespace
