// wksdump, run as a program: the listing of a worksheet that the library
// writes here (every record kind), damaged worksheets, formula compiling from
// the command line, and its usage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/testctl.h"
#include "tests/support/bytes.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "wks/wks.h"

namespace {

namespace fs = std::filesystem;

// Tests compare this text exactly, so a change in the wording or the line end of wksdump's usage
// has to be made here too. Asked for with --help or -h it is expected on standard output with
// status 0; after a bad command line, on standard error with status 2.
constexpr char kUsage[] = "usage: wksdump [--values] FILE | wksdump --compile TEXT [--cell B7]\n";

using tabsheet_test::writefile;

// What one run of a program left behind: its exit status and the two output streams kept apart, so
// that a test can require one of them to be empty.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Each test gets a temporary folder of its own, writes its worksheets there and runs the built
// program on them as a child process. Nothing is checked through wksdump's own functions, only
// through its status and its two streams.
class Wksdump : public tabsheet_test::MachineTest {
 protected:
  // Runs program with args in the folder cwd, with nothing on its input,
  // in the locale C unless another is given.
  static Outcome spawn(const char* program, const std::vector<std::string>& args,
                       const fs::path& cwd, const char* locale = "C") {
    tabsheet_test::Spawn run;
    run.env = {{"LC_ALL", locale}};
    run.argv = {program};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.input_path = "/dev/null";
    run.cwd = cwd;
    const tabsheet_test::Finished f = tabsheet_test::spawn(run);
    // A failed start is reported here by the program's name, but does not end the test: the
    // Outcome is still returned and the caller's own checks run on it.
    EXPECT_NE(f.wstatus, -1) << program;
    return {f.status(), f.out, f.err};
  }
  // Tests mostly pass full paths although the child already runs in dir_, because the messages
  // repeat the name as it was given and are compared with it.
  Outcome wksdump(const std::vector<std::string>& args, const char* locale = "C") {
    return spawn(WKSDUMP_PATH, args, dir_, locale);
  }
  // wksdump with these bytes on its standard input, through a pipe.
  Outcome piped(const std::string& name, const std::string& bytes) {
    // This does not go through spawn, which ties the input to /dev/null; here the child has to
    // receive the bytes themselves.
    tabsheet_test::Spawn run;
    run.env = {{"LC_ALL", "C"}};
    run.argv = {WKSDUMP_PATH, name};
    run.input = bytes;
    run.cwd = dir_;
    const tabsheet_test::Finished f = tabsheet_test::spawn(run);
    return {f.status(), f.out, f.err};
  }

  // A record written as it stands, through the handle's buffer.
  static void record(WKSFILE* wk, std::uint16_t opcode, const std::vector<std::uint8_t>& body) {
    // The fields are set directly, past the cell writers, so a body may contradict itself (a code
    // length of 40 with 3 bytes of code) while the record's own length stays right. The body must
    // fit in wk->body, as nothing here checks it. The ASSERT leaves only this helper, so the
    // calling test goes on after a failed write.
    wk->opcode = opcode;
    wk->length = static_cast<std::uint16_t>(body.size());
    // An empty vector may give a null data(), which memcpy must not be handed even for zero bytes;
    // the record of opcode 25 below takes this path.
    if (!body.empty()) std::memcpy(wk->body, body.data(), body.size());
    ASSERT_EQ(WKSWREC(wk), 0);
  }

