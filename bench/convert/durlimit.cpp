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
// The memo file is the table's name with .DBT or .FPT (or .dbt, .fpt) in
// place of its suffix; a table without one has none to read. The reference worksheet is
// loaded whole before the copy starts, the only work the program itself
// does not do.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/convert/limitio.h"

namespace {

// The memo file beside the table: the name with .DBT or .FPT (or .dbt,
// .fpt) in place of its suffix.
bool readmemo(const std::string& table) {
  const std::size_t dot = table.rfind('.');
  const std::string stem = dot == std::string::npos ? table : table.substr(0, dot);
  for (const char* suffix : {".DBT", ".dbt", ".FPT", ".fpt"}) {
    const std::string memo = stem + suffix;
    if (::access(memo.c_str(), F_OK) == 0) return limit::readfile(memo.c_str(), nullptr);
  }
  return true;  // a table without memo fields has none
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: durlimit TABLE REFERENCE.WKS OUTPUT.WKS\n");
    return 2;
  }
  std::vector<std::uint8_t> sheet;
  if (!limit::readfile(argv[2], &sheet)) return limit::report_io_error(argv[2]);
  if (!limit::readfile(argv[1], nullptr)) return limit::report_io_error(argv[1]);
  if (!readmemo(argv[1])) return limit::report_io_error("memo file");

  const std::string output = argv[3];
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
  const std::string temp = output + ".limit-" + std::to_string(::getpid());
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0 || !limit::writeblocks(out, sheet)) return limit::report_io_error(temp.c_str());
  if (::fsync(out) != 0 || ::close(out) != 0) return limit::report_io_error(temp.c_str());
  if (::rename(temp.c_str(), output.c_str()) != 0) return limit::report_io_error(output.c_str());
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) return limit::report_io_error(folder.c_str());
  ::close(dir);
  return 0;
}
