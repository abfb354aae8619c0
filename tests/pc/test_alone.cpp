// A program that uses the libraries on its own (no emulated program running,
// no test controls) gets the host's names exactly as it gives them: no case
// variant is looked for, and a backslash is an ordinary character. This test
// program never touches the test controls, so it is such a program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "pc/pc.h"
#include "tests/support/files.h"
#include "wks/wks.h"

namespace {

namespace fs = std::filesystem;

TEST(OnItsOwn, NamesAreTheHostsAsGiven) {
  const tabsheet_test::TempDir dir("alone");
  const fs::path report = dir.path() / "REPORT.WKS";
  tabsheet_test::writefile(report, "someone else's worksheet");

  WKSFILE wk;
  const std::string lower = (dir.path() / "report.wks").string();
  ASSERT_EQ(WKSOPEN(&wk, "", lower.c_str()), &wk);
  ASSERT_EQ(WKSCLOSE(&wk), 0);
  EXPECT_EQ(tabsheet_test::readfile(report), "someone else's worksheet");
  EXPECT_EQ(tabsheet_test::readfile(lower).size(), 10u);  // BOF and EOF

  const std::string backslash = (dir.path() / "a\\b.wks").string();
  ASSERT_EQ(WKSOPEN(&wk, "", backslash.c_str()), &wk);
  ASSERT_EQ(WKSCLOSE(&wk), 0);
  EXPECT_TRUE(fs::is_regular_file(backslash));
  EXPECT_FALSE(fs::exists(dir.path() / "a"));

  // Reading by a name of another case finds nothing.
  EXPECT_EQ(WKSOPEN(&wk, (dir.path() / "Report.wks").c_str(), ""), nullptr);
}

// The BIOS clock is the host's: 65536 / 1193182 s a tick, so 200 ms hold
// at least three whole ticks.
TEST(OnItsOwn, TheBiosClockTicksWithTheHostsTime) {
  const std::uint32_t before = pc::bios_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GE(pc::bios_ticks() - before, 3u);
}

}  // namespace
