// Record writers: the exact bytes of every cell, column-width and window
// record, the default format, label prefixes and the 240-character cut, and
// the writers that refuse their arguments without writing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "pc/pc.h"
#include "wkstest.h"

namespace {

using wkstest::Bytes;
using wkstest::operator+;
using wkstest::hex;
using wkstest::record;

// A LABEL record at A1 with the default format, holding text as stored.
Bytes label(const std::string& stored) {
  // stored must already carry its prefix character, since none is added here. The five bytes
  // before it are the format byte FF and two zero words for column and row, and one NUL ends the
  // text. An empty label is therefore "'" and has a body of 5 + 1 + 1 = 7 bytes.
  return record(WKS_LABEL, hex("FF 00 00 00 00") + Bytes(stored.begin(), stored.end()) + Bytes{0});
}

// One call of a writer and what it must leave behind. The expected return value has no field of
// its own: run() takes it from written, so a case with empty bytes also expects -1.
struct Case {
  const char* what;
  // A std::function rather than a plain function pointer, because some cases capture a local
  // string by reference. Those cases must run while that string is still alive.
  std::function<int(WKSFILE*)> call;
  Bytes written;    // nothing when the writer refuses
  const char* err;  // standard error
};

// Extends the shared fixture of the same name with a runner for the tables below. The cases of one
// test share the handle wk_, so what an earlier case wrote or registered is still there for the
// later ones.
class WriterTest : public wkstest::WriterTest {
 protected:
  // Measures the output before and after the call and compares just the bytes added. A case
  // therefore needs to know nothing of the records written ahead of it.
  void run(const Case& c) {
    SCOPED_TRACE(c.what);
    const std::size_t before = wkstest::sofar(wk_).size();
    EXPECT_EQ(c.call(&wk_), c.written.empty() ? -1 : 0);
    const Bytes all = wkstest::sofar(wk_);
    // For a refused call written is empty, so this also proves that not a single byte went out
    // before the writer gave up.
    EXPECT_EQ(Bytes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.written);
    // Taking the text also clears it. Each case thus answers for its own line, and a case that
    // expects "" can follow one that printed an error.
    EXPECT_EQ(pc::test::take_stderr(), c.err);
    if (!c.written.empty()) {  // the record just written stays in the handle
      // Reads the record straight out of the handle. This relies on opcode, length and body lying
      // next to each other there in file order: 4 bytes of opcode and length, then wk_.length
      // bytes of body.
      const auto* image = reinterpret_cast<const std::uint8_t*>(&wk_.opcode);
      EXPECT_EQ(Bytes(image, image + 4 + wk_.length), c.written);
    }
  }
};

TEST_F(WriterTest, LabelCells) {
  // Longer than the 240 characters a label may hold, so that the cut is exercised. The prefix
  // counts towards the limit: whether it was added or came with the text, 239 of these letters
  // remain.
  const std::string letters(300, 'x');
  const Case cases[] = {
      {"abc at B3", [](WKSFILE* w) { return WKSLABEL(w, 0x20, 1, 2, "abc"); },
       hex("0F 00 0A 00 FF 01 00 02 00 27 61 62 63 00"), ""},
      {"a caret keeps its text", [](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, "^Mid"); },
       label("^Mid"), ""},
      {"a quotation mark", [](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, "\"r"); }, label("\"r"),
       ""},
      {"a backslash", [](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, "\\="); }, label("\\="), ""},
      {"a vertical bar", [](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, "|v"); }, label("|v"), ""},
      {"an apostrophe", [](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, "'q"); }, label("'q"), ""},
      {"a letter gets an apostrophe", [](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, "Name"); },
       label("'Name"), ""},
      {"empty text: length 7", [](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, ""); },
       hex("0F 00 07 00 FF 00 00 00 00 27 00"), ""},
      {"null text counts as empty", [](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, nullptr); },
       label("'"), ""},
      {"300 letters: apostrophe and 239",
       [&](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, letters.c_str()); },
       label("'" + letters.substr(0, WKS_LABELMAX - 1)), ""},
      {"300 characters after a quotation mark: the first 240",
       [&](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 0, ("\"" + letters).c_str()); },
       label("\"" + letters.substr(0, WKS_LABELMAX - 1)), ""},
      {"WKSCHAR T", [](WKSFILE* w) { return WKSCHAR(w, 0x20, 0, 0, 'T'); },
       hex("0F 00 08 00 FF 00 00 00 00 27 54 00"), ""},
      {"WKSCHAR of a prefix character is still left-aligned",
       [](WKSFILE* w) { return WKSCHAR(w, 0x20, 0, 0, '^'); }, label("'^"), ""},
      {"WKSCHAR keeps the low byte", [](WKSFILE* w) { return WKSCHAR(w, 0x20, 0, 0, 0x141); },
       label("'A"), ""},
      // WKSTEXT: the bytes given, behind an apostrophe whatever they begin with.
      {"WKSTEXT of a prefix character is still left-aligned",
       [](WKSFILE* w) { return WKSTEXT(w, 0x20, 0, 0, "^Mid!", 4); }, label("'^Mid"), ""},
      {"WKSTEXT ends at a NUL among its bytes",
       [](WKSFILE* w) { return WKSTEXT(w, 0x20, 0, 0, "ab\0cd", 5); }, label("'ab"), ""},
      {"WKSTEXT of no bytes", [](WKSFILE* w) { return WKSTEXT(w, 0x20, 1, 2, nullptr, 0); },
       hex("0F 00 07 00 FF 01 00 02 00 27 00"), ""},
      {"WKSTEXT of 300 bytes: apostrophe and 239",
       [&](WKSFILE* w) { return WKSTEXT(w, 0x20, 0, 0, letters.data(), letters.size()); },
       label("'" + letters.substr(0, WKS_LABELMAX - 1)), ""},
      {"WKSTEXT off the sheet",
       [](WKSFILE* w) { return WKSTEXT(w, 0x20, 0, 8192, "a", 1); },
       {},
       "*** WKSTEXT: Row (8192) out of range\n"},
  };
  for (const Case& c : cases) run(c);
}

