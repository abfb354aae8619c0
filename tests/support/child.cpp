// tests/support/child.cpp: running other programs from a test.
#include "tests/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

// Starts programs for tests in three ways: as a shell command through run, as a forked child with
// its own pipes through spawn, and on a terminal, which is either a pseudo-terminal held by
// PtyChild or a tmux server driven by TmuxPane. spawn and PtyChild build an Exec before forking,
// so the child finds its arguments and environment ready. PtyChild adds to shown_ only inside
// pump, so its waits keep pumping. TmuxPane sends each request as a separate tmux command through
// run.
extern char** environ;

namespace tabsheet_test {

int exit_code(int wstatus) {
  if (wstatus == -1) return -1;
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  // Follows the shell's convention: a child killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// ---- The shell

Ran run(const std::string& command) {
  Ran ran{-1, ""};
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return ran;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) ran.output.append(buf, n);
  const int w = ::pclose(p);
  // A shell that was itself killed by a signal reports -1, the same as one that could not be
  // started.
  ran.status = w != -1 && WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return ran;
}

std::string quote(const std::string& text) {
  std::string q = "'";
  // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool have(const std::string& program) {
  return run("command -v " + quote(program) + " >/dev/null 2>&1").status == 0;
}

// ---- Children

namespace {

// What a child's exec needs, made before the fork: the child only reads it.
struct Exec {
  std::vector<std::string> args;
  std::vector<std::string> envs;
  std::vector<char*> argv;
  std::vector<char*> envp;

  Exec(const std::vector<std::string>& a, const Env& changes) : args(a) {
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    for (const auto& change : changes) {
      const std::string prefix = change.first + "=";
      // The prefix includes the equals sign, so changing PATH leaves PATHEXT alone. The inherited
      // entry goes first; a change without a value then just unsets the name.
      std::erase_if(envs, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
      if (change.second) envs.push_back(prefix + *change.second);
    }
    // Pointers are taken once both lists are complete, because a growing vector could move its
    // strings. A copied Exec would still point into the original.
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
  }

  // execve does not search PATH, so argv[0] has to be a path. It returns only on failure, and
  // _exit then ends the child without flushing stdio buffers copied from the parent.
  [[noreturn]] void exec() const {
    ::execve(argv[0], argv.data(), envp.data());
    static constexpr char kWhy[] = "the program cannot be run\n";
    const ssize_t w = ::write(2, kWhy, sizeof kWhy - 1);
    (void)w;
    ::_exit(kCannotExec);
  }
};

// Everything a child writes to two pipes, read as it comes so that neither
// fills up, until both are closed.
void collect(int outfd, int errfd, std::string* out, std::string* err) {
  pollfd p[2] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}};
  std::string* to[2] = {out, err};
  int open = 0;
  for (pollfd& q : p) open += q.fd >= 0 ? 1 : 0;
  while (open > 0) {
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      char buf[4096];
      // A hang-up also sets revents, so this read returns 0 once the writers are gone. The
      // descriptor is then closed and set to -1, which poll ignores.
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        to[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(p[i].fd);
        p[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

void cannot_prepare(const char* why) {
  const ssize_t w = ::write(2, why, std::strlen(why));
  (void)w;
  ::_exit(kCannotPrepare);
}

Finished spawn(const Spawn& run) {
  Finished f;
  const Exec exec(run.argv, run.env);
  int in[2] = {-1, -1}, out[2], err[2];
  if ((run.input_path == nullptr && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    return f;
  }
  // Made before the fork, like the Exec, so the child need not build it.
  const std::string cwd = run.cwd.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int input =
        run.input_path != nullptr ? ::open(run.input_path, O_RDONLY | O_CLOEXEC) : in[0];
    // dup2 clears close-on-exec on the copies, so descriptors 0 to 2 survive the exec while the
    // original pipe ends close by themselves.
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
      ::_exit(kCannotPrepare);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) cannot_prepare("no such working folder\n");
    if (run.prepare) run.prepare();
    exec.exec();
  }
  // The parent must drop the child's ends, or collect would never see the end of the output.
  if (in[0] >= 0) ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (run.close_output) {
    ::close(out[0]);
    out[0] = -1;
  }
  if (in[1] >= 0) {
    // A reader that has gone must not end the test.
    void (*old)(int) = ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored only after the fork, so the child does not inherit that setting. Closing
    // the pipe afterwards gives the child its end of input.
    const ssize_t w = pid > 0 ? ::write(in[1], run.input.data(), run.input.size()) : 0;
    (void)w;
    ::signal(SIGPIPE, old);
    ::close(in[1]);
  }
  collect(out[0], err[0], &f.out, &f.err);
  // Waiting comes after collect, since a child blocked on a full pipe would never exit.
  if (pid > 0 && ::waitpid(pid, &f.wstatus, 0) != pid) f.wstatus = -1;
  return f;
}

// ---- A pseudo-terminal

PtyChild::PtyChild(const std::vector<std::string>& argv, const Env& env, int rows, int columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
  ::tcgetattr(slave_, &before_);
  const Exec exec(argv, env);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only a session leader without a terminal can take the slave as its controlling terminal,
    // which keys such as Ctrl-C need to raise signals.
    if (::setsid() < 0 || ::ioctl(slave_, TIOCSCTTY, 0) != 0) ::_exit(kCannotPrepare);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(slave_, fd);
    ::close(master_);
    if (slave_ > 2) ::close(slave_);
    exec.exec();
  }
}

PtyChild::~PtyChild() {
  // A reaped pid may already belong to another process, so it is not signalled.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) pump(10);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

termios PtyChild::now() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

// True also covers a timeout with nothing read; false means the read hit an end or an error.
bool PtyChild::pump(int ms) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  shown_.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool PtyChild::await(std::string_view text, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Searching the gathered text again each time finds a match split across two reads.
  while (shown_.find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !pump(50)) return false;
  }
  return true;
}

bool PtyChild::await_settings(const std::function<bool(const termios&)>& test) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!test(now())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump(10);
  }
  return true;
}

void PtyChild::signal(int sig) const {
  // kill with pid 0 would signal the test's own process group, and -1 nearly every process.
  if (pid_ > 0) ::kill(pid_, sig);
}

bool PtyChild::type(std::string_view keys) const {
  return ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool PtyChild::resize(int rows, int columns) const {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  // Changing the size makes the kernel send SIGWINCH to the terminal's foreground process group.
  return ::ioctl(master_, TIOCSWINSZ, &ws) == 0;
}

int PtyChild::wait_exit() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    // After a timeout reaped_ stays false, so the destructor still kills the child.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    pump(10);
  }
  reaped_ = true;
  // Picks up output written just before the exit.
  pump(50);
  pump(0);
  return status;
}

