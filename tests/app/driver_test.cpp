// tests/app/driver_test.cpp: the program's entry in-process: the usage text,
// settling and refusing the names, every early stop with its screen, and the
// keys at the overwrite question.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/testctl.h"
#include "tests/app/support.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kBanner = {"TABSHEET - version 1.0",
                                          "Free software by the TABSHEET developers."};
const std::string kTable = "SUMS.DBF";

// The banner, then the program's last words on the screen.
std::vector<std::string> banner(std::vector<std::string> then) {
  std::vector<std::string> rows = kBanner;
  rows.insert(rows.end(), then.begin(), then.end());
  return rows;
}

// The screen as one text: rows joined by line ends, a full row running on
// into the next as the text did.
std::string screentext() {
  std::string s;
  for (const std::string& row : apptest::screen()) s += row + (row.size() == 80 ? "" : "\n");
  return s;
}

bool unchanged(const fs::path& table) {
  return apptest::readfile(table) == apptest::readfile(apptest::kFixtures / kTable);
}

TEST(Usage, NoArgumentClearsTheScreenAndShowsTheUsage) {
  pc::test::reset();
  EXPECT_EQ(apptest::tabsheet({}), 1);
  const std::vector<std::string> usage = {
      "TABSHEET - version 1.0",
      "dBASE III tables into Lotus 1-2-3 release 1A worksheets.",
      "Free software by the TABSHEET developers.",
      "",
      "Copies and converts a dBASE III file to a \"123\" compatible worksheet.",
      "The original dBASE file is left unchanged, a new worksheet is created.",
      "You will be warned before overwriting an existing worksheet file.",
      "The results of the conversion are as follows:",
      "",
      " 1) Column widths are adjusted appropriately for the dBASE field widths.",
      " 2) Numeric fields are formatted to comma display with 2 decimal places.",
      " 3) Date fields are in the day-month year format, 11-Jun-87.",
      " 4) String fields are left justified in label formats.",
      " 5) Locical fields are center justified as labels.",
      " 6) All numeric fields are totaled at the bottom of the columns.",
      " 7) The dBASE field names are center justified as column headers.",
      " 8) Worksheet titles are set to the top 2 columns (field names and line).",
      " 9) The dBASE input file name suffix defaults to .DBF but will accept any.",
      "10) The worksheet suffix defaults to .WKS but will accept .WK1 or .WKR.",
      "",
      "USAGE:  TABSHEET dbasefile spreadsheetfile",
  };
  EXPECT_EQ(apptest::screen(), usage);
  // The form feed filled the whole screen in the program's colour.
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) ASSERT_EQ(pc::test::attr_at(r, c), 0x1E) << r << "," << c;
  }
}

// Settling both names from the command line, and refusing to write the
// worksheet over the table.
struct Names {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> tables = {};  // SUMS.DBF copied in under these names
  const char* link = "";  // "s" or "h": BOOK.WKS a symbolic or hard link to the table
  int status;
  std::string written = {};  // the worksheet that the run leaves behind (a path), or none
  std::string shown;         // what the screen shows at its end
};

const std::string kSame = "Input & Output file cannot be the same name!";
// Names as long as a host path: 4095 characters with the suffix fit, 4096 do not.
const std::string kLong4091(4091, 'a');
const std::string kLong4092(4092, 'b');
const std::string kLong4093(4093, 'c');

// A long name as the screen shows it: "..." and its last 957 characters.
std::string cut(const std::string& name) {
  return name.size() <= 960 ? name : "..." + name.substr(name.size() - 957);
}

