// pc/hostcall.h: small habits of the stand-in's calls to the host, shared by
// its DOS files (dosname.cpp, dosfile.cpp, pending.cpp): errno kept across
// calls made on the side, and the identity of a file. Private to pc/.
#pragma once

#include <sys/stat.h>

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

// Whether two looks at files saw the same file (device and inode).
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace pc::detail
