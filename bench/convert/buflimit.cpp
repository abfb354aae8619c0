// bench/convert/buflimit.cpp: the buffered limit of a conversion. It reads
// the whole table in 64 KiB reads and writes the worksheet that the program
// wrote, byte for byte, in 64 KiB writes, and does nothing else: its time is
// what moving the conversion's bytes through the system costs at the least.
//
//   buflimit TABLE REFERENCE.WKS OUTPUT.WKS
//
// The reference worksheet is loaded whole before the copy starts, the only
// work the program itself does not do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kBlock = 64 * 1024;

bool readall(int fd, std::vector<std::uint8_t>* bytes) {
  std::uint8_t block[kBlock];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) return false;
    if (n == 0) return true;
    if (bytes) bytes->insert(bytes->end(), block, block + n);
  }
}

bool writeall(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

int fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: buflimit TABLE REFERENCE.WKS OUTPUT.WKS\n");
    return 2;
  }
  std::vector<std::uint8_t> sheet;
  const int ref = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  if (ref < 0 || !readall(ref, &sheet)) return fail(argv[2]);
  ::close(ref);

  const int table = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (table < 0 || !readall(table, nullptr)) return fail(argv[1]);
  ::close(table);

  const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return fail(argv[3]);
  for (std::size_t at = 0; at < sheet.size(); at += kBlock) {
    const std::size_t n = sheet.size() - at < kBlock ? sheet.size() - at : kBlock;
    if (!writeall(out, sheet.data() + at, n)) return fail(argv[3]);
  }
  if (::close(out) != 0) return fail(argv[3]);
  return 0;
}