// A format argument is reduced to its low byte before it is compared with the default. 0x120
// becomes 0x20 and is stored as FF, while 0x1C2 becomes 0xC2 and is stored as that. The column
// 0x00FE and row 0x1F02 have two different bytes each, so a swapped byte order would show.
TEST_F(WriterTest, NumberCellsAndFormatBytes) {
  const Case cases[] = {
      {"WKSINT -1", [](WKSFILE* w) { return WKSINT(w, 0x20, 0, 0, -1); },
       hex("0D 00 07 00 FF 00 00 00 00 FF FF"), ""},
      {"WKSINT little-endian words",
       [](WKSFILE* w) { return WKSINT(w, 0xC2, 0x00FE, 0x1F02, 0x1234); },
       hex("0D 00 07 00 C2 FE 00 02 1F 34 12"), ""},
      {"WKSNUM 1.5", [](WKSFILE* w) { return WKSNUM(w, 0x20, 0, 0, 1.5); },
       hex("0E 00 0D 00 FF 00 00 00 00 00 00 00 00 00 00 F8 3F"), ""},
      {"0x72 unchanged", [](WKSFILE* w) { return WKSNUM(w, 0x72, 0, 0, -2.0); },
       hex("0E 00 0D 00 72 00 00 00 00 00 00 00 00 00 00 00 C0"), ""},
      {"only the low byte counts: 0x120 is the default",
       [](WKSFILE* w) { return WKSINT(w, 0x120, 0, 0, 0); },
       hex("0D 00 07 00 FF 00 00 00 00 00 00"), ""},
      {"only the low byte counts: 0x1C2 is 0xC2",
       [](WKSFILE* w) { return WKSLABEL(w, 0x1C2, 0, 0, "a"); },
       hex("0F 00 08 00 C2 00 00 00 00 27 61 00"), ""},
      {"WKSCHAR with the default", [](WKSFILE* w) { return WKSCHAR(w, 0x20, 3, 4, 'N'); },
       hex("0F 00 08 00 FF 03 00 04 00 27 4E 00"), ""},
  };
  for (const Case& c : cases) run(c);
}

// The body is three bytes, the column as a word and the width as a single byte, which is why 255
// is the largest width accepted. With both arguments wrong one line is expected, the column's, so
// the order of the two tests is part of what callers see.
TEST_F(WriterTest, ColumnWidths) {
  const Case cases[] = {
      {"column 255, width 255", [](WKSFILE* w) { return WPARM11(w, 255, 255); },
       hex("08 00 03 00 FF 00 FF"), ""},
      {"column 0, width 0", [](WKSFILE* w) { return WPARM11(w, 0, 0); },
       hex("08 00 03 00 00 00 00"), ""},
      {"column 256",
       [](WKSFILE* w) { return WPARM11(w, 256, 9); },
       {},
       "*** WPARM11: Column (256) out of range\n"},
      {"column -1",
       [](WKSFILE* w) { return WPARM11(w, -1, 9); },
       {},
       "*** WPARM11: Column (-1) out of range\n"},
      {"width 300",
       [](WKSFILE* w) { return WPARM11(w, 0, 300); },
       {},
       "*** WPARM11: width (300) out of range\n"},
      {"width -1",
       [](WKSFILE* w) { return WPARM11(w, 0, -1); },
       {},
       "*** WPARM11: width (-1) out of range\n"},
      {"the column is tested first",
       [](WKSFILE* w) { return WPARM11(w, 300, 300); },
       {},
       "*** WPARM11: Column (300) out of range\n"},
  };
  for (const Case& c : cases) run(c);
}

// The word after the width is the number of columns on screen, and the three cases agree with 72
// divided by the width, rounded down: 12 gives 6, 9 gives 8 and 100 gives 0. A width of 0 is
// replaced by 9 before that division. The default format 0x20 becomes F1 in this record, not the
// FF that a cell gets.
TEST_F(WriterTest, WindowSettings) {
  const Case cases[] = {
      {"width 12, two title rows", [](WKSFILE* w) { return WKSWIN1(w, 12, 0x02, 0, 2, 0, 2); },
       hex("07 00 1F 00  00 00 02 00 02 00 0C 00 06 00 14 00 00 00 02 00 00 00 02 00 00 00 00 00"
           "04 00 04 00 48 00 00"),
       ""},
      {"width 0 is 9, the default format general",
       [](WKSFILE* w) { return WKSWIN1(w, 0, 0x20, 0, 0, 0, 0); },
       hex("07 00 1F 00  00 00 00 00 F1 00 09 00 08 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00"
           "04 00 04 00 48 00 00"),
       ""},
      {"width 100: no column on screen; the cursor as given",
       [](WKSFILE* w) { return WKSWIN1(w, 100, 0x02, 1, 2, 5, 6); },
       hex("07 00 1F 00  05 00 06 00 02 00 64 00 00 00 14 00 01 00 02 00 01 00 02 00 00 00 00 00"
           "04 00 04 00 48 00 00"),
       ""},
  };
  for (const Case& c : cases) run(c);
}

