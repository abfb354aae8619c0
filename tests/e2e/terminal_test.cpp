// tests/e2e/terminal_test.cpp: the built tabsheet on a real terminal, an
// 80 x 25 tmux pane: the usage text on its rows in yellow on blue, the
// banner, and the overwrite question answered by keys sent to the pane.
// The pane is polled with a deadline; nothing waits a fixed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/support.h"
#include "tests/support/child.h"

namespace {

namespace fs = std::filesystem;
using tabsheet_test::quote;

// One cell of the captured pane: its character and colours, each colour a
// palette index 0-15, or -1 for the terminal's default.
struct Cell {
  char ch;
  int fg;
  int bg;
};
using Row = std::vector<Cell>;

// Palette index of an SGR colour: 30-37 / 40-47, 90-97 / 100-107, or
// 38;5;n / 48;5;n with n below 16.
void sgr(const std::vector<int>& p, int& fg, int& bg) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0)
      fg = bg = -1;
    else if (v >= 30 && v <= 37)
      fg = v - 30;
    else if (v >= 90 && v <= 97)
      fg = v - 90 + 8;
    else if (v == 39)
      fg = -1;
    else if (v >= 40 && v <= 47)
      bg = v - 40;
    else if (v >= 100 && v <= 107)
      bg = v - 100 + 8;
    else if (v == 49)
      bg = -1;
    else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? fg : bg) = p[i + 2];
      i += 2;
    }
  }
}

// The rows of a capture with escapes (capture-pane -e): colours carry on
// from row to row until changed.
std::vector<Row> cells(const std::string& capture) {
  std::vector<Row> rows(1);
  int fg = -1, bg = -1;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    const char c = capture[i];
    if (c == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::vector<int> params(1, 0);
      for (i += 2; i < capture.size() && capture[i] != 'm'; ++i) {
        if (capture[i] == ';')
          params.push_back(0);
        else if (capture[i] >= '0' && capture[i] <= '9')
          params.back() = params.back() * 10 + (capture[i] - '0');
      }
      sgr(params, fg, bg);
    } else if (c == '\n') {
      rows.emplace_back();
    } else {
      rows.back().push_back({c, fg, bg});
    }
  }
  return rows;
}

std::string text(const Row& row) {
  std::string s;
  for (const Cell& c : row) s += c.ch;
  return s.erase(s.find_last_not_of(' ') + 1);
}

// The program in a pane of its own tmux server; after the program the pane
// shows its exit status and stays.
class Pane : public tabsheet_test::TmuxPane {
 public:
  Pane(const fs::path& dir, const std::string& args)
      : TmuxPane("cd " + quote(dir.string()) + " && env -u NO_COLOR " + quote(TABSHEET_EXE) + " " +
                 args + "; echo \"[status $?]\"; sleep 3600") {}
  // The rows of the pane that hold text, without trailing blanks.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const Row& r : cells(capture())) {
      if (!text(r).empty()) out.push_back(text(r));
    }
    return out;
  }
};

constexpr int kYellow = 11;  // 0x1E: bright yellow (14 on the PC's palette) on blue
constexpr int kBlue = 4;

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!tabsheet_test::have("tmux")) GTEST_SKIP() << "tmux is not installed";
  }
  apptest::ScratchDir dir_;
};

// Expects every character of a row that holds the text in the program's
// colours; returns the row's index or -1.
int rowof(const std::vector<Row>& rows, const std::string& line) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (text(rows[r]) != line) continue;
    for (std::size_t c = 0; c < line.size(); ++c) {
      EXPECT_EQ(rows[r][c].fg, kYellow) << line << " column " << c;
      EXPECT_EQ(rows[r][c].bg, kBlue) << line << " column " << c;
    }
    return static_cast<int>(r);
  }
  ADD_FAILURE() << "no row shows: " << line;
  return -1;
}

TEST_F(Terminal, UsageTextInItsColours) {
  Pane pane(dir_.path(), "");
  ASSERT_TRUE(pane.ok());
  ASSERT_TRUE(pane.waitfor("[status 1]")) << pane.capture();
  const std::vector<Row> rows = cells(pane.capture(true, false));
  // The form feed cleared the screen: the usage text fills it from its top
  // row, each line on its own row as on the PC's screen. The pane's top row
  // stays in view, and the shell's line follows the cursor's row (the one
  // under the usage line) as on the PC.
  const int top = rowof(rows, "TABSHEET - version 1.0");
  EXPECT_EQ(top, 0) << pane.capture();
  ASSERT_GT(rows.size(), 22u);
  EXPECT_EQ(text(rows[22]), "[status 1]");
  EXPECT_EQ(rowof(rows, " 1) Column widths are adjusted appropriately for the dBASE field widths."),
            top + 9);
  EXPECT_EQ(rowof(rows, "10) The worksheet suffix defaults to .WKS but will accept .WK1 or .WKR."),
            top + 18);
  EXPECT_EQ(rowof(rows, "USAGE:  TABSHEET dbasefile spreadsheetfile"), top + 20);
  // The cleared screen is blue all over, the blank rows too.
  ASSERT_GT(top + 19, 0);
  for (const Cell& c : rows[static_cast<std::size_t>(top + 19)]) EXPECT_EQ(c.bg, kBlue);
}

