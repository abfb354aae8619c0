// dbf/dbf.cpp: the dBASE III table reader: the header and the field
// descriptors at open, one record at a time by its number, one field's text.
// The table is opened for reading only and never written.
#include "dbf/dbf.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

#include "pc/pc.h"

// The header and the descriptors are read straight into these structures.
static_assert(std::endian::native == std::endian::little,
              "the table's integers are little-endian and are read in place");
static_assert(sizeof(DBFHDR) == 12);
static_assert(offsetof(DBFHDR, version) == 0 && offsetof(DBFHDR, year) == 1 &&
              offsetof(DBFHDR, month) == 2 && offsetof(DBFHDR, day) == 3 &&
              offsetof(DBFHDR, nrecs) == 4 && offsetof(DBFHDR, hdrlen) == 8 &&
              offsetof(DBFHDR, reclen) == 10);
static_assert(sizeof(DBFFIELD) == 32);
static_assert(offsetof(DBFFIELD, name) == 0 && offsetof(DBFFIELD, type) == 11 &&
              offsetof(DBFFIELD, data) == 12 && offsetof(DBFFIELD, len) == 16 &&
              offsetof(DBFFIELD, dec) == 17 && offsetof(DBFFIELD, reserved) == 18);

namespace {

constexpr std::uint8_t kVersion = 0x03;      // a table without memo file
constexpr std::uint8_t kVersionMemo = 0x83;  // a table with a memo file (never opened here)
constexpr long kFieldsAt = 32;               // the descriptors follow the 32-byte file header
// The file header, no descriptor, and the terminator byte.
constexpr unsigned kHeaderMin = 33;
constexpr unsigned kDescSize = sizeof(DBFFIELD);
// The handle counts the fields it delivers in 8 bits.
constexpr unsigned kFieldsMax = std::numeric_limits<std::uint8_t>::max();
constexpr std::size_t kFileNameSize = sizeof(DBFFILE::name);
constexpr std::size_t kFieldNameMax = sizeof(DBFFIELD::name) - 1;
constexpr std::size_t kTextSize = 256;    // the caller's field buffer
constexpr std::uint32_t kFirstField = 1;  // offset 0 of a record is its deletion flag
constexpr char kBlank = ' ';
constexpr int kNoFile = -1;

static_assert(std::numeric_limits<decltype(DBFFIELD::len)>::max() < kTextSize,
              "a field's text and its NUL always fit the caller's buffer");

// Reads up to count bytes, going on after short reads; the number read
// (fewer only at the end of the file), or -1, with errno, when a read fails,
// also after some bytes: a failed read is never taken for the file's end.
long read_full(int fd, void* buf, std::size_t count) {
  auto* p = static_cast<std::uint8_t*>(buf);
  std::size_t got = 0;
  while (got < count) {
    const auto want = static_cast<unsigned>(count - got);
    errno = 0;  // a short count with an error number is a failure that cut the read short
    const long n = pc::dos_read(fd, p + got, want);
    if (n < 0 || (static_cast<unsigned long>(n) < want && errno != 0)) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

// The state of a handle that is not open: nothing owned, nothing to read.
void clear_handle(DBFFILE* db) {
  db->fp = kNoFile;
  db->nfields = 0;
  db->tablefields = 0;
  db->fields = nullptr;
  db->recbuf = nullptr;
}

// Leaves dbfopen: everything taken so far is given back, the file closed.
std::int16_t refuse(int fd, DBFFIELD* fields, std::int16_t code) {
  pc::heap_free(fields);
  pc::dos_close(fd);
  return code;
}

}  // namespace

extern "C" {

int16_t dbfopen(DBFFILE* db) {
  clear_handle(db);
  db->hdr = DBFHDR{};
  // A name that does not end inside its bytes is no name we can open.
  if (std::memchr(db->name, '\0', kFileNameSize) == nullptr) return DBF_ENOFILE;

  // Read-only: nothing is ever written, and a read-only table converts too.
  const int fd = pc::dos_open(db->name, pc::kOpenRead);
  if (fd < 0) return DBF_ENOFILE;

  DBFHDR hdr{};
  const long got = read_full(fd, &hdr, sizeof hdr);
  // A file that opens but cannot be read at all (a directory) cannot be opened as a table.
  if (got < 0) return refuse(fd, nullptr, DBF_ENOFILE);
  db->hdr = hdr;
  if (static_cast<std::size_t>(got) < sizeof hdr) return refuse(fd, nullptr, DBF_ENOTDBF);
  if ((hdr.version != kVersion && hdr.version != kVersionMemo) || hdr.month == 0)
    return refuse(fd, nullptr, DBF_ENOTDBF);
  // Below 33 bytes the count of descriptors would wrap around: refused as no table.
  if (hdr.hdrlen < kHeaderMin) return refuse(fd, nullptr, DBF_ENOTDBF);
  // Every descriptor is read and checked against the record; a table of more
  // than 255 fields delivers its first 255, which the 8-bit count holds (cut
  // to its low 8 bits it would drop fields silently).
  const unsigned count = (hdr.hdrlen - kHeaderMin) / kDescSize;

  // No fields need no descriptor array (and no allocation that could fail).
  DBFFIELD* fields = nullptr;
  const std::size_t descbytes = std::size_t{count} * kDescSize;
  if (count > 0) {
    fields = static_cast<DBFFIELD*>(pc::heap_alloc(descbytes));
    if (!fields) return refuse(fd, nullptr, DBF_ENOMEM);
  }
  // Descriptors cut short by the end of the file: refused as no table, so
  // nothing unread is ever handed out. A read that fails is no verdict on
  // the table: the file cannot be read.
  if (count > 0) {
    const long read = pc::dos_seek(fd, kFieldsAt, pc::kSeekSet) == kFieldsAt
                          ? read_full(fd, fields, descbytes)
                          : 0;
    if (read < 0) return refuse(fd, fields, DBF_ENOFILE);
    if (read != static_cast<long>(descbytes)) return refuse(fd, fields, DBF_ENOTDBF);
  }

  // Each field starts where the one before ends, the first after the
  // deletion flag; the offset goes into the descriptor's reserved word.
  std::uint32_t offset = kFirstField;
  for (unsigned i = 0; i < count; ++i) {
    fields[i].name[kFieldNameMax] = '\0';  // a name is at most 10 characters and ends inside
    fields[i].data = offset;
    offset += fields[i].len;
  }
  // Fields running past the record length: refused as no table, so nothing
  // is ever read outside the record buffer.
  if (count > 0 && offset > hdr.reclen) return refuse(fd, fields, DBF_ENOTDBF);

  // A record length of 0 (possible only without fields) still takes one byte.
  const std::size_t bufbytes = std::max<std::size_t>(hdr.reclen, 1);
  auto* recbuf = static_cast<std::uint8_t*>(pc::heap_alloc(bufbytes));
  if (!recbuf) return refuse(fd, fields, DBF_ENOMEM);
  // Until the first record is loaded the buffer reads as a blank record.
  std::memset(recbuf, kBlank, bufbytes);

  db->fp = fd;
  db->nfields = static_cast<std::uint8_t>(std::min(count, kFieldsMax));
  db->tablefields = static_cast<std::uint16_t>(count);
  db->fields = fields;
  db->recbuf = recbuf;
  return DBF_OK;
}

int16_t dbfgoto(DBFFILE* db, uint32_t number) {
  if (!db->recbuf || number == 0 || number > db->hdr.nrecs) return DBF_ERANGE;
  const std::size_t reclen = db->hdr.reclen;
  // In 64 bits: record 2^32 - 1 of 65535 bytes lies far past any 32-bit wrap.
  const std::uint64_t at = db->hdr.hdrlen + std::uint64_t{number - 1} * reclen;
  std::size_t have = 0;
  // An offset no file reaches lies past the end: the table is cut short.
  std::int16_t code = DBF_ESHORT;
  if (at <= static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
    const long pos = static_cast<long>(at);
    const long got =
        pc::dos_seek(db->fp, pos, pc::kSeekSet) == pos ? read_full(db->fp, db->recbuf, reclen) : -1;
    if (got >= 0) have = static_cast<std::size_t>(got);
    code = got < 0 ? DBF_EREAD : have < reclen ? DBF_ESHORT : DBF_OK;
  }
  // The bytes of a record that the file does not hold (cut short, wholly
  // beyond the end, or not read) read as spaces: blank fields, never the
  // last record's.
  const int why = errno;
  std::memset(db->recbuf + have, kBlank, reclen - have);
  errno = why;
  return code;
}

char dbffield(DBFFILE* db, int16_t index, char* buffer) {
  buffer[0] = '\0';
  if (index < 1 || index > db->nfields) return 0;
  const DBFFIELD& f = db->fields[index - 1];
  // dbfopen keeps every field inside the record; the clip also holds when a
  // caller has changed a descriptor in the handle since.
  const std::size_t reclen = db->hdr.reclen;
  const std::size_t n = f.data < reclen ? std::min<std::size_t>(f.len, reclen - f.data) : 0;
  if (n > 0) std::memcpy(buffer, db->recbuf + f.data, n);
  buffer[n] = '\0';
  return f.type;
}

int dbfclose(DBFFILE* db) {
  pc::heap_free(db->fields);
  pc::heap_free(db->recbuf);
  const int rc = db->fp != kNoFile ? pc::dos_close(db->fp) : -1;
  clear_handle(db);
  return rc == 0 ? 0 : -1;
}

}  // extern "C"