// A formula's body is the 5-byte cell head, the 8-byte value, a word with the length of the code,
// and the code. For the date that is 5 + 8 + 2 + 11 = 26, the 1A in the header. A1 seen from B2 is
// one column left and one row up, so both words of the reference come out the same.
TEST_F(WriterTest, FormulaCells) {
  const Case cases[] = {
      // WKSFORM stores the computed value: 31939, the day number.
      {"a date formula", [](WKSFILE* w) { return WKSFORM(w, 0x72, 2, 5, "@DATE(87,6,11)"); },
       hex("10 00 1A 00 72 02 00 05 00  00 00 00 00 C0 30 DF 40  0B 00"
           "05 57 00 05 06 00 05 0B 00 36 03"),
       ""},
      // A1 is not written yet: 0 until the close gives the value.
      {"a reference is relative to the formula's own cell",
       [](WKSFILE* w) { return WKSFORM(w, 0x20, 1, 1, "A1"); },
       hex("10 00 15 00 FF 01 00 01 00  00 00 00 00 00 00 00 00  06 00  01 FF BF FF BF 03"), ""},
      {"a syntax error writes nothing",
       [](WKSFILE* w) { return WKSFORM(w, 0x20, 0, 0, "1+"); },
       {},
       "*** WKSFORM: cell A1, \"1+\": Syntax error: the text ends too soon\n"},
      {"an unknown function writes nothing",
       [](WKSFILE* w) { return WKSFORM(w, 0x20, 0, 0, "@NOSUCH(1)"); },
       {},
       "*** WKSFORM: cell A1, \"@NOSUCH(1)\": Bad function name: @NOSUCH at character 1 is no "
       "function\n"},
  };
  for (const Case& c : cases) run(c);
}

