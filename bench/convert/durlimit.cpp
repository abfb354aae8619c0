// bench/convert/durlimit.cpp: the durable limit of a conversion. It reads the
// whole table and its memo file in 64 KiB reads, writes the worksheet that
// the program wrote, byte for byte, in 64 KiB writes to a temporary beside
// the output, makes it durable (fsync), gives it the output's name (rename)
// and makes the name durable (fsync of the folder), and does nothing else:
// its time is what writing the conversion's bytes safely costs at the least,
// as the program writes every worksheet.
//
//   durlimit TABLE REFERENCE.WKS OUTPUT.WKS
//
// The memo file is the table's name with .DBT (or .dbt) in place of its
// suffix; a table without one has none to read. The reference worksheet is
// loaded whole before the copy starts, the only work the program itself
// does not do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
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

// The memo file beside the table, opened, or -1 when there is none.
int openmemo(const std::string& table) {
  const std::size_t dot = table.rfind('.');
  const std::string stem = dot == std::string::npos ? table : table.substr(0, dot);
  for (const char* suffix : {".DBT", ".dbt"}) {
    const int fd = ::open((stem + suffix).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: durlimit TABLE REFERENCE.WKS OUTPUT.WKS\n");
    return 2;
  }
  std::vector<std::uint8_t> sheet;
  const int ref = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  if (ref < 0 || !readall(ref, &sheet)) return fail(argv[2]);
  ::close(ref);

  const int table = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (table < 0 || !readall(table, nullptr)) return fail(argv[1]);
  ::close(table);
  const int memo = openmemo(argv[1]);
  if (memo >= 0) {
    if (!readall(memo, nullptr)) return fail("memo file");
    ::close(memo);
  }

  const std::string output = argv[3];
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
  const std::string temp = output + ".limit-" + std::to_string(::getpid());
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return fail(temp.c_str());
  for (std::size_t at = 0; at < sheet.size(); at += kBlock) {
    const std::size_t n = sheet.size() - at < kBlock ? sheet.size() - at : kBlock;
    if (!writeall(out, sheet.data() + at, n)) return fail(temp.c_str());
  }
  if (::fsync(out) != 0 || ::close(out) != 0) return fail(temp.c_str());
  if (::rename(temp.c_str(), output.c_str()) != 0) return fail(output.c_str());
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) return fail(folder.c_str());
  ::close(dir);
  return 0;
}