  // tmp_ has to stay declared before dir_: members are initialised in the order of declaration,
  // and dir_ takes its path from tmp_.
  tabsheet_test::TempDir tmp_{"wksdump-test"};
  fs::path dir_ = tmp_.path();
};

// One record of every kind the listing names, some others, and cells whose
// contents are damaged or unusual; the whole listing is compared.
TEST_F(Wksdump, ListsEveryRecordKind) {
  const std::string file = (dir_ / "ALL.WKS").string();
  WKSFILE storage;
  WKSFILE* wk = WKSOPEN(&storage, "", file.c_str());
  ASSERT_NE(wk, nullptr);
  // Seen again in the expected WINDOW1 line: 12 is the column width, 0x02 the default format
  // (unprotected, fixed 2 decimals), and the pairs 0, 2 give the cursor A3 and the titles of 0
  // columns and 2 rows.
  EXPECT_EQ(WKSWIN1(wk, 12, 0x02, 0, 2, 0, 2), 0);
  EXPECT_EQ(WPARM11(wk, 1, 11), 0);
  EXPECT_EQ(WKSLABEL(wk, 0x20, 0, 0, "^NAME"), 0);
  // The text is a backslash, a quoted q and a tab. The listing has to escape the backslash and the
  // quotes and show the tab as \x09. The length 11 is 5 bytes of format and cell, 5 of text and
  // the closing NUL.
  EXPECT_EQ(WKSLABEL(wk, 0xF5, 1, 0, "\\\"q\"\t"), 0);
  // A single character is stored as a label with an apostrophe before it, so the listing shows 'Y
  // and a length of 8: 5 + 2 + 1.
  EXPECT_EQ(WKSCHAR(wk, 0x01, 2, 0, 'Y'), 0);
  EXPECT_EQ(WKSINT(wk, 0x9F, 0, 1, -1), 0);
  EXPECT_EQ(WKSNUM(wk, 0xC2, 1, 1, 12.5), 0);
  // 0x53 has the protection bit clear, 5 as its format kind and 3 in the low four bits. That kind
  // has no name, so the listing is to give the numbers, 5/3.
  EXPECT_EQ(WKSNUM(wk, 0x53, 255, 4096, 0.1), 0);
  EXPECT_EQ(WKSFORM(wk, 0x72, 0, 2, "@DATE(87,6,11)"), 0);
  // The stored value is worked out from the cells written so far: B2 holds 12.5, so the sum is
  // 12.5. In the next formula B3 and C4 were never written and count as 0, which leaves -1.5.
  // Moving these lines above the numbers would change the expected listing.
  EXPECT_EQ(WKSFORM(wk, 0xC2, 1, 6, "@SUM(B2.B6)"), 0);
  EXPECT_EQ(WKSFORM(wk, 0xF0, 3, 20, "+B3*$C$4-1.5"), 0);
  // The doubled quotes stand for one quote inside the string. The functions are listed under other
  // names than those typed, @CALL as @APP and @TODAY as @NOW, since the listing rebuilds its text
  // from the code.
  EXPECT_EQ(WKSFORM(wk, 0x20, 0, 9, "@CALL(\"say \"\"hi\"\"\")&@TODAY"), 0);
  // NAME and NNAME: the name, NUL-padded to 16 bytes, and the corners.
  record(wk, WKS_NAME, {'S', 'A', 'L', 'E', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                        0,   0,   0,   0,   0,   0, 4, 0});
  // The corners are pairs of column and row counted from 0, low byte first: 1, 6 and 1, 6 give
  // B7.B7. The two bytes after them make the body 26 long instead of 24 and must be reported, not
  // dropped.
  record(wk, WKS_NNAME, {'T', 'O', 'T', 0, 0, 0, 0, 0, 0,    0,   0, 0, 0, 0, 0, 0,  //
                         1,   0,   6,   0, 1, 0, 6, 0, 0xAA, 0xBB});
  // A formula whose code is the end byte 03 alone. The eight value bytes ending in F0 3F are the
  // double 1, which is listed although there is no text to show.
  record(wk, WKS_FORMULA, {0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 0, 0x03});
  // Opcodes without a name are listed by number, with the body in hexadecimal, or with nothing
  // after the length when the body is empty.
  record(wk, 24, {0x01, 0x02, 0x03});
  record(wk, 25, {});
  // A formula whose code lacks an operand, and one whose code length runs
  // past its record.
  record(wk, WKS_FORMULA, {0xFF, 0, 0,    11,   0,    0,    0,   0, 0, 0, 0, 0, 0,  //
                           5,    0, 0x05, 0x01, 0x00, 0x09, 0x03});
  record(wk, WKS_FORMULA,
         {0xFF, 1, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
          40, 0, 0x05, 0x01, 0x00});
  // A label without its closing NUL, and an integer cut short.
  record(wk, WKS_LABEL, {0xFF, 2, 0, 11, 0, '\'', 'a', 'b'});
  record(wk, WKS_INTEGER, {0xFF, 0, 0});
  ASSERT_EQ(WKSCLOSE(wk), 0);

  // The status is 0 in spite of the damaged cells above: their records are framed correctly, so
  // the reader can step over each one. Only damage to the framing, tested further down, makes the
  // run fail.
  const Outcome run = wksdump({file});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(
      run.out,
      "00000000  BOF         2  release 1A (0404)\n"
      "00000006  WINDOW1    31  cursor A3  default unprotected, fixed 2 decimals  column width "
      "12  screen 6 columns 20 rows  window from A3  titles 0 columns 2 rows from A1  borders 4 "
      "columns 4 rows  window width 72\n"
      "00000029  COLW1       3  column B  width 11\n"
      "00000030  LABEL      11  A1  protected, default  label \"^NAME\"\n"
      "0000003F  LABEL      11  B1  protected, text  label \"\\\\\\\"q\\\"\\x09\"\n"
      "0000004E  LABEL       8  C1  unprotected, fixed 1 decimal  label \"'Y\"\n"
      "0000005A  INTEGER     7  A2  protected, scientific 15 decimals  integer -1\n"
      "00000065  NUMBER     13  B2  protected, comma 2 decimals  number 12.5\n"
      "00000076  NUMBER     13  IV4097  unprotected, unknown format 5/3  number 0.1\n"
      "00000087  FORMULA    26  A3  unprotected, date D-M-Y  value 31939  formula @DATE(87,6,11)  "
      "decoded len=11: int<87> int<6> int<11> @DATE EOF\n"
      "000000A5  FORMULA    27  B7  protected, comma 2 decimals  value 12.5  formula @SUM(B2.B6)  "
      "decoded len=12: range<-32768,-16389..-32768,-16385> @SUM/0x01 EOF\n"
      "000000C4  FORMULA    38  D21  protected, +/-  value -1.5  formula +B3*$C$4-1.5  decoded "
      "len=23: cell<-16386/0xBFFE,-16402/0xBFEE> uplus cell<2/0x0002,3/0x0003> star "
      "real<000000000000F83F> minus EOF\n"
      "000000EE  FORMULA    29  A10  protected, default  value -inf (ERR)  formula "
      "@APP(\"say \"\"hi\"\"\")&@NOW  decoded len=14: string<say \"hi\"> @APP @NOW concat EOF\n"
      "0000010F  NAME       24  name \"SALES\"  range A1.A5\n"
      "0000012B  NNAME      26  name \"TOT\"  range B7.B7  and 2 bytes more\n"
      "00000149  FORMULA    16  C1  protected, default  value 1  formula [empty]  decoded len=1: "
      "EOF\n"
      "0000015D  24          3  body 01 02 03\n"
      "00000164  25          0\n"
      "00000168  FORMULA    20  A12  protected, default  value 0  formula ?\?+1 [not exact: No "
      "formula text compiles to this code]  decoded len=5: int<1> plus EOF\n"
      "00000180  FORMULA    18  B12  protected, default  value 0  code length 40, record holds 3 "
      " formula 1 [not exact: Encoded formula runs past the bytes given]  "
      "decoded len=40: int<1> ?\?(truncated) EOF\n"
      "00000196  LABEL       8  C12  protected, default  label \"'ab\"  (no closing NUL)\n"
      "000001A2  INTEGER     3  short body: 3 bytes FF 00 00\n"
      "000001A9  EOF         0\n");
}

// A damaged worksheet: the records before the damage are listed, the
// library's own line says what is wrong, and wksdump ends with status 1.
struct Damage {
  // Names the case in the failure messages.
  const char* what;
  std::string bytes;
  int lines;         // records listed before the damage
  const char* says;  // what the library's line says after the file's name ("" for no line)
};

TEST_F(Wksdump, StopsAtDamageWithTheLibrarysMessage) {
  const std::string& bof = tabsheet_test::kBofRecord;
  // The lengths given to the string constructors are needed: without them each text would end at
  // its first NUL, here after one byte. This is a label record of 4 + 8 bytes for A1, and the next
  // a number record of 4 + 13 bytes holding 1.5 in A2.
  const std::string label("\x0F\x00\x08\x00\xFF\x00\x00\x00\x00\x27\x41\x00", 12);
  const std::string number("\x0E\x00\x0D\x00\xC2\x00\x00\x01\x00\0\0\0\0\0\0\xF8\x3F", 17);
  const std::string& eof = tabsheet_test::kEofRecord;
  // The counts in the messages follow from the cuts. Ten bytes of the number record are its 4-byte
  // header and 6 of the 13 body bytes. An end record in first place is framed correctly, so the
  // library prints no line, yet wksdump must still fail.
  const std::vector<Damage> cases = {
      {"cut inside a body", bof + label + number.substr(0, 10), 2,
       " ends inside a record (body request 13 bytes; read 6 bytes)\n"},
      {"no end record", bof + label + number, 3, " ends before its EOF record\n"},
      {"cut inside the end record's header", bof + label + eof.substr(0, 2), 2,
       " ends inside a record (header requested 4 bytes; read 2 bytes)\n"},
      {"a body beyond the record's room", bof + std::string("\x0F\x00\xFF\xFF", 4) + label + eof, 1,
       " is damaged: record length 65535 exceeds 2073 bytes\n"},
      {"an end record first", eof, 0, ""},
  };
  for (const Damage& c : cases) {
    const fs::path file = dir_ / "BAD.WKS";
    writefile(file, c.bytes);
    const Outcome run = wksdump({file.string()});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.lines) << c.what;
    // An empty expectation is found at position 0 of any text, so the case without a library line
    // passes the next check whatever was printed; the check for wksdump's own line still applies
    // to it.
    const std::string says = *c.says != '\0' ? "*** WKSNEXTR: " + file.string() + c.says : "";
    EXPECT_EQ(run.err.rfind(says, 0), 0u) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("wksdump: " + file.string() + ": "), std::string::npos) << c.what;
    // Through a pipe the same damage is found where it is, by the bytes read.
    const Outcome pipe = piped("-", c.bytes);
    EXPECT_EQ(pipe.status, 1) << c.what;
    EXPECT_EQ(pipe.out, run.out) << c.what;
    EXPECT_EQ(pipe.err.rfind("*** WKSNEXTR: ", 0) == 0 || *c.says == '\0', true) << pipe.err;
    // Only the part after the name is compared, since the library's line cannot carry the path of
    // BAD.WKS when the bytes come through a pipe.
    EXPECT_NE(pipe.err.find(c.says), std::string::npos) << c.what << ": " << pipe.err;
  }
  const Outcome missing = wksdump({(dir_ / "NONE.WKS").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(
      missing.err.rfind(
          "*** WKSOPEN: " + (dir_ / "NONE.WKS").string() + ": No such file or directory\n", 0),
      0u)
      << missing.err;
}

// Every worksheet the program writes from the conversion fixtures, and every
// worksheet among the test fixtures, lists to its end with every formula
// rebuilt.
TEST_F(Wksdump, ListsTheWorksheetsOfTheProgramAndTheFixtures) {
  std::vector<fs::path> sheets;
#ifdef TABSHEET_PATH
  for (const auto& e : fs::directory_iterator(tabsheet_test::kConversionFixtures)) {
    if (e.path().extension() != ".DBF") continue;
    // The table is copied so that the program can run inside dir_ with bare file names and leave
    // its worksheet there, not among the fixtures.
    fs::copy_file(e.path(), dir_ / e.path().filename(), fs::copy_options::overwrite_existing);
    const std::string sheet = e.path().stem().string() + ".WKS";
    const Outcome made = spawn(TABSHEET_PATH, {e.path().filename().string(), sheet}, dir_);
    // 2: written, but not all of the table fits (the table of 300 fields).
    EXPECT_TRUE(made.status == 0 || made.status == 2) << e.path() << made.err;
    sheets.push_back(dir_ / sheet);
  }
#endif
  for (const auto& e : fs::recursive_directory_iterator(tabsheet_test::kSourceDir / "tests")) {
    const std::string ext = e.path().extension().string();
    if (ext == ".WKS" || ext == ".wks") sheets.push_back(e.path());
  }
  // With no worksheets the loop below would check nothing and still pass, so the test is marked as
  // skipped.
  if (sheets.empty()) GTEST_SKIP() << "no worksheet to list: the program tabsheet is not built";
  for (const fs::path& sheet : sheets) {
    const Outcome run = wksdump({sheet.string()});
    EXPECT_EQ(run.status, 0) << sheet;
    EXPECT_EQ(run.err, "") << sheet;
    // The listing adds this mark to a formula whose rebuilt text does not compile to the stored
    // code again, so its absence shows that every formula went there and back.
    EXPECT_EQ(run.out.find("[not exact"), std::string::npos) << sheet << run.out;
    EXPECT_NE(run.out.rfind("  EOF         0\n"), std::string::npos) << sheet;
  }
}

// A pipe is read as a file is, named "-" or /dev/stdin: the end record is
// known by the bytes read, never by seeking (which a pipe refuses). The
// program's own worksheet, piped as its README shows, lists whole.
TEST_F(Wksdump, ReadsAPipe) {
  const std::string file = (dir_ / "PIPE.WKS").string();
  WKSFILE storage;
  WKSFILE* wk = WKSOPEN(&storage, "", file.c_str());
  ASSERT_NE(wk, nullptr);
  EXPECT_EQ(WKSLABEL(wk, 0x20, 0, 0, "^NAME"), 0);
  EXPECT_EQ(WKSFORM(wk, 0xC2, 1, 6, "@SUM(B2.B6)"), 0);
  ASSERT_EQ(WKSCLOSE(wk), 0);
  const std::string bytes = tabsheet_test::readfile(file);
  const Outcome listed = wksdump({file});
  // The listing of the file is the yardstick for the piped runs, so there is no point in going on
  // if it failed.
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* name : {"-", "/dev/stdin"}) {
    const Outcome run = piped(name, bytes);
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.out, listed.out) << name;
    EXPECT_EQ(run.err, "") << name;
  }
  const Outcome none = piped("-", "");
  EXPECT_EQ(none.status, 1);
  // The newline at the front of the pattern requires another line before wksdump's own on standard
  // error.
  EXPECT_NE(none.err.find("\nwksdump: standard input: no worksheet record could be read\n"),
            std::string::npos)
      << none.err;
