// The program on the host, driven from outside: through pipes (plain lines,
// keys from a pipe, end of input, standard error apart), through a
// pseudo-terminal (the inline screen, keys in raw mode, the terminal's
// settings put back on every way out), and in a tmux pane when tmux is
// installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/pc/terminal_model.h"

namespace {

using pc_test::Terminal;

// A guard against a run that hangs; no test measures time.
constexpr auto kPatience = std::chrono::seconds(20);

const std::string kBanner = "\nDEMO - version 1.0\nA test of the presenter.\n";

struct Outcome {
  std::string out, err;
  int status = -1;  // the exit status, or 128 + the signal
};

int decode(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

void read_into(int fd, std::string& s) {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
}

// Runs the demo with pipes on all three streams; `keys` are its input.
Outcome run_piped(const std::string& scenario, const std::string& keys, bool close_output = false) {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::execl(PC_HOST_DEMO, PC_HOST_DEMO, scenario.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (close_output) ::close(out[0]);
  if (!keys.empty()) {
    EXPECT_EQ(::write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  ::close(in[1]);
  Outcome o;
  if (!close_output) {
    read_into(out[0], o.out);
    ::close(out[0]);
  }
  read_into(err[0], o.err);
  ::close(err[0]);
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  o.status = decode(ws);
  return o;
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
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave_, fd);
      ::close(master_);
      ::close(slave_);
      ::setenv("TERM", term, 1);
      ::setenv("LANG", "C.UTF-8", 1);
      if (no_color == nullptr) {
        ::unsetenv("NO_COLOR");
      } else {
        ::setenv("NO_COLOR", no_color, 1);
      }
      ::execl(PC_HOST_DEMO, PC_HOST_DEMO, scenario.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void TearDown() override {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  void pump(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) out_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Reads the program's output until it holds `text`.
  bool wait_for(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (out_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pump(50);
    }
    return true;
  }
  void send(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int wait_exit() {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    int ws = 0;
    while (::waitpid(pid_, &ws, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      pump(20);
    }
    reaped_ = true;
    pump(50);
    pump(0);
    return decode(ws);
  }
  // The terminal's settings are those it had before the run.
  void expect_settings_back() {
    termios now{};
    ASSERT_EQ(::tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, before_.c_lflag);
    EXPECT_EQ(now.c_iflag, before_.c_iflag);
    EXPECT_EQ(now.c_oflag, before_.c_oflag);
    EXPECT_EQ(now.c_cc[VMIN], before_.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], before_.c_cc[VTIME]);
  }
  bool echo_is_off() {
    termios now{};
    return ::tcgetattr(slave_, &now) == 0 && !(now.c_lflag & ECHO);
  }
  // What the user sees: the output replayed on an 80 x 25 terminal.
  Terminal screen() const {
    Terminal t(80, 25);
    t.feed(out_);
    return t;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  termios before_{};
  std::string out_;
};

TEST_F(HostPty, ShowsTheScreenInlineAndTakesKeysRaw) {
  start("prompt");
  ASSERT_TRUE(wait_for("(Y/N)?"));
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
  EXPECT_EQ(out_.find("\x1b[?1049"), std::string::npos) << "no alternate screen";
  EXPECT_EQ(t.autowraps, 0);
}

TEST_F(HostPty, NoColorKeepsTheTextAndDropsTheColours) {
  start("usage", "1");
  EXPECT_EQ(wait_exit(), 1);
  EXPECT_EQ(out_.find("\x1b[0;"), std::string::npos);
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
  EXPECT_NE(out_.find("\x1b[0;"), std::string::npos);
}

TEST_F(HostPty, DumbTerminalGetsPlainLines) {
  start("prompt", nullptr, "dumb");
  ASSERT_TRUE(wait_for("(Y/N)?"));
  send("y");
  EXPECT_EQ(wait_exit(), 0);
  expect_settings_back();
  EXPECT_EQ(out_.find('\x1b'), std::string::npos);
  std::string lines;
  for (char c : out_) {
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
  ASSERT_TRUE(wait_for("(Y/N)?"));
  const std::size_t before = out_.size();
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 60;
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  const auto again = [&] { return out_.find("(Y/N)?", before) != std::string::npos; };
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!again() && std::chrono::steady_clock::now() < end) pump(50);
  ASSERT_TRUE(again());
  send("y");
  EXPECT_EQ(wait_exit(), 0);
  Terminal wide(80, 25);
  wide.feed(out_.substr(0, before));
  wide.columns = 60;
  wide.feed(out_.substr(before));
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
    TearDown();
    master_ = slave_ = -1;
    pid_ = -1;
    reaped_ = false;
    out_.clear();
    start(c.scenario);
    ASSERT_TRUE(wait_for(c.wait)) << c.scenario;
    if (c.keys) send(c.keys);
    if (c.signal) ::kill(pid_, c.signal);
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

bool have_tmux() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

std::string capture(const std::string& cmd) {
  std::string s;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    ::pclose(p);
  }
  return s;
}

TEST(HostTmux, TheScreenInAnEightyByTwentyFivePane) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string tmux = "tmux -L pc_host_test_" + std::to_string(::getpid()) + " ";
  const std::string start = tmux +
                            "new-session -d -x 80 -y 25 -s demo \"env TERM=screen LANG=C.UTF-8 " +
                            PC_HOST_DEMO + " prompt; echo status=\\$?; sleep 60\"";
  ASSERT_EQ(std::system(start.c_str()), 0);
  auto pane = [&](bool colors) {
    return capture(tmux + "capture-pane -p " + (colors ? "-e " : "") + "-t demo");
  };
  auto wait_for = [&](const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (pane(false).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  };
  const bool asked = wait_for("(Y/N)?");
  if (asked) {
    std::system((tmux + "send-keys -t demo x C-c Enter").c_str());
    std::system((tmux + "send-keys -t demo y").c_str());
  }
  const bool done = asked && wait_for("status=0");
  const std::string text = pane(false), colored = pane(true);
  std::system((tmux + "kill-server").c_str());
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
