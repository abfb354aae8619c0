// fuzz/fuzz_convert.cpp: the whole program on an arbitrary table. Each input
// becomes T.DBF in a private folder, and the bytes behind its last memo mark
// its memo file (T.DBT and T.FPT), and is converted by `tabsheet T` on the
// emulated PC, with no keys. The run must end with a status the program
// knows, give back every heap block, leave the table's and the memo file's
// bytes as they were,
// and, when it reports success, leave a worksheet that runs from its BOF
// record to an EOF record at its very end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/tabsheet.h"
#include "pc/testctl.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/fuzz.h"

namespace {

using tabsheet_test::check;

namespace ts = tabsheet_test;

constexpr const char* kTable = "T.DBF";
constexpr const char* kSheet = "T.WKS";
constexpr const char* kMemos[] = {"T.DBT", "T.FPT"};
// Splits an input into the table and its memo file.
constexpr char kMemoMark[] = "\n--memo--\n";
constexpr std::size_t kMemoMarkSize = sizeof kMemoMark - 1;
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

std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::uint64_t cells(std::string_view table) {
  if (table.size() < kHeaderSize) return 0;
  const std::uint32_t nrecs = ts::word(table, 4) | std::uint32_t{ts::word(table, 6)} << 16;
  const unsigned hdrlen = ts::word(table, 8);
  const std::uint64_t fields = hdrlen > kDescSize ? (hdrlen - kDescSize - 1) / kDescSize : 0;
  return std::uint64_t{std::min(nrecs, kRowsMax)} * std::max<std::uint64_t>(fields, 1);
}

// BOF first, whole records, EOF last and nothing behind it.
bool wellformed(std::string_view sheet) {
  if (!sheet.starts_with(ts::kBofRecord)) return false;
  for (const ts::Record& r : ts::records(sheet)) {
    if (r.opcode == kEofOpcode) return r.end() == sheet.size();
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The private folder the whole run works in, removed at exit.
  static const ts::ScratchDir folder("fuzz_convert");
  // The table before the last memo mark, the memo file behind it.
  std::size_t tablesize = size;
  for (std::size_t at = size >= kMemoMarkSize ? size - kMemoMarkSize + 1 : 0; at-- > 0;) {
    if (std::memcmp(data + at, kMemoMark, kMemoMarkSize) == 0) {
      tablesize = at;
      break;
    }
  }
  const std::string_view table = bytes(data, tablesize);
  const bool hasmemo = tablesize < size;
  const std::string_view memo =
      hasmemo ? bytes(data + tablesize + kMemoMarkSize, size - tablesize - kMemoMarkSize) : "";
  if (cells(table) > kCellsMax) return -1;  // not kept in the corpus
  ts::writefile(kTable, table);
  std::error_code ec;
  for (const char* m : kMemos) {
    if (hasmemo) {
      ts::writefile(m, memo);
    } else {
      std::filesystem::remove(m, ec);
    }
  }

  pc::test::reset();
  const int live = pc::test::heap_live();
  char prog[] = "tabsheet";
  char name[] = "T";
  char* argv[] = {prog, name, nullptr};
  const int status = tabsheet_main(2, argv);

  // Incomplete: not all of the table shown (records past the last row, memo texts
  // not read, binary columns).
  check(status == kStatusDone || status == kStatusStopped || status == kStatusIncomplete);
  check(pc::test::heap_live() == live);
  check(ts::readfile(kTable) == table);
  for (const char* m : kMemos) check(ts::readfile(m) == memo);
  if (status != kStatusStopped) check(wellformed(ts::readfile(kSheet)));
  std::filesystem::remove(kSheet, ec);
  pc::test::take_stderr();
  return 0;
}
