// tests/e2e/program_test.cpp: the built tabsheet in a scratch folder, its
// output piped: the exit status, the screen as plain lines on standard
// output, the library's lines on standard error, and the worksheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "pc/testctl.h"
#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/tables.h"
#include "wks/wks.h"

namespace {

namespace fs = std::filesystem;
using tabsheet_test::quote;

const std::string kBanner =
    "\n"
    "TABSHEET - version 1.0\n"
    "Free software by the TABSHEET developers.\n"
    "\n";

struct Output {
  int status;
  std::string out;
  std::string err;
};

// Runs a command line with these bytes as its keys.
Output shell(const std::string& command, const std::string& keys = "") {
  apptest::writefile("keys", keys);
  const tabsheet_test::Ran ran = tabsheet_test::run(command + " <keys 2>err");
  return {ran.status, ran.output, apptest::readfile("err")};
}

// Runs the program with these arguments (after `env`, settings of the
// environment); it must end within a minute.
Output tabsheet(const std::string& args, const std::string& keys = "",
                const std::string& env = "") {
  return shell(env + "timeout 60 " + quote(TABSHEET_EXE) + " " + args, keys);
}

class Program : public testing::Test {
 protected:
  apptest::ScratchDir dir_;
};

// The worksheet the program writes on the host is the one the conversion
// writes on the emulated machine, and the screen log is plain lines.
TEST_F(Program, ConvertsTheSampleTable) {
  fs::copy_file(tabsheet_test::kSampleTable, "SALES.DBF");
  const Output o = tabsheet("sales");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kBanner + "Copying SALES.DBF to SALES.WKS\n    6 records copied...\n");
  EXPECT_EQ(o.err, "");

  fs::create_directory("inproc");
  fs::copy_file("SALES.DBF", "inproc/SALES.DBF");
  fs::current_path("inproc");
  pc::test::reset();
  ASSERT_EQ(apptest::tabsheet({"SALES"}), 0);
  fs::current_path("..");
  EXPECT_EQ(apptest::listingof("SALES.WKS"), apptest::listingof("inproc/SALES.WKS"));
  EXPECT_EQ(apptest::readfile("SALES.DBF"), apptest::readfile(tabsheet_test::kSampleTable));
}

TEST_F(Program, UsageWithoutArguments) {
  const Output o = tabsheet("");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out.substr(0, 23), "TABSHEET - version 1.0\n");
  EXPECT_NE(o.out.find("\n\nUSAGE:  TABSHEET dbasefile spreadsheetfile\n"), std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find('\f'), std::string::npos) << "plain lines carry no control characters";
  EXPECT_EQ(o.err, "USAGE:  TABSHEET dbasefile spreadsheetfile\n");
}

// The options: the usage or the version on standard output, status 0, and
// nothing else done; after "--" every argument is a name. --help once
// printed the DOS usage screen; it prints the usage of today now: the
// synopsis, every option, the formats, the exit statuses and the manual.
TEST_F(Program, HelpVersionAndTheEndOfOptions) {
  apptest::fixture("SUMS.DBF");
  apptest::fixture("SUMS.DBF", "-h.dbf");
  for (const char* option : {"--help", "-h", "sums --help"}) {
    SCOPED_TRACE(option);
    const Output o = tabsheet(option);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("Usage: tabsheet [OPTION]... [--] TABLE [WORKSHEET]\n", 0), 0u) << o.out;
    for (const char* part :
         {"\n  -h, --help ", "\n  -V, --version ", "\n  --format FORMAT ", "\n  -- ",
          "\nFormats, by the worksheet's suffix (or --format):\n", "\n  .WKS ", "\n  .XLSX ",
          "\n  .CSV ", "\nExit status:\n", "\n  255  ", "man tabsheet"}) {
      EXPECT_NE(o.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(o.out.find("dBASE III"), std::string::npos);
    for (std::size_t at = 0, end; at < o.out.size(); at = end + 1) {
      end = o.out.find('\n', at);
      EXPECT_LT(end - at, 80u) << "a line too wide for the screen";
    }
    EXPECT_EQ(o.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    const Output o = tabsheet(option);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "tabsheet " TABSHEET_VERSION_STRING
                     "\nCopyright (c) 2026 TABSHEET developers\n"
                     "Free software under the MIT licence (the file LICENSE); no warranty.\n");
    EXPECT_EQ(o.err, "");
  }
  EXPECT_EQ(apptest::names(), (std::vector<std::string>{"-h.dbf", "SUMS.DBF", "err", "keys"}));
  const Output o = tabsheet("-- -h");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kBanner + "Copying -H.DBF to -H.WKS\n    3 records copied...\n");
  EXPECT_TRUE(fs::is_regular_file("-H.WKS"));
}

