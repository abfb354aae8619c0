// The program on the host, driven from outside: through pipes (plain lines,
// keys from a pipe, end of input, standard error apart), through a
// pseudo-terminal (the inline screen, keys in raw mode, the terminal's
// settings put back on every way out), and in a tmux pane when tmux is
// installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/pc/terminal_model.h"
#include "tests/support/child.h"

namespace {

using pc_test::Terminal;

const std::string kBanner = "\nDEMO - version 1.0\nA test of the presenter.\n";

struct Outcome {
  std::string out, err;
  int status = -1;  // the exit status, or 128 + the signal
};

// Runs the demo with pipes on all three streams; `keys` are its input.
Outcome run_piped(const std::string& scenario, const std::string& keys, bool close_output = false) {
  tabsheet_test::Spawn run;
  run.argv = {PC_HOST_DEMO, scenario};
  run.input = keys;
  run.close_output = close_output;
  const tabsheet_test::Finished f = tabsheet_test::spawn(run);
  return {f.out, f.err, f.status()};
}

TEST(HostPipes, PlainLinesKeysFromThePipeAndStandardErrorApart) {
  const Outcome yes = run_piped("prompt", "xq\x03y");
  EXPECT_EQ(yes.status, 0);
  EXPECT_EQ(yes.out, kBanner +
                         "\nDEMO.WKS exists, overwrite (Y/N)? Y\n"
                         "Copying A.DBF to DEMO.WKS\n"
                         "    3 records copied...\n");
  EXPECT_EQ(yes.err, "*** DEMO: a library line\n*** DEMO: a line during the count\n");

  const Outcome eof = run_piped("prompt", "x");
  EXPECT_EQ(eof.status, 1) << "end of input answers no";
  EXPECT_EQ(eof.out, kBanner + "\nDEMO.WKS exists, overwrite (Y/N)? N\n");
  EXPECT_EQ(eof.err, "");
}

// The screen is only a view: a reader of standard output that has gone does
// not stop the program.
TEST(HostPipes, AClosedStandardOutputEndsOnlyTheView) {
  const Outcome o = run_piped("prompt", "y", /*close_output=*/true);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "*** DEMO: a library line\n*** DEMO: a line during the count\n");
}

TEST(HostPipes, FormFeedAndExitFromInsideTheProgram) {
  const Outcome usage = run_piped("usage", "");
  EXPECT_EQ(usage.status, 1);
  std::string expected = kBanner + "DEMO - version 1.0\n";
  for (int i = 1; i <= 20; ++i) expected += "usage line " + std::to_string(i) + "\n";
  expected += "\nUSAGE:  DEMO file\n";
  EXPECT_EQ(usage.out, expected);

  const Outcome quit = run_piped("exit", "");
  EXPECT_EQ(quit.status, 7);
  EXPECT_EQ(quit.out, kBanner) << "the screen is written out when exit() is called";
}

// ---- A pseudo-terminal

class HostPty : public ::testing::Test {
 protected:
  // no_color: the value of NO_COLOR, or null for none.
  void start(const std::string& scenario, const char* no_color = nullptr,
             const char* term = "xterm") {
    std::optional<std::string> colour;
    if (no_color != nullptr) colour = no_color;
    child_.emplace(std::vector<std::string>{PC_HOST_DEMO, scenario},
                   tabsheet_test::Env{{"TERM", term}, {"LANG", "C.UTF-8"}, {"NO_COLOR", colour}});
    ASSERT_TRUE(child_->started());
  }
  // Reads the program's output until it holds `text`.
  bool wait_for(const std::string& text, std::size_t from = 0) { return child_->await(text, from); }
  // Reads the output until it holds the question and the terminal takes keys
  // raw: the question is shown a moment before its key wait sets the
  // terminal, and a Ctrl-C typed in that moment is a signal.
  bool wait_question(std::size_t from = 0) {
    return wait_for("(Y/N)?", from) &&
           child_->await_settings([](const termios& t) { return (t.c_lflag & ISIG) == 0; });
  }
  void send(const std::string& keys) { ASSERT_TRUE(child_->type(keys)); }
  int wait_exit() { return tabsheet_test::exit_code(child_->wait_exit()); }
  const std::string& out() const { return child_->shown(); }
  // The terminal's settings are those it had before the run.
  void expect_settings_back() {
    const termios now = child_->now();
    const termios& before = child_->before();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], before.c_cc[VTIME]);
  }
  bool echo_is_off() { return !(child_->now().c_lflag & ECHO); }
  // What the user sees: the output replayed on an 80 x 25 terminal.
  Terminal screen() const {
    Terminal t(80, 25);
    t.feed(out());
    return t;
  }

  std::optional<tabsheet_test::PtyChild> child_;
};