const Names kNames[] = {
    {.what = "DefaultSuffixes",
     .args = {"sums"},
     .tables = {"SUMS.DBF"},
     .status = 0,
     .written = "SUMS.WKS",
     .shown = "Copying SUMS.DBF to SUMS.WKS"},
    {.what = "TableFoundInAnyCase",
     .args = {"sums"},
     .tables = {"sums.dbf"},
     .status = 0,
     .written = "SUMS.WKS",
     .shown = "Copying SUMS.DBF to SUMS.WKS"},
    // The table's suffix is replaced: what tab completion gives converts.
    {.what = "TableSuffixReplaced",
     .args = {"sums.dbf"},
     .tables = {"sums.dbf"},
     .status = 0,
     .written = "SUMS.WKS",
     .shown = "Copying SUMS.DBF to SUMS.WKS"},
    {.what = "OnlyTheLastPointIsTheSuffix",
     .args = {"sums.2024.dbf"},
     .tables = {"sums.2024.dbf"},
     .status = 0,
     .written = "SUMS.2024.WKS",
     .shown = "Copying SUMS.2024.DBF to SUMS.2024.WKS"},
    {.what = "NoEightThreeCut",
     .args = {"customers_2023"},
     .tables = {"customers_2023.dbf"},
     .status = 0,
     .written = "CUSTOMERS_2023.WKS",
     .shown = "Copying CUSTOMERS_2023.DBF to CUSTOMERS_2023.WKS"},
    {.what = "TrailingPointMeansNoSuffix",
     .args = {"sums."},
     .tables = {"sums"},
     .status = 0,
     .written = "SUMS.WKS",
     .shown = "Copying SUMS to SUMS.WKS"},
    {.what = "LeadingPointIsPartOfTheName",
     .args = {".sums"},
     .tables = {".sums.dbf"},
     .status = 0,
     .written = ".SUMS.WKS",
     .shown = "Copying .SUMS.DBF to .SUMS.WKS"},
    {.what = "WorksheetSuffixGivenIsTheSameName",
     .args = {"sums.wks"},
     .tables = {"sums.wks"},
     .status = 1,
     .shown = kSame},
    {.what = "SecondArgumentNamesTheSheet",
     .args = {"sums", "book"},
     .tables = {"SUMS.DBF"},
     .status = 0,
     .written = "BOOK.WKS",
     .shown = "Copying SUMS.DBF to BOOK.WKS"},
    {.what = "GivenSuffixStays",
     .args = {"sums", "book.wk1"},
     .tables = {"SUMS.DBF"},
     .status = 0,
     .written = "BOOK.WK1",
     .shown = "Copying SUMS.DBF to BOOK.WK1"},
    {.what = "ThreeArgumentsTakeTheFirst",
     .args = {"sums", "book", "extra"},
     .tables = {"SUMS.DBF"},
     .status = 0,
     .written = "SUMS.WKS",
     .shown = "Copying SUMS.DBF to SUMS.WKS"},
    {.what = "CaseOnlyDifferenceIsTheSameName",
     .args = {"sums", "Sums.Dbf"},
     .tables = {"SUMS.DBF"},
     .status = 1,
     .shown = kSame},
    {.what = "OpenFailureShowsTheNameAsTyped",
     .args = {"nosuch"},
     .status = 1,
     .shown = "Error opening file: Can not open file nosuch.DBF"},
    // Only the last part of a path has a suffix, and only it is upper-cased.
    {.what = "DotSlashFolder",
     .args = {"./sums"},
     .tables = {"sums.dbf"},
     .status = 0,
     .written = "SUMS.WKS",
     .shown = "Copying ./SUMS.DBF to ./SUMS.WKS"},
    {.what = "PointInTheFolderIsNoSuffix",
     .args = {"..\\data\\sums"},
     .tables = {"../data/sums.dbf"},
     .status = 0,
     .written = "../data/SUMS.WKS",
     .shown = "Copying ..\\data\\SUMS.DBF to ..\\data\\SUMS.WKS"},
    {.what = "FoldersKeepTheirCase",
     .args = {"sub/Sums"},
     .tables = {"sub/sums.dbf"},
     .status = 0,
     .written = "sub/SUMS.WKS",
     .shown = "Copying sub/SUMS.DBF to sub/SUMS.WKS"},
    {.what = "LongPathWithFolders",
     .args = {"sub/archive/2024/clients/acme/tables/Cities"},
     .tables = {"sub/archive/2024/clients/acme/tables/cities.dbf"},
     .status = 0,
     .written = "sub/archive/2024/clients/acme/tables/CITIES.WKS",
     .shown = "Copying sub/archive/2024/clients/acme/tables/CITIES.DBF to "
              "sub/archive/2024/clients/acme/tables/CITIES.WKS"},
    // "--" ends the options and is no argument; a table may be named like one.
    {.what = "TableNamedLikeAnOption",
     .args = {"--", "--help"},
     .tables = {"--help.dbf"},
     .status = 0,
     .written = "--HELP.WKS",
     .shown = "Copying --HELP.DBF to --HELP.WKS"},
    {.what = "DoubleDashIsNoArgument",
     .args = {"--", "sums", "book"},
     .tables = {"SUMS.DBF"},
     .status = 0,
     .written = "BOOK.WKS",
     .shown = "Copying SUMS.DBF to BOOK.WKS"},
    // An argument that looks like an option and is none was once taken for
    // a table's name; it is refused now, before the banner, and a table so
    // named comes after "--".
    {.what = "UnknownOptionIsRefused",
     .args = {"-x"},
     .tables = {"-x.dbf"},
     .status = 1,
     .shown = "tabsheet: unknown option -x (tabsheet --help lists the options)"},
    {.what = "UnknownLongOptionAfterAName",
     .args = {"sums", "--frobnicate"},
     .tables = {"SUMS.DBF"},
     .status = 1,
     .shown = "tabsheet: unknown option --frobnicate (tabsheet --help lists the options)"},
    {.what = "OptionLikeTableAfterDoubleDash",
     .args = {"--", "-x"},
     .tables = {"-x.dbf"},
     .status = 0,
     .written = "-X.WKS",
     .shown = "Copying -X.DBF to -X.WKS"},
    // The table is read by seeking: standard input cannot be one.
    {.what = "StandardInputAsTheTable",
     .args = {"-", "book"},
     .status = 1,
     .shown = "tabsheet: a table cannot be read from standard input (-): name its file"},
    // A folder, or a name ending in a separator, holds the worksheet under
    // its default name (the name as typed once made a hidden ".WKS" there,
    // or a worksheet named after the folder beside it).
    {.what = "FolderHoldsTheWorksheet",
     .args = {"sums", "sub"},
     .tables = {"SUMS.DBF"},
     .status = 0,
     .written = "sub/SUMS.WKS",
     .shown = "Copying SUMS.DBF to sub/SUMS.WKS"},
    {.what = "FolderWithItsSeparator",
     .args = {"sums.dbf", "sub/"},
     .tables = {"sums.dbf"},
     .status = 0,
     .written = "sub/SUMS.WKS",
     .shown = "Copying SUMS.DBF to sub/SUMS.WKS"},
    {.what = "FolderFoundInAnyCase",
     .args = {"../data/Sums", "SUB\\"},
     .tables = {"../data/sums.dbf"},
     .status = 0,
     .written = "sub/SUMS.WKS",
     .shown = "Copying ../data/SUMS.DBF to SUB\\SUMS.WKS"},
    {.what = "MissingFolderWithItsSeparator",
     .args = {"sums", "nodir/"},
     .tables = {"SUMS.DBF"},
     .status = 1,
     .shown = "Unable to open output file: nodir/SUMS.WKS"},
    {.what = "SymbolicLinkToTheTable",
     .args = {"sums", "book"},
     .tables = {"SUMS.DBF"},
     .link = "s",
     .status = 1,
     .shown = kSame},
    {.what = "HardLinkToTheTable",
     .args = {"sums", "book"},
     .tables = {"SUMS.DBF"},
     .link = "h",
     .status = 1,
     .shown = kSame},
    {.what = "OtherSpellingOfTheTable",
     .args = {"sums", ".\\sub\\..\\SUMS.DBF"},
     .tables = {"SUMS.DBF"},
     .status = 1,
     .shown = kSame},
    // A name fits as long as a host path: shown on the screen cut at its front.
    {.what = "TableNameOfMostLength",
     .args = {kLong4091, "out"},
     .status = 1,
     .shown = "Error opening file: Can not open file " + cut(kLong4091 + ".DBF")},
    {.what = "TableNameTooLong",
     .args = {kLong4092, "out"},
     .status = 1,
     .shown = "Table name too long (at most 4095 characters):\n" + cut(kLong4092 + ".DBF")},
    {.what = "SheetNameTooLong",
     .args = {"sums", kLong4092},
     .tables = {"SUMS.DBF"},
     .status = 1,
     .shown = "Worksheet name too long (at most 4095 characters):\n" + cut(kLong4092 + ".WKS")},
    // With one argument the worksheet's name is made from the table's: the
    // message names the worksheet, whose name was the one too long.
    {.what = "SheetNameFromTheTableTooLong",
     .args = {kLong4093 + ".d"},
     .status = 1,
     .shown = "Worksheet name too long (at most 4095 characters):\n" + cut(kLong4093 + ".WKS")},
};

