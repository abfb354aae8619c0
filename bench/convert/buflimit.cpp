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
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/convert/limitio.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: buflimit TABLE REFERENCE.WKS OUTPUT.WKS\n");
    return 2;
  }
  std::vector<std::uint8_t> sheet;
  if (!limit::readfile(argv[2], &sheet)) return limit::report_io_error(argv[2]);
  if (!limit::readfile(argv[1], nullptr)) return limit::report_io_error(argv[1]);

  const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0 || !limit::writeblocks(out, sheet)) return limit::report_io_error(argv[3]);
  if (::close(out) != 0) return limit::report_io_error(argv[3]);
  return 0;
}