TEST_F(HostPty, ShowsTheScreenInlineAndTakesKeysRaw) {
  start("prompt");
  ASSERT_TRUE(wait_question());
  EXPECT_TRUE(echo_is_off());
  send("x\x03\r");  // not answers: nothing happens, Ctrl-C included
  send("y");
  EXPECT_EQ(wait_exit(), 0);
  expect_settings_back();
  const Terminal t = screen();
  const std::vector<std::string> expected = {
      "",
      "DEMO - version 1.0",
      "A test of the presenter.",
      "",
      // On the terminal that shows the screen, the library's lines come
      // between the program's own, each on a row of its own: after the
      // echo, and under the counter, which goes on in the row below.
      "DEMO.WKS exists, overwrite (Y/N)? Y",
      "*** DEMO: a library line",
      "",
      "Copying A.DBF to DEMO.WKS",
      "    2 records copied...",
      "*** DEMO: a line during the count",
      "    3",
  };
  EXPECT_EQ(t.texts(), expected);
  EXPECT_EQ(t.sgr_at(1, 0), "0;93;44");
  EXPECT_EQ(t.cursor_line(), expected.size());
  EXPECT_EQ(t.x, 0);
  EXPECT_EQ(t.sgr, "");
  EXPECT_EQ(out().find("\x1b[?1049"), std::string::npos) << "no alternate screen";
  EXPECT_EQ(t.autowraps, 0);
}

TEST_F(HostPty, NoColorKeepsTheTextAndDropsTheColours) {
  start("usage", "1");
  EXPECT_EQ(wait_exit(), 1);
  EXPECT_EQ(out().find("\x1b[0;"), std::string::npos);
  const Terminal t = screen();
  const std::vector<std::string> texts = t.texts();
  ASSERT_GE(texts.size(), 23u);
  EXPECT_EQ(texts[0], "DEMO - version 1.0") << "the form feed cleared the terminal";
  EXPECT_EQ(texts[22], "USAGE:  DEMO file");
}

// The convention counts only a value: NO_COLOR set to nothing keeps colours.
TEST_F(HostPty, EmptyNoColorKeepsTheColours) {
  start("usage", "");
  EXPECT_EQ(wait_exit(), 1);
  EXPECT_NE(out().find("\x1b[0;"), std::string::npos);
}

TEST_F(HostPty, DumbTerminalGetsPlainLines) {
  start("prompt", nullptr, "dumb");
  ASSERT_TRUE(wait_question());
  send("y");
  EXPECT_EQ(wait_exit(), 0);
  expect_settings_back();
  EXPECT_EQ(out().find('\x1b'), std::string::npos);
  std::string lines;
  for (char c : out()) {
    if (c != '\r') lines += c;  // the terminal's own line ends
  }
  EXPECT_EQ(lines, kBanner +
                       "\nDEMO.WKS exists, overwrite (Y/N)? Y\n*** DEMO: a library line\n"
                       "\nCopying A.DBF to DEMO.WKS\n"
                       "    2 records copied...\n*** DEMO: a line during the count\n"
                       "    3\n");
}