// A formula that does not compile: the line names the cell and the text and
// says what in it is wrong, the status codes staying what they are; the
// status is left for the caller's thread.
TEST_F(WriterTest, FormulaFailuresSayWhereAndWhat) {
  // The status is the code callers may test, and the detail is the wording after it. Several
  // details share one status, WKSE_BADCOL above all, so the wording has to be compared as well.
  const struct {
    const char* text;
    std::int16_t status;
    const char* detail;
  } cases[] = {
      {"+A1 + B1", WKSE_BADCOL, "a blank at character 4 (a formula has no blanks between tokens)"},
      {"@SUM(A1:A3)", WKSE_BADCOL, "a colon at character 8 (a range is written A1.A3, not A1:A3)"},
      {"@SUM($A$1:B$3)", WKSE_BADCOL,
       "a colon at character 10 (a range is written $A$1.B$3, not $A$1:B$3)"},
      {"NOSUCHNAME+1", WKSE_BADCOL, "NOSUCHNAME at character 1 is neither a cell nor a range name"},
      {"2*ABC", WKSE_BADROW, "ABC at character 3 is neither a cell nor a range name"},
      {"IW1", WKSE_BADCOL, "column IW of IW1 at character 1 is beyond IV"},
      {"A1..$B$0", WKSE_BADROW, "row 0 of $B$0 at character 5 is outside 1-8192"},
      {"A8193", WKSE_BADROW, "row 8193 of A8193 at character 1 is outside 1-8192"},
      {"1+%", WKSE_BADCOL, "'%' at character 3 begins no cell, range name or operator"},
      {"A1.", WKSE_BADCOL, "a cell is missing at the end of the text"},
      {"1+\x07", WKSE_BADCHAR, "the byte 0x07 at character 3"},
      {"@DATE(1,2)", WKSE_NARGS, "@DATE takes 3 arguments, not 2"},
      {"@PI(1)", WKSE_NARGS, "@PI takes 0 arguments, not 1"},
      {"(1+2", WKSE_SYNTAX, "the text ends too soon"},
      {"1+2)*3", WKSE_SYNTAX, "at ')', character 4"},
      {"1+.", WKSE_BADREAL, "the number at character 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint8_t code[WKS_FORMSIZE];
    // Encoded directly first, for the same cell C7 that the writer gets next. WKSENCODE returns
    // the status itself, whereas WKSFORMV returns just -1 and leaves the status to
    // wksformstatus().
    EXPECT_EQ(WKSENCODE(2, 6, c.text, code, WKS_FORMSIZE), c.status);
    EXPECT_EQ(WKSFORMV(&wk_, 0x20, 2, 6, c.text, 1.0), -1);
    EXPECT_EQ(wksformstatus(), c.status);
    std::string shown = c.text;
    // The error line shows a control code as an escape, so the expected text needs the same
    // change. The bell is the one control code in the table, hence the search for that byte alone.
    if (const auto bell = shown.find('\x07'); bell != std::string::npos) {
      shown.replace(bell, 1, "\\x07");
    }
    EXPECT_EQ(pc::test::take_stderr(), "*** WKSFORMV: cell C7, \"" + shown +
                                           "\": " + wkser(c.status) + ": " + c.detail + "\n");
  }
  // More than a count byte holds; a long text is shown cut.
  std::string many = "@SUM(1";
  // The text starts with one argument and the loop adds 255 more, which makes 256, one above the
  // limit of 255.
  for (int i = 0; i < 255; ++i) many += ",1";
  // The closing parenthesis is added so that the argument count is what fails, not a text that
  // ends too soon. The error line shows the first 64 characters and then "...".
  EXPECT_EQ(WKSFORM(&wk_, 0x20, 0, 0, (many + ")").c_str()), -1);
  EXPECT_EQ(pc::test::take_stderr(), "*** WKSFORM: cell A1, \"" + many.substr(0, 64) +
                                         "...\": Function has wrong number of arguments: @SUM "
                                         "takes at most 255 arguments, not 256\n");
  // The status of every call: 0 once compiled, -1 for a cell refused first.
  EXPECT_EQ(WKSFORM(&wk_, 0x20, 0, 0, "1"), 0);
  EXPECT_EQ(wksformstatus(), WKS_OK);
  // Row 9000 is refused before the text is compiled, so the status becomes -1 and is no compiler
  // code. The successful call above must have set it to WKS_OK first, or a leftover -1 could pass
  // for this one.
  EXPECT_EQ(WKSFORM(&wk_, 0x20, 0, 9000, "1"), -1);
  EXPECT_EQ(wksformstatus(), -1);
  EXPECT_EQ(WKSDATE(&wk_, 0x72, 0, 0, 87, 6, 31, 0.0), -1);
  EXPECT_EQ(wksformstatus(), -1);
  // Each thread its own: another thread's failure leaves this one's 0.
  EXPECT_EQ(WKSFORM(&wk_, 0x20, 0, 0, "1"), 0);
  // Drops the lines of the two refused calls above, so that they cannot turn up in a later check.
  pc::test::take_stderr();
  std::thread([] { EXPECT_EQ(wksformstatus(), WKS_OK); }).join();
  EXPECT_EQ(wksformstatus(), WKS_OK);
}

// The handle's current record, as the file holds it.
Bytes current(const WKSFILE& wk) {
  // Meant for use straight after a successful write, because the next record overwrites this one.
  // The result is a copy, so it can be kept and compared with the record that follows.
  const auto* image = reinterpret_cast<const std::uint8_t*>(&wk.opcode);
  return Bytes(image, image + 4 + wk.length);
}

// The date cell built from its template is the compiled one, byte for byte,
// for every date @DATE takes (1900 to 2099, and the 29 February 1900 that
// 1-2-3 counts), with the stored value WKSFORMV takes, the day number of a
// date readers show. Parts @DATE refuses (a year outside 0-199, a month
// outside 1-12, a day its month lacks) write nothing and say which part.
TEST_F(WriterTest, DateCellsAreTheCompiledFormula) {
  struct Date {
    std::int16_t year, month, day;
  };
  // Every year, month and day from 1 to 31 is tried, and WKSDAYNUM, which gives 0 for a day that
  // does not exist, sorts out the real ones. 30 February is dropped this way, and 29 February 1900
  // is kept.
  std::vector<Date> dates;
  for (std::int16_t y = 0; y < 200; ++y) {
    for (std::int16_t m = 1; m <= 12; ++m) {
      for (std::int16_t d = 1; d <= 31; ++d) {
        if (WKSDAYNUM(WKS_FIRSTYEAR + y, m, d) != 0) dates.push_back({y, m, d});
      }
    }
  }
  // Guards the loop below, which would pass without testing anything if the list came out empty.
  // 200 years of 365 days are 73000, and the 50 leap days, counting that of 1900, make 73050.
  ASSERT_EQ(dates.size(), static_cast<std::size_t>(WKS_LASTDAY));
  for (const Date d : dates) {
    const std::string text = "@DATE(" + std::to_string(d.year) + "," + std::to_string(d.month) +
                             "," + std::to_string(d.day) + ")";
    SCOPED_TRACE(text);
    // Column and row change with the date, so a cell head left over from the previous record would
    // be noticed. The masks leave days 1-31 and months 1-12 as they are, and each pair is a cell
    // on the sheet.
    const auto col = static_cast<std::int16_t>(d.day & 0xFF);
    const auto row = static_cast<std::int16_t>(d.month & 0x1FFF);
    const double value = WKSDAYNUM(WKS_FIRSTYEAR + d.year, d.month, d.day);
    ASSERT_EQ(WKSFORMV(&wk_, 0x72, col, row, text.c_str(), value), 0);
    // Copied before WKSDATE runs, since that call builds its record in the same handle.
    const Bytes want = current(wk_);
    ASSERT_EQ(WKSDATE(&wk_, 0x72, col, row, d.year, d.month, d.day, value), 0);
    // An ASSERT, so the first date that differs ends the test instead of being followed by
    // thousands of similar failures.
    ASSERT_EQ(current(wk_), want);
  }
  EXPECT_EQ(pc::test::take_stderr(), "");
  // The parts are tested in the order year, month, day, and the first bad one is named: 300, 13,
  // 40 complains of the year alone. The year argument counts from 1900, but the message about a
  // missing day gives the full year, so 100 appears as 2000.
  const struct {
    std::int16_t year, month, day;
    const char* why;
  } refused[] = {
      {300, 13, 40, "year 300 is outside 0-199 (1900-2099)"},
      {200, 1, 1, "year 200 is outside 0-199 (1900-2099)"},
      {-1, 12, 31, "year -1 is outside 0-199 (1900-2099)"},
      {87, 0, 11, "month 0 is outside 1-12"},
      {87, 13, 11, "month 13 is outside 1-12"},
      {87, 6, 31, "month 6 of 1987 has no day 31"},
      {87, 6, 0, "month 6 of 1987 has no day 0"},
      {100, 2, 30, "month 2 of 2000 has no day 30"},
      {1, 2, 29, "month 2 of 1901 has no day 29"},
  };
  for (const auto& r : refused) {
    const std::string text = "@DATE(" + std::to_string(r.year) + "," + std::to_string(r.month) +
                             "," + std::to_string(r.day) + ")";
    SCOPED_TRACE(text);
    const std::size_t before = wkstest::sofar(wk_).size();
    // The value 31939 is the number of a real day, yet the call must fail: the date parts are
    // judged by themselves, whatever value comes with them.
    EXPECT_EQ(WKSDATE(&wk_, 0x72, 1, 2, r.year, r.month, r.day, 31939.0), -1);
    EXPECT_EQ(wkstest::sofar(wk_).size(), before);
    EXPECT_EQ(pc::test::take_stderr(),
              "*** WKSDATE: cell B3, \"" + text + "\": not a date of 1900-2099: " + r.why + "\n");
  }
  // The date is a real one here, so it is the cell that is refused, and the line has the plain row
  // wording without the formula text.
  EXPECT_EQ(WKSDATE(&wk_, 0x72, 0, 8192, 87, 6, 11, 0.0), -1);
  EXPECT_EQ(pc::test::take_stderr(), "*** WKSDATE: Row (8192) out of range\n");
}

// A buffer too small for the date's code: as WKSENCODE, status 16 and a
// length word of 0, and nothing touched when not even that fits. The code is
// 11 bytes behind its length word, 12 with the minus of a negative year.
TEST_F(WriterTest, DateCodeInASmallBuffer) {
  // Year -1 is encoded here although WKSDATE refuses it: the range of years is enforced when a
  // cell is written, not when the code is built.
  for (const int y : {87, -1}) {
    const auto year = static_cast<std::int16_t>(y);
    // Two bytes of length word and 11 of code make 13, and the minus of the negative year adds
    // one. The sizes 0 to 16 thus run from no room at all to more than enough.
    const std::int16_t needed = year < 0 ? 14 : 13;
    for (std::int16_t size = 0; size <= 16; ++size) {
      SCOPED_TRACE(std::to_string(year) + " in " + std::to_string(size));
      // Both buffers are filled with the same marker, so a byte that was not touched can be told
      // from one that was written. They hold 16 bytes, the largest size passed in.
      Bytes want(16, 0xEE), got(16, 0xEE);
      const std::string text = "@DATE(" + std::to_string(year) + ",6,11)";
      const std::int16_t status = WKSENCODE(0, 0, text.c_str(), want.data(), size);
      EXPECT_EQ(status, size >= needed ? WKS_OK : WKSE_NOSPACE);
      EXPECT_EQ(WKSDATECODE(year, 6, 11, got.data(), size), status);
      // After a failure just the length word is compared, because what lies behind it is not
      // promised. For sizes 0 and 1 those two bytes are still the marker in both buffers.
      const std::size_t used = status == WKS_OK ? static_cast<std::size_t>(needed) : 2;
      EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(used)),
                Bytes(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(used)));
      if (size < 2) {
        EXPECT_EQ(got, Bytes(16, 0xEE));
      }
    }
  }
}

