// fuzz/fuzz_wksread.cpp: arbitrary bytes as a worksheet file: read record by
// record to the end, each cell through the typed view and each formula's
// code through the bounded decoder and WKSFTEXT, then copied into a second
// worksheet and closed. A copy that succeeds must hold the input's records
// up to its EOF record, then EOF.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/testctl.h"
#include "wks/wks.h"

namespace {

// One scratch folder per fuzzing process, removed when it ends.
struct Scratch {
  std::filesystem::path dir;
  std::string in, out;
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz_wksread.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    in = (dir / "in.wks").string();
    out = (dir / "out.wks").string();
    pc::test::reset();  // failure lines go to the capture, not the terminal
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void writeall(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::vector<std::uint8_t> readall(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::uint8_t buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  ::close(fd);
  return bytes;
}

// The typed view stays inside the record, and the code it gives is decoded
// from a block of exactly its size, so that any read past it is seen.
void view(const WKSFILE& wk) {
  WKSCELL c;
  if (WKSGETCELL(&wk, &c) != 0) return;
  const std::uint8_t* end = wk.body + wk.length;
  if (c.kind == WKSK_LABEL && reinterpret_cast<const std::uint8_t*>(c.text) + c.textlen > end)
    std::abort();
  if (c.kind != WKSK_FORMULA) return;
  if (c.codelen < 2 || c.code + c.codelen > end) std::abort();
  std::vector<std::uint8_t> code(c.code, c.code + c.codelen);
  static char text[32767];
  const std::int16_t d = WKSDECODEN(code.data(), code.size(), text, sizeof text);
  const std::int16_t t = WKSFTEXT(c.col, c.row, code.data(), code.size(), text, sizeof text);
  if ((d != WKS_OK && d != WKSE_FORMLEN) || (t != WKS_OK && t != WKSE_FORMLEN && t != WKSE_NOTEXT))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  writeall(scratch.in, data, size);

  WKSFILE wk;
  if (WKSOPEN(&wk, scratch.in.c_str(), "") == &wk) {
    while (WKSNEXTR(&wk) == 0) view(wk);
    if (WKSCLOSE(&wk) != 0) std::abort();
  }

  if (WKSOPEN(&wk, scratch.in.c_str(), scratch.out.c_str()) == &wk) {
    if (WKSCLOSE(&wk) != 0) std::abort();
    const std::vector<std::uint8_t> out = readall(scratch.out);
    static constexpr std::uint8_t kEof[] = {0x01, 0x00, 0x00, 0x00};
    const std::size_t copied = out.size() - sizeof kEof;
    if (out.size() < 2 * sizeof kEof || copied + 2 > size ||
        std::memcmp(out.data() + copied, kEof, sizeof kEof) != 0 ||
        std::memcmp(out.data(), data, copied) != 0 || data[copied] != 0x01 ||
        data[copied + 1] != 0x00) {
      std::abort();
    }
  }

  rnclear();
  pc::test::take_stderr();
  return 0;
}