// A new size while a key is awaited: the screen is shown again on fresh
// lines in the new width.
TEST_F(HostPty, ResizeAtThePromptShowsTheScreenAgain) {
  start("prompt");
  ASSERT_TRUE(wait_question());
  const std::size_t before = out().size();
  ASSERT_TRUE(child_->resize(25, 60));
  ASSERT_TRUE(wait_question(before));
  send("y");
  EXPECT_EQ(wait_exit(), 0);
  Terminal wide(80, 25);
  wide.feed(out().substr(0, before));
  wide.columns = 60;
  wide.feed(out().substr(before));
  EXPECT_EQ(wide.autowraps, 0);
  const std::vector<std::string> texts = wide.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "DEMO - version 1.0"), 2);
  EXPECT_EQ(texts.back(), "    3");
}

// Each way out leaves the terminal as it was found, with the output ended
// on a fresh line, and the status telling how the program ended.
TEST_F(HostPty, EveryWayOutPutsTheTerminalBack) {
  struct Case {
    const char* scenario;
    const char* wait;  // output to wait for
    const char* keys;  // then sent
    int signal;        // or sent
    int status;
  };
  const Case cases[] = {
      {"prompt", "(Y/N)?", nullptr, SIGTERM, 128 + SIGTERM},
      {"prompt", "(Y/N)?", nullptr, SIGHUP, 128 + SIGHUP},
      {"prompt", "(Y/N)?", nullptr, SIGINT, 128 + SIGINT},
      {"busy", "busy", "\x03", 0, 128 + SIGINT},  // Ctrl-C while no key is awaited
      {"prompt", "(Y/N)?", "n", 0, 1},
      {"exit", "presenter", nullptr, 0, 7},
  };
  for (const Case& c : cases) {
    child_.reset();
    start(c.scenario);
    ASSERT_TRUE(wait_for(c.wait)) << c.scenario;
    if (c.keys) send(c.keys);
    if (c.signal) child_->signal(c.signal);
    EXPECT_EQ(wait_exit(), c.status) << c.scenario << " " << c.signal;
    expect_settings_back();
    const Terminal t = screen();
    EXPECT_EQ(t.x, 0) << c.scenario << " " << c.signal;
    EXPECT_EQ(t.sgr, "");
    EXPECT_GT(t.cursor_line(), 2u);
    EXPECT_EQ(t.text(t.cursor_line()), "") << "a fresh line";
  }
}

// ---- tmux

TEST(HostTmux, TheScreenInAnEightyByTwentyFivePane) {
  if (!tabsheet_test::have("tmux")) GTEST_SKIP() << "tmux is not installed";
  tabsheet_test::TmuxPane pane("env TERM=screen LANG=C.UTF-8 " +
                               tabsheet_test::quote(PC_HOST_DEMO) +
                               " prompt; echo status=$?; sleep 60");
  ASSERT_TRUE(pane.ok());
  const bool asked = pane.waitfor("(Y/N)?", false);
  if (asked) {
    pane.keys("x C-c Enter");
    pane.keys("y");
  }
  const bool done = asked && pane.waitfor("status=0", false);
  const std::string text = pane.capture(false, false), colored = pane.capture(true, false);
  ASSERT_TRUE(done) << text;
  EXPECT_NE(text.find("DEMO - version 1.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DEMO.WKS exists, overwrite (Y/N)? Y\n*** DEMO: a library line\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    2 records copied...\n*** DEMO: a line during the count\n    3\n"
                      "status=0"),
            std::string::npos)
      << text;
  // Yellow on blue as tmux reports it.
  const std::size_t banner = colored.find("DEMO - version");
  ASSERT_NE(banner, std::string::npos);
  const std::size_t line = colored.rfind('\n', banner);
  const std::string style = colored.substr(line + 1, banner - line - 1);
  EXPECT_NE(style.find("93"), std::string::npos) << style;
  EXPECT_NE(style.find("44"), std::string::npos) << style;
}

}  // namespace
