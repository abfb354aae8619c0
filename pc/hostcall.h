// pc/hostcall.h: the stand-in's habits in calling the host: a call again
// after an interruption by a signal, errno kept across calls made on the
// side (a close on the way out of a failure, say), and the identity of a
// file. All of it is async-signal-safe, so the signal handlers' clean-up
// uses it too. Private to pc/.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pc::detail {

// Keeps errno for the object's life, so that a failure reports the error
// of the call that the caller asked for, not of one made on the side.
class KeepErrno {
 public:
  KeepErrno() : saved_(errno) {}
  ~KeepErrno() { errno = saved_; }
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;

 private:
  int saved_;
};

// `call()` again for as long as it fails (a negative result) with EINTR: a
// signal came before the call did anything. Returns the last result, errno
// telling why when it failed. Never for close(): the descriptor is gone
// whatever close reports, and a second close could meet a descriptor that
// has been opened since.
template <class Call>
auto retry_on_eintr(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Closes a descriptor that is given up, keeping errno: the failure that led
// here is the one to report. Once only, whatever close reports.
inline void close_keeping_errno(int fd) {
  const KeepErrno keep;
  ::close(fd);
}

// Whether two looks at files saw the same file (device and inode).
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace pc::detail