void PrintTo(const Names& n, std::ostream* os) {
  *os << n.what;
}

using NameTest = apptest::Fresh<Names>;

TEST_P(NameTest, SettlesOrRefuses) {
  const Names& n = GetParam();
  fs::create_directories("work/sub");
  fs::create_directories("data");
  fs::current_path("work");
  for (const std::string& t : n.tables) {
    fs::create_directories(fs::path(t).parent_path().empty() ? "." : fs::path(t).parent_path());
    apptest::fixture(kTable, t);
  }
  if (*n.link == 's') fs::create_symlink(kTable, "BOOK.WKS");
  if (*n.link == 'h') fs::create_hard_link(kTable, "BOOK.WKS");

  EXPECT_EQ(apptest::tabsheet(n.args), n.status);
  EXPECT_NE(screentext().find(n.shown), std::string::npos) << screentext();
  // Nothing is written but the worksheet named, and the tables stay as they were.
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name != "sub" && !(*n.link && name == "BOOK.WKS") &&
        std::find(n.tables.begin(), n.tables.end(), name) == n.tables.end()) {
      made.push_back(name);
    }
  }
  const bool here = n.written.find('/') == std::string::npos;
  EXPECT_EQ(made, n.written.empty() || !here ? std::vector<std::string>{} : std::vector{n.written});
  if (!n.written.empty()) {
    EXPECT_TRUE(fs::is_regular_file(n.written)) << n.written;
  }
  for (const std::string& t : n.tables) EXPECT_TRUE(unchanged(t)) << t;
  if (*n.link) {
    EXPECT_TRUE(unchanged("BOOK.WKS"));
  }
  EXPECT_EQ(pc::test::heap_live(), 0);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, NameTest, testing::ValuesIn(kNames),
                         [](const auto& p) { return std::string(p.param.what); });