// WKSFORMV stores the value it is given, the formula's code as WKSFORM
// writes it, and names itself in its failure lines.
TEST_F(WriterTest, FormulaCellsWithTheirValues) {
  // The value goes into the record without being computed or checked. The sum is stored as 276
  // although no case here writes D2 to D9, and a NaN keeps its bytes. The formula text is still
  // compiled, so a syntax error is refused even when a value is supplied.
  const Case cases[] = {
      {"a date with its day number",
       [](WKSFILE* w) { return WKSFORMV(w, 0x72, 2, 5, "@DATE(87,6,11)", 31939); },
       hex("10 00 1A 00 72 02 00 05 00  00 00 00 00 C0 30 DF 40  0B 00"
           "05 57 00 05 06 00 05 0B 00 36 03"),
       ""},
      {"a total with its sum",
       [](WKSFILE* w) { return WKSFORMV(w, 0xC2, 3, 9, "@SUM(D2.D9)", 276); },
       hex("10 00 1B 00 C2 03 00 09 00  00 00 00 00 00 40 71 40  0C 00"
           "02 00 80 F8 BF 00 80 FF BF 50 01 03"),
       ""},
      {"a NaN as given",
       [](WKSFILE* w) {
         return WKSFORMV(w, 0x20, 0, 0, "1", std::numeric_limits<double>::quiet_NaN());
       },
       hex("10 00 13 00 FF 00 00 00 00  00 00 00 00 00 00 F8 7F  04 00 05 01 00 03"), ""},
      {"a syntax error writes nothing",
       [](WKSFILE* w) { return WKSFORMV(w, 0x20, 0, 0, "1+", 1); },
       {},
       "*** WKSFORMV: cell A1, \"1+\": Syntax error: the text ends too soon\n"},
      {"a cell off the sheet writes nothing",
       [](WKSFILE* w) { return WKSFORMV(w, 0x20, 256, 0, "1", 1); },
       {},
       "*** WKSFORMV: Column (256) out of range\n"},
  };
  for (const Case& c : cases) run(c);
}

// 1-2-3's day numbers: 1 January 1900 is 1, the 29 February 1900 it counts
// is 60, 31 December 2099 is 73050; nothing else has a number, and nothing
// is printed.
TEST(DayNumbers, BothWays) {
  // The entries sit at the points where counting could slip: 59, 60 and 61 around the extra day of
  // 1900, and 366 and 367 at the end of that year, which has 366 days for that reason. Each is
  // checked in both directions.
  const struct {
    int year, month, day;
    std::int32_t daynum;
  } days[] = {
      {1900, 1, 1, 1},      {1900, 1, 31, 31},     {1900, 2, 28, 59},   {1900, 2, 29, 60},
      {1900, 3, 1, 61},     {1900, 12, 31, 366},   {1901, 1, 1, 367},   {1925, 5, 5, 9257},
      {1987, 6, 11, 31939}, {1999, 12, 31, 36525}, {2000, 1, 1, 36526}, {2000, 2, 29, 36585},
      {2005, 5, 5, 38477},  {2099, 12, 31, 73050},
  };
  for (const auto& d : days) {
    EXPECT_EQ(WKSDAYNUM(d.year, d.month, d.day), d.daynum) << d.year << "-" << d.month;
    int y = 0, m = 0, dd = 0;
    EXPECT_EQ(WKSDAYDATE(d.daynum, &y, &m, &dd), 0);
    EXPECT_EQ(std::vector<int>({y, m, dd}), std::vector<int>({d.year, d.month, d.day}));
  }
  const struct {
    int year, month, day;
  } nodays[] = {{1899, 12, 31}, {2100, 1, 1},  {1987, 0, 1},  {1987, 13, 1},  {1987, 6, 0},
                {1987, 6, 31},  {1987, 2, 29}, {2100, 2, 29}, {1987, 99, 99}, {-1, 1, 1}};
  for (const auto& d : nodays) {
    EXPECT_EQ(WKSDAYNUM(d.year, d.month, d.day), 0) << d.year << "-" << d.month << "-" << d.day;
  }
  // 0 and 73051 are the first numbers outside either end of the range. The variables start at 7 so
  // that a write to them on failure would show.
  for (const std::int32_t n : {0, -1, 73051, INT32_MAX, INT32_MIN}) {
    int y = 7, m = 7, d = 7;
    EXPECT_EQ(WKSDAYDATE(n, &y, &m, &d), -1) << n;
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({7, 7, 7})) << "left as they were";
  }
  // Null is accepted for the parts a caller does not want, so the call can serve as a mere test of
  // whether a number is a date.
  EXPECT_EQ(WKSDAYDATE(31939, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pc::test::take_stderr(), "");
}

