// fuzz_dbf: the table reader on arbitrary bytes. Each input becomes a table
// file and, behind the input's last memo mark, its memo file (as .DBT and
// .FPT beside it); the table is opened, walked record by record and field by
// field (text, bytes, whole name, null bit, memo) into buffers whose ends
// must hold, and closed, giving every heap block back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "dbf/dbf.h"
#include "pc/pc.h"
#include "pc/testctl.h"
#include "tests/support/files.h"
#include "tests/support/fuzz.h"

namespace {

using tabsheet_test::check;

constexpr std::size_t kTextSize = DBF_TEXTMAX + 1;
constexpr std::uint32_t kWalkMax = 4096;  // records walked in order, at most
constexpr char kSentinel = '\x7f';
constexpr std::uint32_t kMemoRoom = 300;  // the memo buffer, before its sentinel bytes
constexpr std::size_t kMemoGuard = 16;
// Splits an input into the table and its memo file.
constexpr char kMemoMark[] = "\n--memo--\n";
constexpr std::size_t kMemoMarkSize = sizeof kMemoMark - 1;

// The input's files, named once and rewritten for every input: the table
// (a .DBF in a private folder, removed at exit) and its memo files.
struct InputFiles {
  tabsheet_test::TempDir dir{"fuzz_dbf"};
  std::string table = (dir.path() / "T.DBF").string();
  std::string memos[2] = {(dir.path() / "T.DBT").string(), (dir.path() / "T.FPT").string()};
};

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
      // The whole field (a long character field's more than 255 bytes) lies
      // inside the record; its text is at most its first 255.
      const auto whole = static_cast<std::size_t>(dbflength(&db, static_cast<int16_t>(i)));
      check(type == f.type && f.data + whole <= db.hdr.reclen && whole >= f.len);
      // The text is the field's bytes, which may hold a NUL of their own.
      check(len <= whole && std::memcmp(buf, db.recbuf + f.data, len) == 0);
    }
    // The bytes, NULs included, and a NUL behind them.
    std::memset(buf, kSentinel, sizeof buf);
    const int n = dbfraw(&db, static_cast<int16_t>(i), buf);
    check(n >= 0 && static_cast<std::size_t>(n) < sizeof buf && buf[n] == '\0');
    const int whole = dbflength(&db, static_cast<int16_t>(i));
    check(n == std::min(whole, static_cast<int>(kTextSize) - 1));
    const int lenbit = dbflenbit(&db, static_cast<int16_t>(i));
    check(lenbit == 0 || lenbit == 1);
    // The same bytes where they lie in the record, inside it.
    std::uint32_t at = 0;
    const int span = dbfspan(&db, static_cast<int16_t>(i), &at);
    check(span == n && at + static_cast<std::uint32_t>(span) <= db.hdr.reclen &&
          std::memcmp(db.recbuf + at, buf, static_cast<std::size_t>(n)) == 0);
    char name[33 + kMemoGuard];
    std::memset(name, kSentinel, sizeof name);
    const int namelen = dbffieldname(&db, static_cast<int16_t>(i), name);
    check(namelen >= 0 && namelen <= 32 && name[namelen] == '\0' && name[33] == kSentinel);
    const int null = dbfisnull(&db, static_cast<int16_t>(i));
    check(null == 0 || null == 1);
    check(null == 0 || dbfnullable(&db, static_cast<int16_t>(i)) == 1);
    // A memo within the room given, the bytes behind it untouched.
    char memo[kMemoRoom + kMemoGuard];
    std::memset(memo, kSentinel, sizeof memo);
    const std::int32_t got = dbfmemo(&db, static_cast<int16_t>(i), memo, kMemoRoom);
    check(got == DBF_MEMO_NOFILE || got == DBF_MEMO_DAMAGED ||
          (got >= 0 && static_cast<std::uint32_t>(got) < kMemoRoom && memo[got] == '\0'));
    for (std::size_t k = kMemoRoom; k < sizeof memo; ++k) check(memo[k] == kSentinel);
    // Its whole length agrees with the bytes delivered when they fit.
    const std::int64_t memolen = dbfmemolen(&db, static_cast<int16_t>(i));
    check(got < 0 || static_cast<std::uint32_t>(got) + 1 >= kMemoRoom || memolen == got);
    // The typed values: a code, and a date of the calendar when there is one.
    double number = 0;
    const int kind = dbfnumber(&db, static_cast<int16_t>(i), &number);
    check(kind >= DBF_NOTYPE && kind <= DBF_NOVALUE);
    DBFDATE date{};
    if (dbfdate(&db, static_cast<int16_t>(i), &date) == DBF_VALUE) {
      check(date.year >= 0 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
            date.day >= 1 && date.day <= 31 && date.ms >= 0 && date.ms < 86400000);
    }
  }
  check(dbfdeleted(&db) == (db.hdr.reclen > 0 && db.recbuf[0] == '*'));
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
  static const InputFiles files;
  // The table before the last memo mark, the memo file behind it.
  std::size_t tablesize = size;
  const std::uint8_t* memo = nullptr;
  for (std::size_t at = size >= kMemoMarkSize ? size - kMemoMarkSize + 1 : 0; at-- > 0;) {
    if (std::memcmp(data + at, kMemoMark, kMemoMarkSize) == 0) {
      tablesize = at;
      memo = data + at + kMemoMarkSize;
      break;
    }
  }
  const auto* bytes = reinterpret_cast<const char*>(data);
  tabsheet_test::writefile(files.table, std::string_view(bytes, tablesize));
  std::error_code ec;
  for (const std::string& m : files.memos) {
    if (memo != nullptr) {
      tabsheet_test::writefile(
          m, std::string_view(bytes + tablesize + kMemoMarkSize, size - tablesize - kMemoMarkSize));
    } else {
      std::filesystem::remove(m, ec);
    }
  }
  size = tablesize;
  const int live = pc::test::heap_live();

  DBFFILE db{};
  std::snprintf(db.name, sizeof db.name, "%s", files.table.c_str());
  const int16_t rc = dbfopen(&db);
  check(rc == DBF_OK || rc == DBF_ENOTDBF || rc == DBF_EDAMAGED);
  if (rc != DBF_OK) {
    check(db.fields == nullptr && db.recbuf == nullptr && db.fp == -1 && db.memofp == -1 &&
          db.memoname == nullptr && db.more == nullptr);
    check((rc == DBF_EDAMAGED) == (dbfproblem(&db)[0] != '\0'));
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