// A text as the screen's rows hold it: each line, a long one over 80 columns.
std::vector<std::string> rows(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    do {
      out.push_back(line.substr(0, 80));
      line.erase(0, 80);
    } while (!line.empty());
  }
  return out;
}

// Every early stop, with the screen it leaves; the line that says why is
// reported too (for standard error, where the screen is no terminal).
struct Stop {
  const char* what;
  std::vector<std::string> args;
  int heapfail = 0;  // the allocation that fails, counted from the start; 0 none
  std::vector<std::string> shown;
};

// Allocations in order: one per message (the banner's two first), then the
// table's descriptors, its record buffer and the reader's own part, then the
// field buffer.
const Stop kStops[] = {
    {.what = "MissingTable",
     .args = {"nosuch"},
     .shown = {"", "Error opening file: Can not open file nosuch.DBF"}},
    // The line once named "dBASE III", where every version is read.
    {.what = "NoDbaseTable",
     .args = {"bad"},
     .shown = {"", "Error opening file: File bad.DBF is not a dBASE or FoxPro table."}},
    // A known version whose header is damaged: the version and what is wrong.
    {.what = "DamagedTable",
     .args = {"bad3"},
     .shown = {"", "Error opening file: File bad3.DBF is a damaged dBASE III table:",
               "the field list is cut short."}},
    {.what = "DamagedDbase2",
     .args = {"bad2"},
     .shown = {"", "Error opening file: File bad2.DBF is a damaged dBASE II table:",
               "the field list is cut short."}},
    {.what = "NoMemoryForDescriptors",
     .args = {"SUMS"},
     .heapfail = 3,
     .shown = {"", "Error opening file: Not enough memory. SUMS.DBF"}},
    {.what = "NoMemoryForRecord",
     .args = {"SUMS"},
     .heapfail = 4,
     .shown = {"", "Error opening file: Not enough memory. SUMS.DBF"}},
    {.what = "NoMemoryForOwnPart",
     .args = {"SUMS"},
     .heapfail = 5,
     .shown = {"", "Error opening file: Not enough memory. SUMS.DBF"}},
    {.what = "NoMemoryForFieldBuffer",
     .args = {"SUMS"},
     .heapfail = 6,
     .shown = {"", "Error opening file: Not enough memory. filename error"}},
    {.what = "SameName", .args = {"SUMS", "sums.dbf"}, .shown = {"", kSame}},
    {.what = "AnswerNo",
     .args = {"SUMS", "old"},
     .shown = {"", "OLD.WKS exists, overwrite (Y/N)? N"}},
    {.what = "NameTooLong",
     .args = {"SUMS", std::string(4092, 'w')},
     .shown = rows("\nWorksheet name too long (at most 4095 characters):\n..." +
                   std::string(953, 'w') + ".WKS")},
};

