// tests/e2e/host.h: running host programs from a test: the built tabsheet,
// the shell, tmux and the spreadsheet programs.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace hosttest {

struct Ran {
  int status;          // the exit status, or -1 when the program did not exit
  std::string output;  // what it wrote to standard output
};

// Runs a shell command line and collects its standard output.
inline Ran run(const std::string& command) {
  Ran ran{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return ran;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) ran.output.append(buf, n);
  const int w = pclose(p);
  ran.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return ran;
}

// A word safe for the shell: the text in single quotes.
inline std::string quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool have(const std::string& program) {
  return run("command -v " + quote(program) + " >/dev/null 2>&1").status == 0;
}

}  // namespace hosttest
