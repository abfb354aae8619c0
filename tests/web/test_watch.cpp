// tests/web/test_watch.cpp: the screen watcher a page's host sets: called
// where the terminal would be shown, and standard error on the screen.
#include <gtest/gtest.h>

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

}  // namespace