void PrintTo(const Stop& s, std::ostream* os) {
  *os << s.what;
}

using StopTest = apptest::Fresh<Stop>;

TEST_P(StopTest, ShowsWhyAndGivesStatus1) {
  const Stop& s = GetParam();
  apptest::fixture(kTable);
  apptest::writefile("bad.DBF", std::string(40, '\x01'));
  apptest::writefile("bad3.DBF", std::string(40, '\x03'));
  apptest::writefile("bad2.DBF", std::string(40, '\x02'));
  apptest::writefile("OLD.WKS", "old worksheet");
  pc::test::set_keys("n");
  pc::test::heap_fail_at(s.heapfail);

  EXPECT_EQ(apptest::tabsheet(s.args), 1);
  EXPECT_EQ(apptest::screen(), banner(s.shown));
  EXPECT_EQ(apptest::readfile("OLD.WKS"), "old worksheet");
  EXPECT_TRUE(unchanged(kTable));
  EXPECT_EQ(pc::test::take_stderr(), "");
  EXPECT_NE(pc::test::take_reports().find(s.shown.back()), std::string::npos) << s.shown.back();
  EXPECT_EQ(pc::test::heap_live(), 0);
}

INSTANTIATE_TEST_SUITE_P(EarlyStops, StopTest, testing::ValuesIn(kStops),
                         [](const auto& p) { return std::string(p.param.what); });