// With standard output redirected, the lines that say why the run stopped
// reach standard error too; once only, where standard error is the same file.
TEST_F(Program, StopsAreOnStandardErrorOnce) {
  apptest::fixture("SUMS.DBF");
  const std::string why = "Error opening file: Can not open file nosuch.DBF\n";
  const tabsheet_test::Ran both =
      tabsheet_test::run(quote(TABSHEET_EXE) + " nosuch >log 2>&1 </dev/null");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(apptest::readfile("log"), kBanner + why);
  const tabsheet_test::Ran apart =
      tabsheet_test::run(quote(TABSHEET_EXE) + " nosuch >/dev/null 2>err </dev/null");
  EXPECT_EQ(apart.status, 1);
  EXPECT_EQ(apptest::readfile("err"), why);
  // What was left out of a worksheet written all the same (status 2).
  apptest::fixture("COLS300.DBF");
  const tabsheet_test::Ran part =
      tabsheet_test::run(quote(TABSHEET_EXE) + " cols300 >/dev/null 2>err </dev/null");
  EXPECT_EQ(part.status, 2);
  EXPECT_EQ(apptest::readfile("err"), "45 fields not copied: the worksheet has no more columns\n");
}

// A line on standard error can carry what the table holds (here a field's
// name with an escape sequence that would clear the screen). On a terminal
// that does not show the screen, its control bytes arrive as "?"; in a file
// they stay as they are.
TEST_F(Program, TableTextReachesATerminalWithoutItsControlBytes) {
  if (!tabsheet_test::have("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  const std::string name = "\x1b[2JX";
  apptest::writefile("CTRL.DBF", tabsheet_test::table({{name, 'G', 4}}, 1, "    "));
  const std::string line = "Columns left blank (binary or unknown type): ";
  const tabsheet_test::Ran file =
      tabsheet_test::run(quote(TABSHEET_EXE) + " ctrl >/dev/null 2>err </dev/null");
  EXPECT_EQ(file.status, 2);
  EXPECT_EQ(apptest::readfile("err"), line + name + "\n");
  // Standard error on the terminal of script(1), standard output elsewhere.
  const tabsheet_test::Ran tty = tabsheet_test::run(
      "script -qec " + quote(quote(TABSHEET_EXE) + " ctrl two >/dev/null </dev/null") +
      " typescript >/dev/null </dev/null");
  EXPECT_EQ(tty.status, 2);
  const std::string seen = apptest::readfile("typescript");
  EXPECT_NE(seen.find(line + "?[2JX"), std::string::npos) << seen;
  EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
}

// The overwrite question reads its keys from standard input; once the input
// has ended, the answer is N and the program stops at once.
TEST_F(Program, OverwriteQuestionFromPipedKeys) {
  struct Case {
    const char* keys;
    int status;
    const char* echo;
  };
  // Ctrl-C, Esc, q and Ctrl-D answer N, as the end of input does (Ctrl-C
  // was once ignored like x and Enter).
  const Case cases[] = {{"n", 1, "N"},      {"x\r y", 0, "Y"},   {"", 1, "N"},     {"xq", 1, "N"},
                        {"x\x03y", 1, "N"}, {"\x1b[Ay", 1, "N"}, {"\x04y", 1, "N"}};
  apptest::fixture("SUMS.DBF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    apptest::writefile("SUMS.WKS", "old worksheet");
    const Output o = tabsheet("sums", c.keys);
    EXPECT_EQ(o.status, c.status);
    const std::string question = "SUMS.WKS exists, overwrite (Y/N)? " + std::string(c.echo) + "\n";
    const std::string asked = kBanner + question;
    EXPECT_EQ(o.err, question);
    if (c.status == 1) {
      EXPECT_EQ(o.out, asked);
      EXPECT_EQ(apptest::readfile("SUMS.WKS"), "old worksheet");
    } else {
      EXPECT_EQ(o.out, asked + "Copying SUMS.DBF to SUMS.WKS\n    3 records copied...\n");
      EXPECT_EQ(apptest::readfile("SUMS.WKS").substr(0, 6), std::string("\0\0\2\0\4\4", 6));
    }
  }
  EXPECT_EQ(apptest::readfile("SUMS.DBF"), apptest::readfile(apptest::kFixtures / "SUMS.DBF"));
}

// A command line the program cannot follow is refused before anything is
// opened: an unknown option (a table so named comes after "--"), and
// standard input as the table.
TEST_F(Program, RefusedCommandLines) {
  apptest::fixture("SUMS.DBF", "-v.dbf");
  struct Case {
    const char* args;
    const char* line;
  };
  const Case cases[] = {
      {"--frobnicate", "tabsheet: unknown option --frobnicate (tabsheet --help lists the options)"},
      {"-v", "tabsheet: unknown option -v (tabsheet --help lists the options)"},
      {"- out", "tabsheet: a table cannot be read from standard input (-): name its file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Output o = tabsheet(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\n" + std::string(c.line) + "\n");
    EXPECT_EQ(o.err, std::string(c.line) + "\n");
  }
  EXPECT_EQ(apptest::names(), (std::vector<std::string>{"-v.dbf", "err", "keys"}));
  EXPECT_EQ(tabsheet("-- -v").status, 0);
  EXPECT_TRUE(fs::is_regular_file("-V.WKS"));
}

// "-" as the worksheet is standard output, as /dev/stdout is: the screen
// goes to standard error, and the worksheet is the one written to a file.
// A folder as the worksheet holds it under its default name.
TEST_F(Program, StandardOutputAndAFolderAsTheWorksheet) {
  apptest::fixture("SUMS.DBF");
  fs::create_directory("out");
  const Output folder = tabsheet("sums out");
  EXPECT_EQ(folder.status, 0);
  EXPECT_EQ(folder.out, kBanner + "Copying SUMS.DBF to out/SUMS.WKS\n    3 records copied...\n");
  const tabsheet_test::Ran piped =
      tabsheet_test::run(quote(TABSHEET_EXE) + " sums - 2>err </dev/null");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, apptest::readfile("out/SUMS.WKS"));
  EXPECT_EQ(apptest::readfile("err"),
            kBanner + "Copying SUMS.DBF to /dev/stdout\n    3 records copied...\n");
  EXPECT_EQ(apptest::names(), (std::vector<std::string>{"SUMS.DBF", "err", "keys", "out"}));
}

// A name with accents: upper-cased as read, and shown as the screen's code
// page draws it, in the characters of a UTF-8 terminal, "?" in ASCII.
TEST_F(Program, NameWithAccents) {
  apptest::fixture("SUMS.DBF", "ventes_été.dbf");
  const Output utf8 = tabsheet("ventes_été", "", "LC_ALL=C.UTF-8 ");
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.out,
            kBanner + "Copying VENTES_ÉTÉ.DBF to VENTES_ÉTÉ.WKS\n    3 records copied...\n");
  const Output ascii = tabsheet("ventes_été", "y", "LC_ALL=C ");
  EXPECT_EQ(ascii.status, 0);
  EXPECT_EQ(ascii.err, "VENTES_ÉTÉ.WKS exists, overwrite (Y/N)? Y\n");
  EXPECT_NE(ascii.out.find("\nCopying VENTES_?T?.DBF to VENTES_?T?.WKS\n"), std::string::npos)
      << ascii.out;
  EXPECT_EQ(apptest::names(),
            (std::vector<std::string>{"VENTES_ÉTÉ.WKS", "err", "keys", "ventes_été.dbf"}));
}

// Early stops and failures: the screen's words on standard output, the
// library's on standard error with the lines that say why the run stopped,
// and the status.
TEST_F(Program, FailuresAndTheirStatus) {
  struct Case {
    const char* args;
    int status;
    const char* out;  // after the banner
    const char* err;
  };
  const Case cases[] = {
      {"nosuch", 1, "Error opening file: Can not open file nosuch.DBF\n",
       "Error opening file: Can not open file nosuch.DBF\n"},
      {"sums sums.dbf", 1, "Input & Output file cannot be the same name!\n",
       "Input & Output file cannot be the same name!\n"},
      {"sums 'nodir\\out'", 1, "Unable to open output file: nodir\\OUT.WKS\n",
       "*** WKSOPEN: nodir\\OUT.WKS: No such file or directory\nUnable to open output file: "
       "nodir\\OUT.WKS\n"},
  };
  apptest::fixture("SUMS.DBF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Output o = tabsheet(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, kBanner + c.out);
    EXPECT_EQ(o.err, c.err);
  }
  EXPECT_EQ(apptest::readfile("SUMS.DBF"), apptest::readfile(apptest::kFixtures / "SUMS.DBF"));
}

// A worksheet that cannot be written whole (the file-size limit falls just
// before its end record): status 255, the reason on the screen, and no worksheet left behind
// (SIGXFSZ ignored, so the write fails instead of ending the program).
TEST_F(Program, FailedEndExitsWith255AndLeavesNothing) {
  if (!tabsheet_test::have("prlimit")) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  apptest::fixture("SUMS.DBF");
  ASSERT_EQ(tabsheet("sums whole").status, 0);
  const std::string whole = apptest::readfile("WHOLE.WKS");
  const Output o = shell("trap '' XFSZ; exec prlimit --fsize=" + std::to_string(whole.size() - 4) +
                         " " + quote(TABSHEET_EXE) + " sums cut");
  EXPECT_EQ(o.status, kStatusFailed);
  EXPECT_EQ(o.out, kBanner +
                       "Copying SUMS.DBF to CUT.WKS\n    3 records copied...\n"
                       "CUT.WKS not written: File too large\n");
  EXPECT_LE(std::count(o.err.begin(), o.err.end(), '\n'), 3) << o.err;
  EXPECT_EQ(o.err.rfind("*** WKS", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("\nCUT.WKS not written: File too large\n"), std::string::npos) << o.err;
  for (const std::string& name : apptest::names()) {
    EXPECT_TRUE(name != "CUT.WKS" && name.front() != '.') << name << " was left behind";
  }
}

}  // namespace