#ifdef TABSHEET_PATH
  fs::copy_file(tabsheet_test::kSampleTable, dir_ / "SALES.DBF");
  for (const char* command :
       {" sales /dev/stdout 2>/dev/null </dev/null | ", " sales - 2>/dev/null </dev/null | "}) {
    // In a pipeline $? is the status of the last command, so the echoed status is wksdump's. The
    // standard error of tabsheet is thrown away to keep its messages out of the output; that of
    // wksdump is kept.
    const tabsheet_test::Ran ran = tabsheet_test::run(
        "cd " + tabsheet_test::quote(dir_.string()) + " && " + tabsheet_test::quote(TABSHEET_PATH) +
        command + tabsheet_test::quote(WKSDUMP_PATH) + " /dev/stdin 2>&1; echo \"[status $?]\"");
    // The end record's line must stand directly before the status, so an error message printed
    // after the listing would fail the test.
    EXPECT_NE(ran.output.find("  EOF         0\n[status 0]\n"), std::string::npos) << ran.output;
  }
#endif
}

// One command line and exactly what it must give; both streams are compared whole, so an empty
// string means that nothing may be printed there.
struct Command {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// --values adds each formula's computed value after the stored one, from
// the whole worksheet (forward references too), a file or a pipe; a
// damaged worksheet still lists what was read, then says where it stopped.
TEST_F(Wksdump, ValuesShowWhatEachFormulaComputes) {
  const std::string file = (dir_ / "VALUES.WKS").string();
  WKSFILE storage;
  WKSFILE* wk = WKSOPEN(&storage, "", file.c_str());
  ASSERT_NE(wk, nullptr);
  EXPECT_EQ(WKSNUM(wk, 0x20, 0, 0, 2), 0);
  // D1 is written only after this formula, so the result 2 * 3 = 6 can come out only if the values
  // are computed once the whole sheet has been read. The 0 passed here is stored as it is, which
  // tells the stored value from the computed one.
  EXPECT_EQ(WKSFORMV(wk, 0x20, 1, 0, "+A1*D1", 0), 0);
  EXPECT_EQ(WKSFORMV(wk, 0x20, 2, 0, "+A1/0", 0), 0);
  EXPECT_EQ(WKSNUM(wk, 0x20, 3, 0, 3), 0);
  ASSERT_EQ(WKSCLOSE(wk), 0);
  const Outcome run = wksdump({"--values", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("B1  protected, default  value 0  computed 6  formula +A1*D1"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("C1  protected, default  value 0  computed -inf (ERR)  formula +A1/0"),
            std::string::npos)
      << run.out;
  const std::string bytes = tabsheet_test::readfile(file);
  tabsheet_test::Spawn pipe;
  pipe.env = {{"LC_ALL", "C"}};
  pipe.argv = {WKSDUMP_PATH, "--values", "-"};
  pipe.input = bytes;
  pipe.cwd = dir_;
  const tabsheet_test::Finished f = tabsheet_test::spawn(pipe);
  EXPECT_EQ(f.status(), 0);
  EXPECT_EQ(f.out, run.out);
  const Outcome plain = wksdump({file});
  EXPECT_EQ(plain.out.find("computed"), std::string::npos);

  // The last 10 bytes are the end record of 4 and the last 6 of D1's number. D1 is therefore lost,
  // and B1 now computes 2 * 0 = 0 where it gave 6 before.
  tabsheet_test::writefile(dir_ / "CUT.WKS", bytes.substr(0, bytes.size() - 10));
  const Outcome cut = wksdump({"--values", (dir_ / "CUT.WKS").string()});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.out.find("B1  protected, default  value 0  computed 0  formula +A1*D1"),
            std::string::npos)
      << cut.out;
  EXPECT_NE(cut.err.find("damaged at offset"), std::string::npos) << cut.err;
}

TEST_F(Wksdump, CompilesFormulaTextOrSaysWhyNot) {
  // The hexadecimal line starts with the code's length, low byte first: 0B 00 announces the 11
  // bytes after it. References are relative to --cell: seen from A17, A2 is 15 rows up and stored
  // as F1 BF, that is 0x8000 plus -15 in 14 bits. Seen from itself, IV8192 has offset 0, so only
  // the 0x8000 mark remains. The third case also gives the options in the other order.
  const std::vector<Command> cases = {
      {{"--compile", "@DATE(87,6,11)"},
       0,
       "0B 00 05 57 00 05 06 00 05 0B 00 36 03\n"
       "len=11: int<87> int<6> int<11> @DATE EOF\n",
       ""},
      {{"--compile", "@SUM(A2.A15)", "--cell", "a17"},
       0,
       "0C 00 02 00 80 F1 BF 00 80 FE BF 50 01 03\n"
       "len=12: range<-32768,-16399..-32768,-16386> @SUM/0x01 EOF\n",
       ""},
      {{"--cell", "IV8192", "--compile", "-IV8192"},
       0,
       "07 00 01 00 80 00 80 08 03\nlen=7: cell<-32768/0x8000,-32768/0x8000> uminus EOF\n",
       ""},
      {{"--compile", ""}, 0, "01 00 03\nlen=1: EOF\n", ""},
      {{"--compile", "1<2<3"}, 1, "", "wksdump: status 14: Syntax error\n"},
      {{"--compile", "@MOD(1)"},
       1,
       "",
       "wksdump: status 17: Function has wrong number of arguments\n"},
      {{"--compile", "A0"}, 1, "", "wksdump: status 6: Bad row specified in formula\n"},
  };
  for (const Command& c : cases) {
    const Outcome run = wksdump(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[1];
    EXPECT_EQ(run.out, c.out) << c.args[1];
    EXPECT_EQ(run.err, c.err) << c.args[1];
  }
}

TEST_F(Wksdump, BadUsageShowsTheUsageLine) {
  // IW1 and A8193 lie one column and one row beyond the last cell, IV8192. The error line comes
  // before the usage line. A.WKS is never created, so the exact match also shows that no failed
  // opening was reported.
  const std::vector<Command> cases = {
      {{}, 2, "", kUsage},
      {{"--help"}, 0, kUsage, ""},
      {{"-h"}, 0, kUsage, ""},
      {{"--compile"}, 2, "", kUsage},
      {{"--cell", "B7"}, 2, "", kUsage},
      {{"--cell", "B7", "A.WKS"}, 2, "", kUsage},
      {{"--compile", "1", "A.WKS"}, 2, "", kUsage},
      {{"A.WKS", "B.WKS"}, 2, "", kUsage},
      {{"--compile", "1", "--cell", "IW1"},
       2,
       "",
       std::string("wksdump: IW1 is no cell address (A1 to IV8192)\n") + kUsage},
      {{"--compile", "1", "--cell", "A8193"},
       2,
       "",
       std::string("wksdump: A8193 is no cell address (A1 to IV8192)\n") + kUsage},
      {{"--bogus"}, 2, "", std::string("wksdump: unknown option --bogus\n") + kUsage},
  };
  for (const Command& c : cases) {
    const Outcome run = wksdump(c.args);
    // The first case has no arguments at all, so args[0] may not be read without this test.
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.status, c.status) << shown;
    EXPECT_EQ(run.out, c.out) << shown;
    EXPECT_EQ(run.err, c.err) << shown;
  }
}

// Labels are code page 850 text: shown as its characters in a UTF-8
// locale, escaped in any other.
TEST_F(Wksdump, LabelsReadAsCodePage850InAUtf8Locale) {
  const std::string file = (dir_ / "PAGE.WKS").string();
  WKSFILE sheet{};
  WKSFILE* wk = WKSOPEN(&sheet, "", file.c_str());
  ASSERT_NE(wk, nullptr);
  // The record is written raw so that the bytes C6 and E5 reach the file unchanged; in code page
  // 850 they are ã and Õ. The tab after them is a control character and has to stay escaped in
  // every locale.
  record(wk, WKS_LABEL, {0xFF, 0, 0, 0, 0, '\'', 0xC6, 0xE5, 0x09, 0});
  ASSERT_EQ(WKSCLOSE(wk), 0);
  // Cuts out what follows "label " up to the line's end, 6 being the length of that word and its
  // blank. If no label was listed, the whole output is returned, so that the failure message shows
  // it.
  const auto label = [&](const char* locale) {
    const std::string out = wksdump({file}, locale).out;
    const std::size_t at = out.find("label ");
    return at == std::string::npos ? out : out.substr(at + 6, out.find('\n', at) - at - 6);
  };
  EXPECT_EQ(label("C"), "\"'\\xC6\\xE5\\x09\"");
  EXPECT_EQ(label("C.UTF-8"), "\"'\u00e3\u00d5\\x09\"");
  // ISO 8859-1 has both letters too, yet they stay escaped: what counts is that the locale is
  // UTF-8, not whether it could show the character.
  EXPECT_EQ(label("de_DE.ISO-8859-1"), "\"'\\xC6\\xE5\\x09\"");
}

}  // namespace
