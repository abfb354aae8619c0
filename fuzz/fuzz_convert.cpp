// fuzz/fuzz_convert.cpp: the whole program on an arbitrary table. Each input
// becomes T.DBF in a private folder, and the bytes behind its last memo mark
// its memo file (T.DBT and T.FPT), and is converted by `tabsheet T` on the
// emulated PC, with no keys. The run must end with a status the program
// knows, give back every heap block, leave the table's and the memo file's
// bytes as they were,
// and, when it reports success, leave a worksheet that runs from its BOF
// record to an EOF record at its very end.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tabsheet.h"
#include "pc/testctl.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTable = "T.DBF";
constexpr const char* kSheet = "T.WKS";
constexpr const char* kMemos[] = {"T.DBT", "T.FPT"};
// Splits an input into the table and its memo file.
constexpr char kMemoMark[] = "\n--memo--\n";
constexpr std::size_t kMemoMarkSize = sizeof kMemoMark - 1;
constexpr std::uint8_t kBof[] = {0x00, 0x00, 0x02, 0x00, 0x04, 0x04};
constexpr std::uint8_t kEof[] = {0x01, 0x00, 0x00, 0x00};
constexpr std::size_t kRecordHeader = 4;
constexpr unsigned kEofOpcode = 1;

// A table's header: the record count at offset 4, the header and record
// lengths at 8 and 10.
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint32_t kRowsMax = 8190;  // records the worksheet has rows for
constexpr unsigned kDescSize = 32;
// Cells one input may make the program write. A header may claim billions of
// records that the file does not hold; each of them converts to the same
// blank row, and thousands of such rows would slow the fuzzer a
// hundredfold without reaching other code. Such inputs are passed by; the
// worksheet's row limit is left to the program's own tests.
constexpr std::uint64_t kCellsMax = 2000;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The private folder the whole run works in, removed at exit.
struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "fuzz_convert.XXXXXX").string();
    check(::mkdtemp(tmpl.data()) != nullptr);
    path = tmpl;
    check(::chdir(path.c_str()) == 0);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void writeall(const char* name, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(fd >= 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::vector<std::uint8_t> readall(const char* name) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) return bytes;
  std::uint8_t buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  ::close(fd);
  return bytes;
}

unsigned word(const std::uint8_t* p) {
  return static_cast<unsigned>(p[0] | p[1] << 8);
}

std::uint64_t cells(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  std::uint32_t nrecs = 0;  // little-endian, as on the host
  std::memcpy(&nrecs, data + 4, sizeof nrecs);
  const unsigned hdrlen = word(data + 8);
  const std::uint64_t fields = hdrlen > kDescSize ? (hdrlen - kDescSize - 1) / kDescSize : 0;
  return std::uint64_t{std::min(nrecs, kRowsMax)} * std::max<std::uint64_t>(fields, 1);
}

// BOF first, whole records, EOF last and nothing behind it.
bool wellformed(const std::vector<std::uint8_t>& sheet) {
  if (sheet.size() < sizeof kBof + sizeof kEof || std::memcmp(sheet.data(), kBof, sizeof kBof) != 0)
    return false;
  std::size_t at = 0;
  while (at + kRecordHeader <= sheet.size()) {
    const std::size_t next = at + kRecordHeader + word(sheet.data() + at + 2);
    if (word(sheet.data() + at) == kEofOpcode) return next == sheet.size();
    at = next;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
  // The table before the last memo mark, the memo file behind it.
  std::size_t tablesize = size;
  for (std::size_t at = size >= kMemoMarkSize ? size - kMemoMarkSize + 1 : 0; at-- > 0;) {
    if (std::memcmp(data + at, kMemoMark, kMemoMarkSize) == 0) {
      tablesize = at;
      break;
    }
  }
  const std::uint8_t* memo = tablesize < size ? data + tablesize + kMemoMarkSize : nullptr;
  const std::size_t memosize = memo != nullptr ? size - tablesize - kMemoMarkSize : 0;
  size = tablesize;
  if (cells(data, size) > kCellsMax) return -1;  // not kept in the corpus
  writeall(kTable, data, size);
  for (const char* m : kMemos) {
    if (memo != nullptr) {
      writeall(m, memo, memosize);
    } else {
      ::unlink(m);
    }
  }

  pc::test::reset();
  const int live = pc::test::heap_live();
  char prog[] = "tabsheet";
  char table[] = "T";
  char* argv[] = {prog, table, nullptr};
  const int status = tabsheet_main(2, argv);

  // 2: not all of the table shown (records past the last row, memo texts
  // not read, binary columns).
  check(status == 0 || status == 1 || status == 2);
  check(pc::test::heap_live() == live);
  const std::vector<std::uint8_t> after = readall(kTable);
  check(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  for (const char* m : kMemos) {
    const std::vector<std::uint8_t> kept = readall(m);
    check(kept.size() == memosize &&
          (memosize == 0 || std::memcmp(kept.data(), memo, memosize) == 0));
  }
  if (status != 1) check(wellformed(readall(kSheet)));
  ::unlink(kSheet);
  pc::test::take_stderr();
  return 0;
}