// Every day number of the range is the day after the one before it, by a
// calendar counted here day by day (with 1-2-3's 29 February 1900), and
// comes back from its date.
TEST(DayNumbers, EveryDayOfTheRange) {
  int year = 1900, month = 1, day = 1;
  for (std::int32_t n = 1; n <= WKS_LASTDAY; ++n) {
    int y = 0, m = 0, d = 0;
    // ASSERT rather than EXPECT: once the two calendars are a day apart, every later day would
    // fail too.
    ASSERT_EQ(WKSDAYDATE(n, &y, &m, &d), 0) << n;
    ASSERT_EQ(std::vector<int>({y, m, d}), std::vector<int>({year, month, day})) << n;
    ASSERT_EQ(WKSDAYNUM(year, month, day), n);
    const bool leap = year % 4 == 0;  // 1900 too, as 1-2-3 counts; 2000 is one anyway
    const int length[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Steps the calendar on after the comparison, so it holds the date of n + 1 when the loop
    // comes round. After day 60, 29 February 1900, day becomes 30, exceeds 29 and turns into 1
    // March for day 61.
    if (++day > length[month - 1]) {
      day = 1;
      if (++month > 12) month = 1, ++year;
    }
  }
  // The last number must be 31 December 2099: stepping on from it is what carries the year to
  // 2100. A range that ended a day early would leave the year at 2099.
  EXPECT_EQ(year, WKS_LASTYEAR + 1);
}

// No reader can place a cell outside columns A to IV and rows 1 to 8192:
// every cell writer refuses one, names the routine and writes nothing.
TEST_F(WriterTest, CellsOutsideTheSheetAreRefused) {
  // The limits are zero-based, columns 0-255 and rows 0-8191. The last case writes the far corner,
  // so a test that is too strict by one would fail as well.
  const Case cases[] = {
      {"WKSNUM at column 300",
       [](WKSFILE* w) { return WKSNUM(w, 0x20, 300, 0, 1.0); },
       {},
       "*** WKSNUM: Column (300) out of range\n"},
      {"WKSNUM at column -5",
       [](WKSFILE* w) { return WKSNUM(w, 0x20, -5, 0, 1.0); },
       {},
       "*** WKSNUM: Column (-5) out of range\n"},
      {"WKSFORM at row 9000",
       [](WKSFILE* w) { return WKSFORM(w, 0x20, 0, 9000, "1"); },
       {},
       "*** WKSFORM: Row (9000) out of range\n"},
      {"WKSLABEL at row 8192",
       [](WKSFILE* w) { return WKSLABEL(w, 0x20, 0, 8192, "a"); },
       {},
       "*** WKSLABEL: Row (8192) out of range\n"},
      {"WKSCHAR at row -1",
       [](WKSFILE* w) { return WKSCHAR(w, 0x20, 0, -1, 'a'); },
       {},
       "*** WKSCHAR: Row (-1) out of range\n"},
      {"WKSINT at column 256",
       [](WKSFILE* w) { return WKSINT(w, 0x20, 256, 0, 1); },
       {},
       "*** WKSINT: Column (256) out of range\n"},
      {"the column is tested first",
       [](WKSFILE* w) { return WKSINT(w, 0x20, 256, -1, 1); },
       {},
       "*** WKSINT: Column (256) out of range\n"},
      {"IV8192 is on the sheet", [](WKSFILE* w) { return WKSINT(w, 0x20, 255, 8191, 1); },
       hex("0D 00 07 00 FF FF 00 FF 1F 01 00"), ""},
  };
  for (const Case& c : cases) run(c);
  // Starts in the last column, so the first number fits and moves the column on to 256, where the
  // second is refused. WKSPRINTF still returns 0, and the refusal shows as a line in the name of
  // WKSINT, the writer it uses for %d.
  int16_t col = 255;
  int16_t row = 0;
  EXPECT_EQ(WKSPRINTF(&wk_, &col, &row, 0, "%d%d", 1, 2), 0);  // the second is off the sheet
  EXPECT_EQ(pc::test::take_stderr(), "*** WKSINT: Column (256) out of range\n");
}

// WKSNAME writes a NAME record and registers the name, so that a later
// formula can use it; what the reader would misread is refused.
TEST_F(WriterTest, NamedRanges) {
  // The order of the cases matters: the duplicate at the end is refused because the first case
  // registered SALES. The name field is 16 bytes, filled up with zeros, and its last byte stays
  // zero, which is why 15 characters fit and 16 do not. The four words behind it are the first
  // column and row, then the last column and row.
  const Case cases[] = {
      {"SALES, A2 to A6", [](WKSFILE* w) { return WKSNAME(w, "SALES", 0, 1, 0, 5); },
       record(WKS_NAME, hex("53 41 4C 45 53 00 00 00 00 00 00 00 00 00 00 00"
                            "00 00 01 00 00 00 05 00")),
       ""},
      {"15 characters, the far corner",
       [](WKSFILE* w) { return WKSNAME(w, "ABCDEFGHIJKLMNO", 255, 8191, 255, 8191); },
       record(WKS_NAME, hex("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 00"
                            "FF 00 FF 1F FF 00 FF 1F")),
       ""},
      {"16 characters",
       [](WKSFILE* w) { return WKSNAME(w, "ABCDEFGHIJKLMNOP", 0, 0, 0, 0); },
       {},
       "*** WKSNAME: Invalid range name\n"},
      {"empty",
       [](WKSFILE* w) { return WKSNAME(w, "", 0, 0, 0, 0); },
       {},
       "*** WKSNAME: Invalid range name\n"},
      {"null",
       [](WKSFILE* w) { return WKSNAME(w, nullptr, 0, 0, 0, 0); },
       {},
       "*** WKSNAME: Invalid range name\n"},
      {"a control code",
       [](WKSFILE* w) { return WKSNAME(w, "AB\tC", 0, 0, 0, 0); },
       {},
       "*** WKSNAME: Invalid range name\n"},
      {"a byte above 126",
       [](WKSFILE* w) { return WKSNAME(w, "AB\xC4", 0, 0, 0, 0); },
       {},
       "*** WKSNAME: Invalid range name\n"},
      {"a corner off the sheet",
       [](WKSFILE* w) { return WKSNAME(w, "X", 0, 0, 0, 8192); },
       {},
       "*** WKSNAME: Row (8192) out of range\n"},
      {"a duplicate",
       [](WKSFILE* w) { return WKSNAME(w, "SALES", 1, 1, 1, 1); },
       {},
       "*** WKSNAME: Duplicate range name\n"},
  };
  for (const Case& c : cases) run(c);
  // Only the two written names are in the table; the duplicate kept its cells.
  ASSERT_NE(rnfind("SALES"), nullptr);
  // 5 is the end row of the first SALES. The refused duplicate had row 1 and must not have
  // replaced it.
  EXPECT_EQ(rnfind("SALES")->endrow, 5);
  // This name was valid and its corner was not, so a refusal for either reason must leave the
  // table of names alone.
  EXPECT_EQ(rnfind("X"), nullptr);
  EXPECT_EQ(rnfind("AB\tC"), nullptr);
  // A later formula names the range.
  run({"@SUM(SALES) at B7", [](WKSFILE* w) { return WKSFORM(w, 0x20, 1, 6, "@SUM($SALES)"); },
       hex("10 00 1B 00 FF 01 00 06 00  00 00 00 00 00 00 00 00  0C 00"
           "02 00 00 01 00 00 00 05 00 50 01 03"),
       ""});
}

TEST_F(WriterTest, AFailedWriteIsReported) {
  // On Linux every write to this device fails with ENOSPC, which gives a full disk without filling
  // one.
  const int full = pc::dos_open("/dev/full", pc::kOpenWrite);
  ASSERT_GE(full, 0);
  // Kept so that the handle can be given its own file again at the end; the fixture goes on using
  // the handle after this test.
  const int16_t file = wk_.fd;
  wk_.fd = static_cast<int16_t>(full);
  EXPECT_EQ(WKSLABEL(&wk_, 0x20, 0, 0, "abc"), -1);
  // The 14 bytes are 4 of opcode and length, 5 of cell head, the apostrophe, "abc" and the NUL.
  // The line names WKSWREC, the routine that does the writing, not WKSLABEL.
  EXPECT_EQ(pc::test::take_stderr(),
            std::string("*** WKSWREC requested 14 bytes; wrote -1 bytes: ") +
                std::strerror(ENOSPC) + "\n");
  pc::dos_close(full);
  wk_.fd = file;
}

}  // namespace

