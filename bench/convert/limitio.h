// bench/convert/limitio.h: what the two limits of a conversion share:
// reading a file whole in 64 KiB reads, and writing bytes in 64 KiB writes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace limit {

inline constexpr std::size_t kBlock = 64 * 1024;

// Reads the open file to its end, keeping the bytes in *bytes when given.
inline bool readall(int fd, std::vector<std::uint8_t>* bytes) {
  std::uint8_t block[kBlock];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) return false;
    if (n == 0) return true;
    if (bytes) bytes->insert(bytes->end(), block, block + n);
  }
}

// Opens the file and reads it whole, as readall.
inline bool readfile(const char* name, std::vector<std::uint8_t>* bytes) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = readall(fd, bytes);
  ::close(fd);
  return ok;
}

// Writes the bytes in writes of 64 KiB at most.
inline bool writeblocks(int fd, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = bytes.size() - at < kBlock ? bytes.size() - at : kBlock;
    const ssize_t w = ::write(fd, bytes.data() + at, n);
    if (w <= 0) return false;
    at += static_cast<std::size_t>(w);
  }
  return true;
}

// A read, write or close of the file named that failed: the system's
// reason, as perror gives it, and the exit status of a failed limit.
inline int report_io_error(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace limit