// ---- tmux

namespace {
int panes = 0;  // a server of its own for every pane
}

TmuxPane::TmuxPane(const std::string& command, int columns, int rows)
    : server_("tabsheet-test-" + std::to_string(::getpid()) + "-" + std::to_string(++panes)) {
  ok_ = tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
             " -s t " + quote(command))
            .status == 0;
}

TmuxPane::~TmuxPane() {
  tmux("kill-server");
}

void TmuxPane::keys(const std::string& k) {
  tmux("send-keys -t t " + k);
}

std::string TmuxPane::capture(bool colours, bool history) {
  return tmux(std::string("capture-pane -p -t t") + (history ? " -S -" : "") +
              (colours ? " -e -N" : ""))
      .output;
}

bool TmuxPane::waitfor(const std::string& what, bool history) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (capture(false, history).find(what) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TmuxPane::waitraw() {
  std::string tty = tmux("display-message -p -t t '#{pane_tty}'").output;
  // With no output at all, find_last_not_of gives npos, and adding 1 wraps to 0, so the erase is
  // harmless and the open below fails.
  tty.erase(tty.find_last_not_of('\n') + 1);
  const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  bool raw = false;
  while (!raw && std::chrono::steady_clock::now() < end) {
    termios t{};
    // ISIG switched off is taken as the sign that the program has set up its terminal.
    raw = ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ISIG) == 0;
    if (!raw) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(fd);
  return raw;
}

Ran TmuxPane::tmux(const std::string& command) {
  // The private socket name and empty configuration keep the user's own tmux sessions and settings
  // out of the test.
  return run("tmux -L " + server_ + " -f /dev/null " + command + " 2>/dev/null");
}

}  // namespace tabsheet_test