namespace {

// The format byte from its type and decimals, and its words: every byte the
// builder gives is stored as built by the cell writers, and nothing else
// comes from it; the words are wksdump's.
TEST_F(WriterTest, FormatBytesBuiltAndNamed) {
  int built = 0;
  for (const int protect : {0, static_cast<int>(WKSF_PROTECT)}) {
    for (int type = 0; type <= 0x70; type += 0x10) {
      // Begins one below and ends one above the decimals that a format can hold, 0 to 15, so both
      // edges are tried for every type.
      for (int decimals = -1; decimals <= 16; ++decimals) {
        const int byte = wksfmt(protect | type, decimals);
        SCOPED_TRACE(std::to_string(protect | type) + " " + std::to_string(decimals));
        const bool numeric = type <= WKSF_COMMA && decimals >= 0 && decimals <= 15;
        const bool special = type == WKSF_SPECIAL &&
                             ((decimals >= 0 && decimals <= WKSF_TEXT) || decimals == WKSF_SHEET);
        // Unprotected currency with 0 decimals would be 0x20, the byte that the cell writers take
        // as the default and store as FF. It could not be stored as built, so the builder refuses
        // that one combination; the protected form, 0xA0, is allowed.
        const bool defaulted = (protect | type | decimals) == WKSF_DEFAULT;
        if ((!numeric && !special) || defaulted) {
          EXPECT_EQ(byte, -1);
          continue;
        }
        ++built;
        EXPECT_EQ(byte, protect | type | decimals);
        // Writes a cell with the byte and reads the format back from the start of the record's
        // body, which shows that the writer did not change it.
        ASSERT_EQ(WKSNUM(&wk_, byte, 0, 0, 1.0), 0);
        EXPECT_EQ(wk_.body[0], byte);
      }
    }
  }
  // For each protection setting there are five numeric types with 16 decimals and seven special
  // formats, which is 87. Twice that, less the one that collides with the default, is 173.
  EXPECT_EQ(built, 2 * (5 * 16 + 7) - 1);
  // The builder refuses a type with bits above the low byte, where the cell writers would drop
  // them.
  EXPECT_EQ(wksfmt(WKSF_COMMA | 0x100, 2), -1);
  EXPECT_EQ(wksfmt(WKSF_PROTECT | WKSF_COMMA, 2), 0xC2);
  EXPECT_EQ(wksfmt(WKSF_SPECIAL, WKSF_DMY), 0x72);

  // The top bit gives the protection, the next three bits the type and the low four the decimals.
  // 0xD3 has type 5 and decimals 3, a type without a name, and is shown as 5/3. Bits above the low
  // byte are ignored, so 0x162 reads as 0x62.
  const struct {
    int format;
    const char* words;
  } named[] = {
      {0xC2, "protected, comma 2 decimals"},
      {0x01, "unprotected, fixed 1 decimal"},
      {0x1F, "unprotected, scientific 15 decimals"},
      {0xA0, "protected, currency 0 decimals"},
      {0x33, "unprotected, percent 3 decimals"},
      {0x70, "unprotected, +/-"},
      {0xF1, "protected, general"},
      {0x72, "unprotected, date D-M-Y"},
      {0x73, "unprotected, date D-M"},
      {0x74, "unprotected, date M-Y"},
      {0x75, "unprotected, text"},
      {0xFF, "protected, default"},
      {0x76, "unprotected, unknown format 7/6"},
      {0xD3, "protected, unknown format 5/3"},
      {0x162, "unprotected, unknown format 6/2"},
  };
  char text[WKS_FMTTEXTMAX];
  for (const auto& n : named) {
    EXPECT_STREQ(wksfmttext(n.format, text, sizeof text), n.words);
  }
  std::size_t longest = 0;
  for (int f = 0; f < 256; ++f)
    longest = std::max(longest, std::strlen(wksfmttext(f, text, sizeof text)));
  // Strictly less, because the terminating NUL needs a place in the buffer too.
  EXPECT_LT(longest, static_cast<std::size_t>(WKS_FMTTEXTMAX));
  // The buffer is larger than the size passed, which keeps the cut visible: with 4 bytes allowed,
  // three letters and the NUL are written.
  char small[10] = "xxxxxxxxx";
  EXPECT_STREQ(wksfmttext(0xC2, small, 4), "pro");
  EXPECT_EQ(wksfmttext(0xC2, nullptr, 4), nullptr);
}

}  // namespace