// x and Enter change nothing; y is echoed as Y and the run goes on. (Ctrl-C
// was once among the keys ignored; it answers N now.)
TEST_F(Terminal, OtherKeysShowNothingThenYes) {
  apptest::fixture("SUMS.DBF");
  apptest::writefile("SUMS.WKS", "old worksheet");
  Pane pane(dir_.path(), "sums");
  ASSERT_TRUE(pane.ok());
  ASSERT_TRUE(pane.waitfor("overwrite (Y/N)?")) << pane.capture();
  ASSERT_TRUE(pane.waitraw()) << "the keys are not read raw";
  pane.keys("x");
  pane.keys("Enter");
  pane.keys("y");
  ASSERT_TRUE(pane.waitfor("[status 0]")) << pane.capture();
  const std::vector<std::string> shown = pane.lines();
  const std::vector<std::string> want = {"TABSHEET - version 1.0",
                                         "Free software by the TABSHEET developers.",
                                         "SUMS.WKS exists, overwrite (Y/N)? Y",
                                         "Copying SUMS.DBF to SUMS.WKS",
                                         "    3 records copied...",
                                         "[status 0]"};
  EXPECT_EQ(shown, want);
  const std::vector<Row> rows = cells(pane.capture(true));
  rowof(rows, "TABSHEET - version 1.0");
  rowof(rows, "Free software by the TABSHEET developers.");
  EXPECT_NE(apptest::readfile("SUMS.WKS"), "old worksheet");
}

// Each key that leaves the question answers N, echoed, on a terminal in
// raw mode: Ctrl-C raises no signal there, and Ctrl-D is the byte 04h.
TEST_F(Terminal, LeavingKeysAnswerNo) {
  apptest::fixture("SUMS.DBF");
  apptest::writefile("SUMS.WKS", "old worksheet");
  for (const char* key : {"C-c", "Escape", "q", "C-d"}) {
    SCOPED_TRACE(key);
    Pane pane(dir_.path(), "sums");
    ASSERT_TRUE(pane.ok());
    ASSERT_TRUE(pane.waitfor("overwrite (Y/N)?")) << pane.capture();
    ASSERT_TRUE(pane.waitraw()) << "the keys are not read raw";
    pane.keys(key);
    ASSERT_TRUE(pane.waitfor("[status 1]")) << pane.capture();
    const std::vector<std::string> shown = pane.lines();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], "SUMS.WKS exists, overwrite (Y/N)? N");
    EXPECT_EQ(apptest::readfile("SUMS.WKS"), "old worksheet");
  }
}

// The worksheet into a FIFO whose reader takes nothing for three seconds:
// the count of the records copied so far is on the screen while the write
// waits, before the reader has read a byte.
TEST_F(Terminal, CountShownWhileAWriteWaits) {
  apptest::fixture("LONG.DBF");
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe.wks").c_str(), 0644), 0);
  std::atomic<bool> reading = false;
  std::thread reader([&] {
    const int fd = ::open((dir_.path() / "pipe.wks").c_str(), O_RDONLY);
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    reading = true;
    char buf[65536];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  });
  Pane pane(dir_.path(), "long pipe.wks");
  ASSERT_TRUE(pane.ok());
  const std::regex counted(" *[1-9][0-9]* records copied\\.\\.\\.");
  bool shown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& line : pane.lines()) shown = shown || std::regex_match(line, counted);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(shown && !reading) << pane.capture();
  reader.join();
  EXPECT_TRUE(pane.waitfor("[status 0]")) << pane.capture();
}

TEST_F(Terminal, NoIsEchoedAndStops) {
  apptest::fixture("SUMS.DBF");
  apptest::writefile("SUMS.WKS", "old worksheet");
  Pane pane(dir_.path(), "sums");
  ASSERT_TRUE(pane.ok());
  ASSERT_TRUE(pane.waitfor("overwrite (Y/N)?")) << pane.capture();
  ASSERT_TRUE(pane.waitraw()) << "the keys are not read raw";
  pane.keys("n");
  ASSERT_TRUE(pane.waitfor("[status 1]")) << pane.capture();
  const std::vector<std::string> shown = pane.lines();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "SUMS.WKS exists, overwrite (Y/N)? N");
  EXPECT_EQ(apptest::readfile("SUMS.WKS"), "old worksheet");
}

}  // namespace
