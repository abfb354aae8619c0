// bench/convert/iofloor.cpp: the I/O floor of a conversion. It reads a table
// the way the program does (the header, the descriptors, then per record one
// seek and one read of the record length) and writes a worksheet that the
// program wrote, byte for byte, with one write per worksheet record, each
// record's reads placed before the cells of its row. Nothing else is done, so
// its time is what the conversion's system calls cost at the least.
//
//   iofloor TABLE REFERENCE.WKS OUTPUT.WKS
//
// The reference worksheet is loaded whole before the copy starts: one read of
// its size, the only work the program itself does not do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

static_assert(std::endian::native == std::endian::little, "file integers are read in place");

// The table's header: record count at 4, header length at 8, record length at 10.
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kCountAt = 4;
constexpr std::size_t kHeaderLengthAt = 8;
constexpr std::size_t kRecordLengthAt = 10;
constexpr off_t kDescriptorsAt = 32;
constexpr unsigned kDescriptorBytes = 32;
constexpr unsigned kHeaderMin = 33;  // header, no descriptor, terminator

// Worksheet records: a 16-bit opcode and a 16-bit body length, then the body.
// Cell records hold the format byte, then the 16-bit column and row.
constexpr std::size_t kRecordHeader = 4;
constexpr std::uint16_t kEofOpcode = 1;
constexpr std::uint16_t kFirstCellOpcode = 12;  // BLANK
constexpr std::uint16_t kLastCellOpcode = 16;   // FORMULA
constexpr std::size_t kCellRowAt = 3;
constexpr std::size_t kCellBodyMin = 5;

// Table record n lands in row index n + 1, and the worksheet's last row is
// 8191: the program copies at most this many records.
constexpr std::int32_t kFirstRecordRow = 2;
constexpr std::uint32_t kRecordRows = 8190;

std::uint16_t word(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t dword(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Reads count bytes, going on after short reads, as the table reader does.
bool readfull(int fd, void* buf, std::size_t count) {
  auto* p = static_cast<std::uint8_t*>(buf);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, p + got, count - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool loadfile(const char* name, std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    ok = readfull(fd, bytes.data(), bytes.size());
  }
  ::close(fd);
  return ok;
}

struct Table {
  int fd = -1;
  std::uint32_t records = 0;  // to be read: the program's row limit applies
  std::uint32_t loaded = 0;
  std::uint16_t hdrlen = 0;
  std::uint16_t reclen = 0;
  std::vector<std::uint8_t> recbuf;
  std::vector<std::uint8_t> fields;
};

bool opentable(const char* name, Table& t) {
  t.fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (t.fd < 0) return false;
  std::uint8_t hdr[kHeaderBytes];
  if (!readfull(t.fd, hdr, sizeof hdr)) return false;
  const std::uint32_t nrecs = dword(hdr + kCountAt);
  t.records = nrecs < kRecordRows ? nrecs : kRecordRows;
  t.hdrlen = word(hdr + kHeaderLengthAt);
  t.reclen = word(hdr + kRecordLengthAt);
  if (t.hdrlen < kHeaderMin) return false;
  const unsigned count = (t.hdrlen - kHeaderMin) / kDescriptorBytes;
  t.fields.resize(std::size_t{count} * kDescriptorBytes);
  if (count > 0 && (::lseek(t.fd, kDescriptorsAt, SEEK_SET) != kDescriptorsAt ||
                    !readfull(t.fd, t.fields.data(), t.fields.size())))
    return false;
  t.recbuf.resize(t.reclen);
  return true;
}

// Loads the records up to number upto, each with one seek and one read.
bool loadupto(Table& t, std::uint32_t upto) {
  if (upto > t.records) upto = t.records;
  for (; t.loaded < upto; ++t.loaded) {
    const off_t at = t.hdrlen + off_t{t.loaded} * t.reclen;
    if (::lseek(t.fd, at, SEEK_SET) != at || !readfull(t.fd, t.recbuf.data(), t.reclen))
      return false;
  }
  return true;
}

// The table record whose row a worksheet record belongs to, or the last
// record when it comes after the records' rows (closing rule, totals, EOF),
// or 0 before them (BOF, window, widths, headings, rule row).
std::uint32_t recordof(const std::uint8_t* rec, std::uint16_t opcode, std::uint16_t length,
                       const Table& t) {
  if (opcode == kEofOpcode) return t.records;
  if (opcode < kFirstCellOpcode || opcode > kLastCellOpcode || length < kCellBodyMin) return 0;
  const auto row = static_cast<std::int16_t>(word(rec + kRecordHeader + kCellRowAt));
  if (row < kFirstRecordRow) return 0;
  return static_cast<std::uint32_t>(row - kFirstRecordRow + 1);
}

int fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: iofloor TABLE REFERENCE.WKS OUTPUT.WKS\n", stderr);
    return 2;
  }
  std::vector<std::uint8_t> sheet;
  if (!loadfile(argv[2], sheet)) return fail(argv[2]);

  Table table;
  if (!opentable(argv[1], table)) return fail(argv[1]);
  const int out = ::open(argv[3], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return fail(argv[3]);

  for (std::size_t at = 0; at + kRecordHeader <= sheet.size();) {
    const std::uint8_t* rec = sheet.data() + at;
    const std::uint16_t opcode = word(rec);
    const std::uint16_t length = word(rec + 2);
    const std::size_t size = kRecordHeader + length;
    if (at + size > sheet.size()) break;
    if (!loadupto(table, recordof(rec, opcode, length, table))) return fail(argv[1]);
    if (table.loaded == table.records && table.fd >= 0) {
      ::close(table.fd);
      table.fd = -1;
    }
    if (::write(out, rec, size) != static_cast<ssize_t>(size)) return fail(argv[3]);
    at += size;
  }
  if (::close(out) != 0) return fail(argv[3]);
  return 0;
}
