// tests/support/child.h: running other programs from a test: a shell command
// line and its output; a program with pipes on its standard streams; a
// program on the slave side of a pseudo-terminal; a program in a tmux pane.
// Every wait has a deadline, a guard against a hung run that measures
// nothing.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabsheet_test {

// How long a child may take to show what a test waits for.
inline constexpr std::chrono::seconds kPatience{60};

// The exit status of a wait status, 128 + the signal that ended the
// program, or -1 (also for -1, a child that was never waited for).
int exit_code(int wstatus);

// ---- The shell

struct Ran {
  int status;          // the exit status, or -1 when the program did not exit
  std::string output;  // what it wrote to standard output
};

// Runs a shell command line and collects its standard output.
Ran run(const std::string& command);

// A word safe for the shell: the text in single quotes.
std::string quote(const std::string& text);

// Whether the shell finds a program of this name.
bool have(const std::string& program);

// ---- A program with pipes

// Environment changes for a child: a value to set, or none to unset.
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The exit status a child gives when it cannot be prepared or its program
// cannot be run: prepare() ends the child with kCannotPrepare, a failed exec
// with 127; either writes why on standard error first.
inline constexpr int kCannotPrepare = 125;
inline constexpr int kCannotExec = 127;

struct Spawn {
  std::vector<std::string> argv;     // argv[0] is the program's path
  std::string input;                 // standard input, through a pipe
  const char* input_path = nullptr;  // or standard input opened from this file
  bool close_output = false;         // no reader of standard output from the start
  std::filesystem::path cwd;         // the working folder, or this one
  Env env;
  // Runs in the child between fork and exec, after its streams are set: only
  // calls that are safe there.
  std::function<void()> prepare;
};

struct Finished {
  int wstatus = -1;  // as waitpid gives it; -1 when there was no child
  std::string out;   // standard output, read as it came
  std::string err;   // standard error, likewise
  int status() const { return exit_code(wstatus); }
};

// Runs the program and waits for it, reading both its output pipes as they
// fill so that neither blocks it.
Finished spawn(const Spawn& run);

// In a child's prepare(): says why on standard error and ends the child with
// kCannotPrepare.
[[noreturn]] void cannot_prepare(const char* why);

// ---- A pseudo-terminal

// The program on the slave side of a pseudo-terminal, as the leader of its
// own session with that terminal as its controlling one. The test keeps the
// slave open to look at the terminal's settings.
class PtyChild {
 public:
  explicit PtyChild(const std::vector<std::string>& argv, const Env& env = {}, int rows = 25,
                    int columns = 80);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The terminal's settings before the run, and now.
  const termios& before() const { return before_; }
  termios now() const;
  // All the terminal has shown so far.
  const std::string& shown() const { return shown_; }

  // Reads the terminal's output until it holds text after the offset
  // `from`; false if the child ends or the patience runs out first.
  bool await(std::string_view text, std::size_t from = 0);
  // Waits until the terminal's settings meet a test.
  bool await_settings(const std::function<bool(const termios&)>& test);
  // Reads what the terminal has within ms milliseconds; false once it has
  // nothing more to give (the child is gone).
  bool pump(int ms);

  void signal(int sig) const;
  bool type(std::string_view keys) const;
  bool resize(int rows, int columns) const;

  // Keeps reading the output (a handler that writes must not block on a
  // full terminal) until the child has ended, and what it left after; its
  // wait status, or -1 when the patience ran out.
  int wait_exit();

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  termios before_{};
  std::string shown_;
};

// ---- tmux

// A shell command line in a pane of its own tmux server, of the size given;
// the server ends with the pane.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& command, int columns = 80, int rows = 25);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool ok() const { return ok_; }
  // Keys as tmux send-keys names them ("y", "C-c Enter").
  void keys(const std::string& k);
  // The whole pane, history included (or its visible rows only); with the
  // colours as escapes, and trailing blanks kept, when asked.
  std::string capture(bool colours = false, bool history = true);
  // Waits until the pane shows the text; false at the deadline.
  bool waitfor(const std::string& what, bool history = true);
  // Waits until the pane's terminal takes keys raw (its signal keys off), as
  // it does while the program waits for a key: a question is on the screen
  // a moment before that, and a Ctrl-C sent in that moment is a signal.
  // False at the deadline.
  bool waitraw();

 private:
  Ran tmux(const std::string& command);
  std::string server_;
  bool ok_ = false;
};

}  // namespace tabsheet_test