// Names outside ASCII: a last part that is valid UTF-8 is upper-cased as a
// user reads it (only a to z were once), the emulated screen shows it in its
// code page 437 ("?" where that has no glyph), standard error keeps its
// bytes, and a worksheet in small letters is found and asked about. A name
// that is no UTF-8 keeps its other bytes as typed.
TEST(Names, OutsideAscii) {
  struct Case {
    const char* table;    // on disk
    const char* typed;    // the argument
    const char* written;  // the worksheet made
    const char* shown;    // its name on the screen
  };
  const Case cases[] = {
      {"ventes_été.dbf", "ventes_été", "VENTES_ÉTÉ.WKS", "VENTES_\x90T\x90.WKS"},
      {"łódź.dbf", "łódź.dbf", "ŁÓDŹ.WKS", "??D?.WKS"},
      {"отчёт.dbf", "ОТЧЁТ", "ОТЧЁТ.WKS", "?????.WKS"},
      {"caf\xe9.dbf", "caf\xe9", "CAF\xe9.WKS", "CAF\xe9.WKS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    pc::test::reset();
    apptest::ScratchDir dir;
    apptest::fixture(kTable, c.table);
    EXPECT_EQ(apptest::tabsheet({c.typed}), 0);
    EXPECT_EQ(apptest::names(), (std::vector<std::string>{c.written, c.table}));
    EXPECT_NE(screentext().find(std::string(" to ") + c.shown), std::string::npos) << screentext();
  }
  // A worksheet in small letters is the one asked about: the question shows
  // the name in code page 437, and standard error has its bytes.
  pc::test::reset();
  apptest::ScratchDir dir;
  apptest::fixture(kTable, "ventes_été.dbf");
  apptest::writefile("ventes_été.wks", "old worksheet");
  pc::test::set_keys("n");
  EXPECT_EQ(apptest::tabsheet({"ventes_été"}), 1);
  EXPECT_EQ(apptest::screen().back(), "VENTES_\x90T\x90.WKS exists, overwrite (Y/N)? N");
  EXPECT_EQ(pc::test::take_reports(), "\r\nVENTES_ÉTÉ.WKS exists, overwrite (Y/N)? N\n");
  EXPECT_EQ(apptest::readfile("ventes_été.wks"), "old worksheet");
}

// The worksheet never lands on the open table, whatever names, links and
// spellings stand between them: the identity of the file the worksheet would
// replace is compared with the table actually opened (never with its
// upper-cased name, which may reach another file), and a link to nothing is
// refused rather than followed into a new file. Y is ready at any question.
struct SameFile {
  const char* what;
  std::vector<std::string> args;
  void (*scene)();  // sales.dbf (the table), SALES.DBF (another table) are there
  const char* shown;
};

const SameFile kSameFiles[] = {
    {.what = "HardLinkBesideACaseVariant",
     .args = {"sales.dbf", "hard.wks"},
     .scene = [] { fs::create_hard_link("sales.dbf", "hard.wks"); },
     .shown = "Input & Output file cannot be the same name!"},
    {.what = "SymbolicLinkBesideACaseVariant",
     .args = {"sales.dbf", "soft.wks"},
     .scene = [] { fs::create_symlink("sales.dbf", "soft.wks"); },
     .shown = "Input & Output file cannot be the same name!"},
    {.what = "LinkToALink",
     .args = {"sales.dbf", "chain"},
     .scene =
         [] {
           fs::create_symlink("sales.dbf", "soft.wks");
           fs::create_symlink("soft.wks", "chain.wks");
         },
     .shown = "Input & Output file cannot be the same name!"},
    {.what = "AnotherSpellingOfALink",
     .args = {"sales.dbf", ".\\sub\\..\\hard.wks"},
     .scene = [] { fs::create_hard_link("sales.dbf", "hard.wks"); },
     .shown = "Input & Output file cannot be the same name!"},
    {.what = "DanglingLink",
     .args = {"sales.dbf", "book"},
     .scene = [] { fs::create_symlink("made-by-nobody.wks", "book.wks"); },
     .shown = "BOOK.WKS is a link to a missing file"},
};

void PrintTo(const SameFile& c, std::ostream* os) {
  *os << c.what;
}

using SameFileTest = apptest::Fresh<SameFile>;

TEST_P(SameFileTest, NeverWritesIntoTheTable) {
  const SameFile& c = GetParam();
  fs::create_directory("sub");
  apptest::fixture(kTable, "sales.dbf");
  apptest::fixture("DATES.DBF", "SALES.DBF");
  c.scene();
  const std::vector<std::string> before = apptest::names();
  pc::test::set_keys("yyy");

  EXPECT_EQ(apptest::tabsheet(c.args), 1);
  EXPECT_EQ(apptest::screen().back(), c.shown);
  EXPECT_TRUE(unchanged("sales.dbf"));
  EXPECT_EQ(apptest::readfile("SALES.DBF"), apptest::readfile(apptest::kFixtures / "DATES.DBF"));
  EXPECT_EQ(apptest::names(), before) << "a file was made or removed";
  EXPECT_EQ(pc::test::files_open(), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, SameFileTest, testing::ValuesIn(kSameFiles),
                         [](const auto& p) { return std::string(p.param.what); });

// A worksheet name that is a link to a worksheet elsewhere replaces that
// worksheet after the question, keeping its permission bits; the link stays.
TEST(Replacing, ALinkedWorksheetIsReplacedWhereItLies) {
  pc::test::reset();
  apptest::ScratchDir dir;
  fs::create_directory("elsewhere");
  apptest::fixture(kTable);
  apptest::writefile("elsewhere/BOOK.WKS", "previous worksheet");
  fs::permissions("elsewhere/BOOK.WKS",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("elsewhere/BOOK.WKS", "BOOK.WKS");
  pc::test::set_keys("y");

  EXPECT_EQ(apptest::tabsheet({"SUMS", "BOOK"}), 0);
  EXPECT_TRUE(fs::is_symlink("BOOK.WKS"));
  EXPECT_EQ(apptest::readfile("elsewhere/BOOK.WKS").substr(0, 6), std::string("\0\0\2\0\4\4", 6));
  EXPECT_EQ(fs::status("elsewhere/BOOK.WKS").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(apptest::names(), (std::vector<std::string>{"BOOK.WKS", "SUMS.DBF", "elsewhere"}));
}

// The overwrite question: single keys without echo until Y or N in either
// case, or a key that leaves the question and answers N (Ctrl-C, Esc, q,
// Ctrl-D, the end of input); every other key, Enter included, shows
// nothing. (Ctrl-C was once ignored like the others, which left no way out
// of the question.)
struct Keys {
  const char* what;
  const char* keys;
  int status;
  const char* answer;    // echoed after the question
  std::size_t left = 0;  // keys not read
};

const Keys kKeys[] = {
    {.what = "LowerY", .keys = "y", .status = 0, .answer = "Y"},
    {.what = "UpperY", .keys = "Y", .status = 0, .answer = "Y"},
    {.what = "LowerN", .keys = "n", .status = 1, .answer = "N"},
    {.what = "UpperN", .keys = "N", .status = 1, .answer = "N"},
    {.what = "OtherKeysThenY", .keys = "x\r y", .status = 0, .answer = "Y"},
    {.what = "OtherKeysThenN", .keys = "x\r n", .status = 1, .answer = "N"},
    {.what = "CtrlCLeaves", .keys = "x\x03y", .status = 1, .answer = "N", .left = 1},
    {.what = "EscapeLeaves", .keys = "\x1b[A", .status = 1, .answer = "N", .left = 2},
    {.what = "QLeaves", .keys = "qy", .status = 1, .answer = "N", .left = 1},
    {.what = "UpperQLeaves", .keys = "Qy", .status = 1, .answer = "N", .left = 1},
    {.what = "CtrlDLeaves", .keys = "\x04y", .status = 1, .answer = "N", .left = 1},
    {.what = "FirstAnswerCounts", .keys = "ny", .status = 1, .answer = "N", .left = 1},
    // No key can come any more: taken as N, never waited for again.
    {.what = "EndOfInput", .keys = "", .status = 1, .answer = "N"},
    {.what = "OtherKeysThenEndOfInput", .keys = "x\r", .status = 1, .answer = "N"},
};

void PrintTo(const Keys& k, std::ostream* os) {
  *os << k.what;
}

using KeysTest = apptest::Fresh<Keys>;

TEST_P(KeysTest, AnswerDecides) {
  const Keys& k = GetParam();
  apptest::fixture(kTable);
  apptest::writefile("SUMS.WKS", "old worksheet");
  pc::test::set_keys(k.keys);

  EXPECT_EQ(apptest::tabsheet({"SUMS"}), k.status);
  EXPECT_EQ(pc::test::keys_left(), k.left);
  const std::vector<std::string> shown = apptest::screen();
  const std::string question = std::string("SUMS.WKS exists, overwrite (Y/N)? ") + k.answer;
  if (k.status == 1) {
    EXPECT_EQ(shown, banner({"", question}));
    EXPECT_EQ(apptest::readfile("SUMS.WKS"), "old worksheet");
  } else {
    EXPECT_EQ(shown,
              banner({"", question, "Copying SUMS.DBF to SUMS.WKS", "    3 records copied..."}));
    EXPECT_EQ(apptest::readfile("SUMS.WKS").substr(0, 6), std::string("\0\0\2\0\4\4", 6));
  }
  EXPECT_TRUE(unchanged(kTable));
}

INSTANTIATE_TEST_SUITE_P(OverwriteQuestion, KeysTest, testing::ValuesIn(kKeys),
                         [](const auto& p) { return std::string(p.param.what); });

// A worksheet written into a FIFO whose reader takes nothing for a while:
// the write waits, and each stretch of waiting (a second; here, through the
// test controls, 50 ms) the screen is shown with the count of the records
// copied so far (the run stays single-threaded; the reader is the test's).
// The reader then gets the whole worksheet.
TEST(SlowReader, TheCountIsShownWhileAWriteWaits) {
  pc::test::reset();
  apptest::ScratchDir dir;
  apptest::fixture("LONG.DBF");
  ASSERT_EQ(apptest::tabsheet({"LONG"}), 0);
  const std::string whole = apptest::readfile("LONG.WKS");
  pc::test::reset();
  pc::test::set_waits(50, 5000);
  ASSERT_EQ(::mkfifo("pipe.wks", 0644), 0);
  std::string got;
  std::thread reader([&got] {
    const int fd = ::open("pipe.wks", O_RDONLY);
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  });
  EXPECT_EQ(apptest::tabsheet({"LONG", "pipe.wks"}), 0);
  reader.join();
  EXPECT_EQ(got, whole);
  const std::vector<std::string> waits = pc::test::take_waits();
  ASSERT_FALSE(waits.empty()) << "the screen was not shown while the write waited";
  for (const std::string& row : waits) {
    const unsigned long n = std::stoul(row.substr(0, 5));
    EXPECT_GT(n, 0u) << row;
    EXPECT_LT(n, 5000u) << row;
    EXPECT_EQ(row.substr(5, 18), " records copied...") << row;
  }
}

// A batch of conversions in one folder of many tables: each run reads the
// folder at most once, and only for a name that does not exist as typed (the
// .CPG beside the table is looked for in any case, which takes the one
// listing when the table and the worksheet need none).
// Every run of the program is a process of its own, so each starts afresh.
struct Batch {
  const char* what;
  std::vector<std::string> args;  // "%" stands for the table's number
  const char* existing = "";      // a worksheet already there, or none
  int reads;                      // folder listings per conversion
};

const Batch kBatches[] = {
    {.what = "CaseOfTheTableDiffers", .args = {"t%"}, .reads = 1},
    {.what = "ExactTableNewWorksheet", .args = {"t%.dbf"}, .reads = 1},
    {.what = "ExactTableAndWorksheet", .args = {"t%.dbf"}, .existing = "T%.WKS", .reads = 1},
    {.what = "WorksheetInAnotherFolder", .args = {"t%", "sub/out%"}, .reads = 2},
};

void PrintTo(const Batch& b, std::ostream* os) {
  *os << b.what;
}

std::string numbered(std::string text, int n) {
  const std::size_t at = text.find('%');
  return at == std::string::npos ? text : text.replace(at, 1, std::to_string(n));
}

using BatchTest = apptest::Fresh<Batch>;

TEST_P(BatchTest, ReadsEachFolderAtMostOnce) {
  const Batch& b = GetParam();
  constexpr int kTables = 40;
  fs::create_directory("sub");
  for (int n = 0; n < kTables; ++n) {
    apptest::fixture(kTable, numbered("t%.dbf", n));
    if (*b.existing) apptest::writefile(numbered(b.existing, n), "old worksheet");
  }
  for (int n = 0; n < kTables; ++n) {
    pc::test::reset();
    pc::test::set_keys("y");
    std::vector<std::string> args;
    for (const std::string& a : b.args) args.push_back(numbered(a, n));
    ASSERT_EQ(apptest::tabsheet(args), 0) << n;
    EXPECT_EQ(pc::test::folder_reads(), b.reads) << "conversion " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(OneFolder, BatchTest, testing::ValuesIn(kBatches),
                         [](const auto& p) { return std::string(p.param.what); });

}  // namespace
