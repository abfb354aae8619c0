// The DOS console of a test run: keys from the script, character output
// through the teletype, and standard error captured.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "pc/pc.h"
#include "pc/testctl.h"

namespace {

TEST(Keys, ComeInOrderThenEndOfInputForGood) {
  pc::test::reset();
  EXPECT_EQ(pc::dos_getkey(), pc::kEndOfInput) << "a fresh machine has no keys";
  pc::test::set_keys(std::string("y\x03\r\xff", 4));
  EXPECT_EQ(pc::test::keys_left(), 4u);
  EXPECT_EQ(pc::dos_getkey(), 'y');
  EXPECT_EQ(pc::dos_getkey(), 3);   // Ctrl-C is a key
  EXPECT_EQ(pc::dos_getkey(), 13);  // Enter
  EXPECT_EQ(pc::dos_getkey(), 255);
  EXPECT_EQ(pc::test::keys_left(), 0u);
  EXPECT_EQ(pc::dos_getkey(), pc::kEndOfInput);
  EXPECT_EQ(pc::dos_getkey(), pc::kEndOfInput);
  pc::test::reset();
  EXPECT_EQ(pc::dos_getkey(), pc::kEndOfInput) << "reset drops the keys";
}

// The echo of an answer lands at the cursor in the cell's own attribute and
// moves the cursor on, as the BIOS teletype does for DOS.
TEST(Console, EchoGoesThroughTheTeletypeAtTheCursor) {
  pc::test::reset();
  pc::colormem()[(24 * 80 + 35) * 2 + 1] = 0x1E;
  pc::test::set_cursor(0, 24, 35);
  pc::dos_putch('Y');
  EXPECT_EQ(pc::test::screen_rows()[24][35], 'Y');
  EXPECT_EQ(pc::test::attr_at(24, 35), 0x1E);
  std::uint8_t row = 0, col = 0;
  pc::bios_getcursor(0, &row, &col);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(col, 36);
  pc::dos_putch('\r');
  pc::dos_putch('\n');
  EXPECT_EQ(pc::test::screen_rows()[23].substr(35, 1), "Y");
}

TEST(StandardError, LinesAreCapturedWhole) {
  pc::test::reset();
  pc::dos_eprintf("*** WKSOPEN: %s\n", "Duplicate range name");
  const std::string long_name(3000, 'n');
  pc::dos_eprintf("%s", long_name.c_str());
  EXPECT_EQ(pc::test::take_stderr(), "*** WKSOPEN: Duplicate range name\n" + long_name);
  EXPECT_EQ(pc::test::take_stderr(), "");
  pc::dos_eprintf("lost");
  pc::test::reset();
  EXPECT_EQ(pc::test::take_stderr(), "") << "reset starts a new capture";
}

// The routine set before standard error runs before each line, whatever
// writes it (a perror too), and its own lines do not call it again; reset
// takes it away.
std::string before_lines;
void write_first() {
  before_lines += "[" + pc::test::take_stderr() + "]";
  pc::dos_eprintf("first\n");
}

TEST(StandardError, TheRoutineBeforeALineRunsFirst) {
  pc::test::reset();
  before_lines.clear();
  EXPECT_EQ(pc::dos_before_stderr(write_first), nullptr);
  pc::dos_eprintf("one\n");
  errno = ENOENT;
  pc::dos_perror("two");
  EXPECT_EQ(before_lines, "[][first\none\n]");
  EXPECT_EQ(pc::test::take_stderr(), "first\ntwo: No such file or directory\n");
  EXPECT_EQ(pc::test::take_stderr(), "");
  pc::dos_eprintf("%s", "");  // nothing to write, nothing to come first
  EXPECT_EQ(before_lines, "[][first\none\n]");
  pc::test::reset();
  pc::dos_eprintf("three\n");
  EXPECT_EQ(pc::test::take_stderr(), "three\n");
  EXPECT_EQ(before_lines, "[][first\none\n]");
}

TEST(StandardError, PerrorDescribesErrnoAndKeepsIt) {
  struct Case {
    const char* text;
    int error;
    std::string line;
  };
  const Case cases[] = {
      {"SALES.WKS", ENOENT, "SALES.WKS: No such file or directory\n"},
      {"*** WKSWREC requested 10 bytes; wrote 4 bytes", ENOSPC,
       "*** WKSWREC requested 10 bytes; wrote 4 bytes: No space left on device\n"},
      {"", EACCES, "Permission denied\n"},
      {nullptr, EACCES, "Permission denied\n"},
  };
  for (const Case& c : cases) {
    pc::test::reset();
    errno = c.error;
    pc::dos_perror(c.text);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(pc::test::take_stderr(), c.line);
  }
}

}  // namespace
