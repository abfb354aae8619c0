// tests/web/test_watch.cpp: the screen watcher a page's host sets: called
// where the terminal would be shown, and standard error on the screen.
#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/testctl.h"

namespace {

int shows = 0;
void count() {
  ++shows;
}

class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::test::reset();
    shows = 0;
    pc::test::watch_screen(count);
  }
  void TearDown() override { pc::test::watch_screen(nullptr); }
};

TEST_F(Watch, CalledWhenTheActivePagesCursorIsSet) {
  pc::bios_setcursor(0, 3, 4);
  EXPECT_EQ(shows, 1);
  pc::bios_setcursor(1, 3, 4);  // a page not shown
  EXPECT_EQ(shows, 1);
  pc::bios_teletype('x');
  EXPECT_EQ(shows, 2);
  pc::test::watch_screen(nullptr);
  pc::bios_setcursor(0, 0, 0);
  EXPECT_EQ(shows, 2);
}

TEST_F(Watch, StandardErrorGoesToTheScreenAndIsShownOnce) {
  pc::test::set_cursor(0, 10, 5);
  shows = 0;
  pc::dos_eprintf("*** one\ntwo");
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(pc::test::take_stderr(), "");
  const auto rows = pc::test::screen_rows();
  EXPECT_EQ(rows[10].substr(0, 12), "     *** one");
  EXPECT_EQ(rows[11].substr(0, 4), "two ");  // the line feed is CR LF
}

// The page's own run: shown at each show, one show for a line of standard
// error, no keys, and the backend from before back afterwards.
TEST(RunInPage, ShowsTheScreenAndGivesTheBackendBack) {
  pc::test::reset();
  pc::test::set_keys("y");
  shows = 0;
  static int key = 0;
  const int status = pc::run_in_page(
      [](int, char**) {
        pc::bios_setcursor(0, 2, 0);
        pc::dos_eprintf("*** gone\n");
        key = pc::dos_getkey();
        return 3;
      },
      0, nullptr, count);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(shows, 2);
  EXPECT_EQ(key, pc::kEndOfInput);
  EXPECT_EQ(pc::test::screen_rows()[2].substr(0, 8), "*** gone");
  pc::bios_setcursor(0, 0, 0);
  EXPECT_EQ(shows, 2);
  EXPECT_EQ(pc::dos_getkey(), 'y');  // the test's keys again
}

// A stop line reaches the page's own record as well as the screen, where a
// table's bytes may scroll it away; nothing goes there once the run is over.
TEST(RunInPage, HandsTheReportedLinesToThePage) {
  pc::test::reset();
  static std::string reported;
  reported.clear();
  const auto take = [](const char* text, std::size_t len) { reported.append(text, len) += '|'; };
  const int status = pc::run_in_page(
      [](int, char**) {
        pc::dos_report("3 fields not copied");
        pc::dos_report("1 record not copied");
        return 2;
      },
      0, nullptr, count, take);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(reported, "3 fields not copied|1 record not copied|");
  pc::dos_report("after the run");
  EXPECT_EQ(reported, "3 fields not copied|1 record not copied|");
}

}  // namespace
