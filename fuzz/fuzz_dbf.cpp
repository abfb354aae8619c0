// fuzz_dbf: the table reader on arbitrary bytes. Each input becomes a table
// file that is opened, walked record by record and field by field into a
// 256-byte buffer whose NUL must stay inside, and closed, giving every heap
// block back.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbf/dbf.h"
#include "pc/pc.h"
#include "pc/testctl.h"

namespace {

constexpr std::size_t kTextSize = 256;
constexpr std::uint32_t kWalkMax = 4096;  // records walked in order, at most
constexpr char kSentinel = '\x7f';

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The input's file, made once and rewritten for every input.
const char* table_file() {
  static char name[] = "/tmp/fuzz_dbf-XXXXXX";
  static const int fd = mkstemp(name);
  check(fd >= 0);
  return name;
}

void put_input(const char* name, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(name, O_WRONLY | O_TRUNC);
  check(fd >= 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Every field of the current record, and the indexes just outside them.
void walk_fields(DBFFILE& db) {
  for (int i = 0; i <= db.nfields + 1; ++i) {
    char buf[kTextSize];
    std::memset(buf, kSentinel, sizeof buf);
    const char type = dbffield(&db, static_cast<int16_t>(i), buf);
    const void* nul = std::memchr(buf, '\0', sizeof buf);
    check(nul != nullptr);
    const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nul) - buf);
    if (i < 1 || i > db.nfields) {
      check(type == 0 && len == 0);
    } else {
      const DBFFIELD& f = db.fields[i - 1];
      check(type == f.type && f.data + f.len <= db.hdr.reclen);
      // The text is the field's bytes, which may hold a NUL of their own.
      check(len <= f.len && std::memcmp(buf, db.recbuf + f.data, len) == 0);
    }
  }
}

// A record is delivered whole, or (past the end of the input) with the
// code of a table cut short; a file in memory never fails a read.
void visit(DBFFILE& db, std::uint32_t n, std::size_t size) {
  const std::uint64_t end = db.hdr.hdrlen + std::uint64_t{n} * db.hdr.reclen;
  check(dbfgoto(&db, n) == (db.hdr.reclen == 0 || end <= size ? DBF_OK : DBF_ESHORT));
  walk_fields(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::test::reset();
  const char* name = table_file();
  put_input(name, data, size);
  const int live = pc::test::heap_live();

  DBFFILE db{};
  std::snprintf(db.name, sizeof db.name, "%s", name);
  const int16_t rc = dbfopen(&db);
  check(rc == DBF_OK || rc == DBF_ENOTDBF);
  if (rc != DBF_OK) {
    check(db.fields == nullptr && db.recbuf == nullptr && db.fp == -1);
    check(pc::test::heap_live() == live);
    return 0;
  }

  walk_fields(db);  // before any record: a blank one
  const std::uint32_t nrecs = db.hdr.nrecs;
  // In order until the first record wholly beyond the end of the input.
  for (std::uint32_t n = 1; n <= nrecs && n <= kWalkMax; ++n) {
    visit(db, n, size);
    if (db.hdr.hdrlen + std::uint64_t{n - 1} * db.hdr.reclen >= size) break;
  }
  if (nrecs > 0) visit(db, nrecs, size);
  check(dbfgoto(&db, 0) == DBF_ERANGE);
  if (nrecs < UINT32_MAX) check(dbfgoto(&db, nrecs + 1) == DBF_ERANGE);

  check(dbfclose(&db) == 0);
  check(pc::test::heap_live() == live);
  return 0;
}