namespace {

// UTF-8 labels: converted into code page 850 by the code-page library, the
// nearest letter or "?" counted, cut at 240 characters after the conversion
// and never inside a character.
TEST_F(WriterTest, LabelsFromUtf8) {
  // With the apostrophe this makes 239 characters, so exactly one more fits. The u-umlaut takes
  // two bytes in UTF-8 but one in code page 850 and is kept, which shows that the limit applies to
  // the converted text.
  const std::string a238(WKS_LABELMAX - 2, 'a');
  // nearest and unknown are what each call should add. A character cut off by the limit is not
  // counted, as the euro sign past the end shows with 0. In the case of invalid bytes, FF becomes
  // a counted "?", while the unfinished C3 at the end leaves neither a character nor a count.
  const struct {
    const char* what;
    std::string text;
    std::string stored;
    std::uint32_t nearest, unknown;
  } cases[] = {
      {"umlaut, sharp s and the euro sign 850 lacks",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "'Gr\x81\xE1"
       "e ?",
       0, 1},
      {"nearest letters",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "'L\xA2"
       "dz",
       2, 0},
      {"a prefix of its own",
       "^Stra\xC3\x9F"
       "e",
       "^Stra\xE1"
       "e",
       0, 0},
      {"bytes that are no UTF-8",
       "a\xFF"
       "b\xC3",
       "'a?b", 0, 1},
      {"the last character that fits", a238 + "\xC3\xBC", "'" + a238 + "\x81", 0, 0},
      {"one past it, left out whole", a238 + "a\xE2\x82\xAC", "'" + a238 + "a", 0, 0},
      {"a character where the bytes would have been cut",
       std::string(237, 'a') + "\xC3\xBC\xC3\xBC", "'" + std::string(237, 'a') + "\x81\x81", 0, 0},
      {"empty", "", "'", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from values other than zero to show that the writer adds to the counts, so one
    // CPCOUNT can gather the total of many labels.
    CPCOUNT count{10, 20};
    ASSERT_EQ(WKSLABELU8(&wk_, 0x20, 0, 0, c.text.c_str(), &count), 0);
    EXPECT_EQ(current(wk_), label(c.stored));
    EXPECT_EQ(count.nearest, 10 + c.nearest);
    EXPECT_EQ(count.unknown, 20 + c.unknown);
  }
  // Null is allowed for the text, which then counts as empty, and for the counter, when the caller
  // wants no counts.
  ASSERT_EQ(WKSLABELU8(&wk_, 0x20, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(current(wk_), label("'"));
  CPCOUNT count{};
  const std::size_t before = wkstest::sofar(wk_).size();
  EXPECT_EQ(WKSLABELU8(&wk_, 0x20, 256, 0, "\xE2\x82\xAC", &count), -1);
  EXPECT_EQ(WKSLABELU8(&wk_, 0x20, 0, 8192, "\xE2\x82\xAC", &count), -1);
  EXPECT_EQ(wkstest::sofar(wk_).size(), before);
  // A refused cell must not add to the counts: the euro sign in both calls would have raised
  // unknown if the text had been counted despite the refusal.
  EXPECT_EQ(count.unknown, 0u);
  EXPECT_EQ(pc::test::take_stderr(),
            "*** WKSLABELU8: Column (256) out of range\n*** WKSLABELU8: Row (8192) out of range\n");
}

}  // namespace
