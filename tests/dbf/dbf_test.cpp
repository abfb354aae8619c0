// Tests of the dBASE III table reader: tables written by shapelib and
// python3-dbf, the same tables read by python3-dbfread, and broken tables cut
// or patched from them, with every failure checked for what it gives back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "pc/pc.h"
#include "pc/testctl.h"
#include "tests/support/bytes.h"
#include "tests/support/child.h"
#include "tests/support/codes.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/tables.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTextSize = DBF_TEXTMAX + 1;  // the caller's field buffer
constexpr char kSentinel = 'x';

std::string fixture(const std::string& name) {
  return (tabsheet_test::kFixtureRoot / "dbf" / name).string();
}

std::string pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

using tabsheet_test::Field;
using tabsheet_test::openfds;
using tabsheet_test::put16;
using tabsheet_test::put32;

// A dBASE III table built by hand: header, descriptors, terminator, records
// (each record's bytes as given, the deletion flag first).
std::string make_table(const std::vector<Field>& fields, std::uint32_t nrecs, unsigned reclen,
                       const std::vector<std::string>& records) {
  std::string b = tabsheet_test::table_header(fields, nrecs, reclen);
  for (const std::string& r : records) b += r;
  return b;
}

class Dbf : public tabsheet_test::MachineTest {
 protected:
  std::string write_table(const std::string& bytes, const std::string& name = "T.DBF") {
    const std::string path = dir_ + "/" + name;
    tabsheet_test::writefile(path, bytes);
    return path;
  }

  static int16_t open(DBFFILE& db, const std::string& path) {
    std::snprintf(db.name, sizeof db.name, "%s", path.c_str());
    return dbfopen(&db);
  }

  // Field `index` of the current record: its type letter and its text.
  static std::pair<char, std::string> field(DBFFILE& db, int16_t index) {
    char buf[kTextSize];
    std::memset(buf, kSentinel, sizeof buf);
    const char type = dbffield(&db, index, buf);
    const void* nul = std::memchr(buf, '\0', sizeof buf);
    EXPECT_NE(nul, nullptr) << "field " << index << " not terminated inside 256 bytes";
    return {type, nul ? std::string(buf) : std::string()};
  }

  tabsheet_test::TempDir tmp_{"dbf-test"};
  std::string dir_ = tmp_.path().string();
};

// ---- Tables from other writers ------------------------------------------------

struct FixtureLayout {
  const char* file;
  std::uint8_t version;
  std::uint32_t nrecs;
  std::vector<Field> fields;
};

const std::vector<FixtureLayout> kLayouts = {
    {"parts.dbf",
     0x03,
     3,
     {{"NAME", 'C', 20}, {"QTY", 'N', 5}, {"PRICE", 'N', 8}, {"NOTE", 'C', 254}}},
    {"people.dbf",
     0x83,
     3,
     {{"NAME", 'C', 20},
      {"QTY", 'N', 5},
      {"PRICE", 'N', 8},
      {"BIRTH_DATE", 'D', 8},
      {"PAID", 'L', 1},
      {"NOTES", 'M', 10}}},
    {"empty.dbf",
     0x03,
     0,
     {{"CODE", 'C', 4}, {"AMOUNT", 'N', 10}, {"DUE", 'D', 8}, {"OK", 'L', 1}}},
};

TEST_F(Dbf, OpensTablesOfOtherWriters) {
  for (const FixtureLayout& t : kLayouts) {
    SCOPED_TRACE(t.file);
    const int live = pc::test::heap_live();
    DBFFILE db{};
    ASSERT_EQ(open(db, fixture(t.file)), DBF_OK);
    EXPECT_EQ(db.hdr.version, t.version);
    EXPECT_EQ(db.hdr.nrecs, t.nrecs);
    ASSERT_EQ(db.nfields, t.fields.size());
    // shapelib leaves the reserved word 0, python3-dbf stores its own
    // offsets there: either way it holds the offset in the record buffer.
    std::uint32_t offset = 1;
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      EXPECT_STREQ(db.fields[i].name, t.fields[i].name.c_str());
      EXPECT_EQ(db.fields[i].type, t.fields[i].type);
      EXPECT_EQ(db.fields[i].len, t.fields[i].len);
      EXPECT_EQ(db.fields[i].data, offset);
      offset += t.fields[i].len;
    }
    EXPECT_EQ(offset, db.hdr.reclen);
    EXPECT_EQ(dbfclose(&db), 0);
    EXPECT_EQ(pc::test::heap_live(), live);
  }
}

TEST_F(Dbf, DeliversFieldTextsAsStored) {
  const std::string long_note = [] {
    std::string s;
    while (s.size() < 250) s += "A 254-character note ";
    return s.substr(0, 250) + "end.";
  }();
  struct Case {
    const char* file;
    std::uint32_t record;
    int16_t index;
    char type;
    std::string text;
  };
  const Case cases[] = {
      {"parts.dbf", 1, 1, 'C', pad("Widget", 20)},
      {"parts.dbf", 1, 2, 'N', "   12"},
      {"parts.dbf", 1, 3, 'N', "    3.50"},
      {"parts.dbf", 1, 4, 'C', pad("short note", 254)},  // trailing spaces stay
      {"parts.dbf", 2, 1, 'C', pad("", 20)},
      {"parts.dbf", 2, 2, 'N', "*****"},  // shapelib's blank number
      {"parts.dbf", 3, 1, 'C', pad("'Gadget, large", 20)},
      {"parts.dbf", 3, 4, 'C', long_note},
      {"people.dbf", 1, 1, 'C', pad("Ann", 20)},
      {"people.dbf", 1, 3, 'N', "   12.50"},
      {"people.dbf", 1, 4, 'D', "19870611"},
      {"people.dbf", 1, 5, 'L', "T"},
      {"people.dbf", 1, 6, 'M', "         1"},  // the memo's block number, as stored
      {"people.dbf", 2, 2, 'N', "     "},       // the deleted record, delivered as any other
      {"people.dbf", 2, 4, 'D', "        "},
      {"people.dbf", 2, 5, 'L', "?"},
      {"people.dbf", 3, 2, 'N', "   42"},
      {"people.dbf", 3, 4, 'D', "20000102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " record " + std::to_string(c.record) + " field " +
                 std::to_string(c.index));
    DBFFILE db{};
    ASSERT_EQ(open(db, fixture(c.file)), DBF_OK);
    ASSERT_EQ(dbfgoto(&db, c.record), DBF_OK);
    EXPECT_EQ(field(db, c.index), std::make_pair(c.type, c.text));
    dbfclose(&db);
  }
  DBFFILE db{};
  ASSERT_EQ(open(db, fixture("people.dbf")), DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 2), DBF_OK);
  EXPECT_EQ(db.recbuf[0], '*');
  dbfclose(&db);
}

// python3-dbfread as an independent reader: the same header, fields and
// bytes, live and deleted records each in file order.
TEST_F(Dbf, AgreesWithDbfread) {
  if (tabsheet_test::run("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "needs python3-dbfread for /usr/bin/python3";
  const std::string script = (tabsheet_test::kSourceDir / "tests/dbf/dbfread_dump.py").string();
  for (const FixtureLayout& t : kLayouts) {
    SCOPED_TRACE(t.file);
    const tabsheet_test::Ran dump =
        tabsheet_test::run("/usr/bin/python3 " + tabsheet_test::quote(script) + " " +
                           tabsheet_test::quote(fixture(t.file)));
    const std::string& want = dump.output;
    ASSERT_EQ(dump.status, 0) << want;

    DBFFILE db{};
    ASSERT_EQ(open(db, fixture(t.file)), DBF_OK);
    std::ostringstream got;
    got << "H " << unsigned{db.hdr.version} << ' ' << db.hdr.nrecs << ' ' << db.hdr.hdrlen << ' '
        << db.hdr.reclen << '\n';
    for (int i = 0; i < db.nfields; ++i)
      got << "F " << db.fields[i].name << ' ' << db.fields[i].type << ' '
          << unsigned{db.fields[i].len} << '\n';
    for (char flag : {' ', '*'}) {
      for (std::uint32_t n = 1; n <= db.hdr.nrecs; ++n) {
        ASSERT_EQ(dbfgoto(&db, n), DBF_OK);
        if (db.recbuf[0] != flag) continue;
        got << 'R' << flag;
        for (int16_t i = 1; i <= db.nfields; ++i) {
          const std::string text = field(db, i).second;
          if (i > 1) got << ' ';
          got << (text.empty() ? "-" : tabsheet_test::hex(text));
        }
        got << '\n';
      }
    }
    EXPECT_EQ(got.str(), want);
    dbfclose(&db);
  }
}

// ---- Opening -------------------------------------------------------------------

// Broken tables and files that are no table: the code, and nothing kept:
// no heap block, no open file, an empty handle.
TEST_F(Dbf, RefusesWhatIsNoTable) {
  const std::string good = tabsheet_test::readfile(fixture("people.dbf"));
  ASSERT_EQ(good.size(), 385u);  // header 225, three records of 53, the end-of-file byte
  using Patch = std::function<void(std::string&)>;
  struct Case {
    const char* what;
    Patch patch;
    int16_t code;
    const char* problem;  // what dbfproblem says of a damaged table
  };
  constexpr const char* kCut = "the field list is cut short";
  constexpr const char* kPast = "the fields run past the record length";
  constexpr const char* kNoEnd = "the field list has no terminator inside the header";
  const Case cases[] = {
      // No table of any version: fewer bytes than a header, a first byte no
      // dBASE or FoxPro writes, month 0.
      {"empty file", [](std::string& b) { b.clear(); }, DBF_ENOTDBF, ""},
      {"header cut at 11 bytes", [](std::string& b) { b.resize(11); }, DBF_ENOTDBF, ""},
      {"version 0x01", [](std::string& b) { b[0] = 0x01; }, DBF_ENOTDBF, ""},
      {"version 0xFF", [](std::string& b) { b[0] = '\xff'; }, DBF_ENOTDBF, ""},
      {"version 0x33", [](std::string& b) { b[0] = 0x33; }, DBF_ENOTDBF, ""},
      {"month 0", [](std::string& b) { b[2] = 0; }, DBF_ENOTDBF, ""},
      // A known version whose header its layout does not fit: what is damaged.
      {"header length 32", [](std::string& b) { put16(b, 8, 32); }, DBF_EDAMAGED,
       "the header length is below 33 bytes"},
      {"header length 0", [](std::string& b) { put16(b, 8, 0); }, DBF_EDAMAGED,
       "the header length is below 33 bytes"},
      // A field the table does not deliver must still fit the record.
      {"field 300 of 300 longer than the record",
       [](std::string& b) {
         b = make_table(std::vector<Field>(300, Field{"F", 'C', 1}), 1, 300, {pad("", 300)});
       },
       DBF_EDAMAGED, kPast},
      {"header length 65535, no terminator",
       [](std::string& b) {
         put16(b, 8, 0xFFFF);
         b[225 - 1] = 'X';
       },
       DBF_EDAMAGED, kCut},
      {"descriptors cut at 100 bytes", [](std::string& b) { b.resize(100); }, DBF_EDAMAGED, kCut},
      {"last descriptor one byte short", [](std::string& b) { b.resize(32 + 6 * 32 - 1); },
       DBF_EDAMAGED, kCut},
      {"record length one short of the fields", [](std::string& b) { put16(b, 10, 52); },
       DBF_EDAMAGED, kPast},
      {"record length 0", [](std::string& b) { put16(b, 10, 0); }, DBF_EDAMAGED, kPast},
      {"last field longer than the record", [](std::string& b) { b[32 + 5 * 32 + 16] = 11; },
       DBF_EDAMAGED, kPast},
      // Visual FoxPro's list must end at its terminator inside the header.
      {"Visual FoxPro without terminator",
       [](std::string& b) {
         b[0] = 0x30;
         b[224] = ' ';
       },
       DBF_EDAMAGED, kNoEnd},
      // 04h: neither 32 + 32n + 1 bytes ending at the terminator (dBASE IV)
      // nor a 48-byte list ended by one (dBASE 7).
      {"04h of neither layout",
       [](std::string& b) {
         b[0] = 0x04;
         b[224] = ' ';
       },
       DBF_EDAMAGED, "the field list fits neither dBASE IV's layout nor dBASE 7's"},
      {"dBASE 7 cut short",
       [](std::string& b) {
         b[0] = '\x8c';
         b.resize(100);
       },
       DBF_EDAMAGED, "the field list is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.patch(bytes);
    const std::string path = write_table(bytes);
    const int live = pc::test::heap_live();
    const int fd = openfds();
    DBFFILE db{};
    EXPECT_EQ(open(db, path), c.code);
    EXPECT_STREQ(dbfproblem(&db), c.problem);
    EXPECT_EQ(pc::test::heap_live(), live);
    EXPECT_EQ(openfds(), fd);
    EXPECT_EQ(db.fp, -1);
    EXPECT_EQ(db.memofp, -1);
    EXPECT_EQ(db.memoname, nullptr);
    EXPECT_EQ(db.nfields, 0);
    EXPECT_EQ(db.tablefields, 0);
    EXPECT_EQ(db.fields, nullptr);
    EXPECT_EQ(db.recbuf, nullptr);
  }
}

TEST_F(Dbf, RefusesWhatCannotBeOpened) {
  fs::create_directory(dir_ + "/FOLDER.DBF");
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"missing file", dir_ + "/NOSUCH.DBF"},
      {"missing folder", dir_ + "/nosuch/T.DBF"},
      {"a folder", dir_ + "/FOLDER.DBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = openfds();
    DBFFILE db{};
    EXPECT_EQ(open(db, c.name), DBF_ENOFILE);
    EXPECT_EQ(openfds(), fd);
    EXPECT_EQ(db.fp, -1);
  }
  // A name that does not end inside the handle's bytes is never read past them.
  DBFFILE db{};
  std::memset(db.name, 'A', sizeof db.name);
  EXPECT_EQ(dbfopen(&db), DBF_ENOFILE);
}

// A read that the system refuses, of the table, its memo file or its .CPG,
// is told from a file that is short, damaged or missing, with errno saying
// why: /proc/self/mem refuses a read at its start (EIO), and a FIFO that
// holds a table the seek back to its start (ESPIPE). Nothing is kept open.
TEST_F(Dbf, TellsAReadTheSystemRefusesFromDamage) {
  struct Case {
    const char* what;
    const char* refusing;       // the file that is /proc/self/mem; null: T.DBF is a FIFO
    long (*call)(DBFFILE& db);  // opens T.DBF and goes on to the read refused
    long code;                  // what that call answers
    int why;
  };
  const Case cases[] = {
      {"the table's header", "T.DBF", [](DBFFILE& db) -> long { return dbfopen(&db); }, DBF_EREAD,
       EIO},
      {"the table, a FIFO, after its first bytes", nullptr,
       [](DBFFILE& db) -> long { return dbfopen(&db); }, DBF_EREAD, ESPIPE},
      {"the memo file's header", "T.DBT",
       [](DBFFILE& db) -> long {
         if (dbfopen(&db) != DBF_OK || db.memostatus != DBF_EREAD || dbfgoto(&db, 1) != DBF_OK)
           return 0;
         char memo[64];
         return dbfmemo(&db, 1, memo, sizeof memo);
       },
       DBF_MEMO_EREAD, EIO},
      {"the memo file's header, for a memo's length", "T.DBT",
       [](DBFFILE& db) -> long {
         if (dbfopen(&db) != DBF_OK || dbfgoto(&db, 1) != DBF_OK) return 0;
         return static_cast<long>(dbfmemolen(&db, 1));
       },
       DBF_MEMO_EREAD, EIO},
      {"the memo file, for the code page", "T.DBT",
       [](DBFFILE& db) -> long {
         if (dbfopen(&db) != DBF_OK) return 0;
         DBFPAGE page{};
         const long got = dbfcodepage(&db, 1, &page, nullptr, nullptr);
         return got == DBF_EREAD && std::string(page.name) != db.memoname ? 0 : got;
       },
       DBF_EREAD, EIO},
      {"the .CPG file, for the code page", "T.CPG",
       [](DBFFILE& db) -> long {
         if (dbfopen(&db) != DBF_OK) return 0;
         DBFPAGE page{};
         const long got = dbfcodepage(&db, 1, &page, nullptr, nullptr);
         const std::string cpg = std::string(db.name).replace(std::strlen(db.name) - 3, 3, "CPG");
         return got == DBF_EREAD && page.name != cpg ? 0 : got;
       },
       DBF_EREAD, EIO},
      {"the .CPG file", "T.CPG",
       [](DBFFILE& db) -> long {
         if (dbfopen(&db) != DBF_OK) return 0;
         char name[sizeof db.name + 4];
         char text[16];
         const long got = dbfcpg(&db, name, sizeof name, text, sizeof text);
         return got == DBF_CPG_EREAD && text[0] != '\0' ? 0 : got;  // nothing delivered
       },
       DBF_CPG_EREAD, EIO},
  };
  const std::string table = tabsheet_test::table({{"NOTE", 'M', 10}}, 1, "         1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tabsheet_test::TempDir folder("dbf-refused");
    const std::string path = folder.path().string() + "/T.DBF";
    int held = -1;
    if (c.refusing == nullptr) {
      // Held open for reading and writing, the FIFO keeps a writer and the
      // table's bytes.
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      held = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_EQ(::write(held, table.data(), table.size()), static_cast<ssize_t>(table.size()));
    } else {
      if (std::strcmp(c.refusing, "T.DBF") != 0) tabsheet_test::writefile(path, table);
      fs::create_symlink("/proc/self/mem", folder.path() / c.refusing);
    }
    const int live = pc::test::heap_live();
    const int fds = openfds();
    DBFFILE db{};
    std::snprintf(db.name, sizeof db.name, "%s", path.c_str());
    errno = 0;
    const long code = c.call(db);
    const int why = errno;
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(why, c.why) << std::strerror(why);
    dbfclose(&db);
    EXPECT_EQ(pc::test::heap_live(), live);
    EXPECT_EQ(openfds(), fds);
    if (held >= 0) ::close(held);
  }
}

// Only a name that reaches no file is a missing memo file or .CPG; one the
// system will not open (a loop of links, a folder) answers as a refused
// read does. dbfopen succeeds all the same, and a blank memo pointer is
// still an empty memo.
TEST_F(Dbf, TellsAFileTheSystemWillNotOpenFromAMissingOne) {
  enum class Made { kNothing, kLinkLoop, kFolder };
  struct Case {
    const char* what;
    const char* file;  // beside T.DBF
    Made made;
    long code;  // dbfmemo's answer for the record that points at a memo, or dbfcpg's
    int why;    // errno with it; 0 for a missing file
  };
  const Case cases[] = {
      {"no memo file", "T.DBT", Made::kNothing, DBF_MEMO_NOFILE, 0},
      {"a memo file that is a loop of links", "T.DBT", Made::kLinkLoop, DBF_MEMO_EREAD, ELOOP},
      {"a memo file that is a folder", "T.DBT", Made::kFolder, DBF_MEMO_EREAD, EISDIR},
      {"no .CPG", "T.CPG", Made::kNothing, DBF_CPG_NOFILE, 0},
      {"a .CPG that is a loop of links", "T.CPG", Made::kLinkLoop, DBF_CPG_EREAD, ELOOP},
      {"a .CPG that is a folder", "T.CPG", Made::kFolder, DBF_CPG_EREAD, EISDIR},
  };
  // Record 1 points at a memo, record 2 at none.
  const std::string table = make_table({{"NOTE", 'M', 10}}, 2, 11, {"          1", "           "});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tabsheet_test::TempDir folder("dbf-unopened");
    const std::string path = folder.path().string() + "/T.DBF";
    tabsheet_test::writefile(path, table);
    const fs::path file = folder.path() / c.file;
    if (c.made == Made::kLinkLoop) fs::create_symlink(c.file, file);
    if (c.made == Made::kFolder) fs::create_directory(file);
    const bool memo = std::strcmp(c.file, "T.DBT") == 0;
    const int live = pc::test::heap_live();
    const int fds = openfds();
    DBFFILE db{};
    ASSERT_EQ(open(db, path), DBF_OK);
    errno = 0;
    long code = 0;
    char text[64];
    char name[sizeof db.name + 4];
    if (memo) {
      EXPECT_EQ(db.memostatus, c.why == 0 ? DBF_ENOFILE : DBF_EREAD);
      ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
      code = dbfmemo(&db, 1, text, sizeof text);
    } else {
      code = dbfcpg(&db, name, sizeof name, text, sizeof text);
      EXPECT_EQ(fs::path(name).filename(), c.file);
    }
    const int why = errno;
    EXPECT_EQ(code, c.code);
    if (c.why != 0) {
      EXPECT_EQ(why, c.why) << std::strerror(why);
    }
    EXPECT_STREQ(text, "");
    if (memo) {
      ASSERT_EQ(dbfgoto(&db, 2), DBF_OK);
      EXPECT_EQ(dbfmemo(&db, 1, text, sizeof text), 0);
    }
    dbfclose(&db);
    EXPECT_EQ(pc::test::heap_live(), live);
    EXPECT_EQ(openfds(), fds);
  }
}

// Headers at the edges that are tables all the same.
TEST_F(Dbf, OpensTablesAtTheEdges) {
  const std::string people = tabsheet_test::readfile(fixture("people.dbf"));
  const auto many = [](unsigned n) { return std::vector<Field>(n, Field{"F", 'C', 1}); };
  struct Case {
    const char* what;
    std::string bytes;
    int nfields;
    std::uint16_t reclen;
    int tablefields = nfields;
  };
  const Case cases[] = {
      {"header length 33: no fields", make_table({}, 1, 1, {" "}), 0, 1},
      {"no fields and record length 0", make_table({}, 2, 0, {}), 0, 0},
      {"255 fields", make_table(many(255), 1, 256, {pad("", 256)}), DBF_FIELDSMAX, 256},
      // More fields than the 8-bit count holds: the first 255 are delivered.
      {"256 fields", make_table(many(256), 1, 257, {pad("", 257)}), DBF_FIELDSMAX, 257, 256},
      {"2046 fields, the most a header length holds", make_table(many(2046), 1, 2047, {}),
       DBF_FIELDSMAX, 2047, 2046},
      {"record longer than its fields", make_table({{"A", 'C', 3}}, 1, 10, {" abc......"}), 1, 10},
      {"version 0x03 with a memo field",
       [&] {
         std::string b = people;
         b[0] = 0x03;
         return b;
       }(),
       6, 53},
      {"month 13",
       [&] {
         std::string b = people;
         b[2] = 13;
         return b;
       }(),
       6, 53},
      // The file ends after the descriptors: every record reads blank.
      {"records all missing", people.substr(0, 32 + 6 * 32), 6, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int live = pc::test::heap_live();
    DBFFILE db{};
    ASSERT_EQ(open(db, write_table(c.bytes)), DBF_OK);
    EXPECT_EQ(db.nfields, c.nfields);
    EXPECT_EQ(db.tablefields, c.tablefields);
    EXPECT_EQ(db.hdr.reclen, c.reclen);
    // A record the file lacks is delivered blank, and said to be missing.
    const bool whole = c.bytes.size() >= db.hdr.hdrlen + std::size_t{db.hdr.reclen};
    ASSERT_EQ(dbfgoto(&db, 1), whole ? DBF_OK : DBF_ESHORT);
    EXPECT_EQ(field(db, 0), std::make_pair('\0', std::string()));
    EXPECT_EQ(field(db, static_cast<int16_t>(c.nfields + 1)), std::make_pair('\0', std::string()));
    for (int16_t i = 1; i <= c.nfields; ++i) {
      const auto [type, text] = field(db, i);
      EXPECT_EQ(type, db.fields[i - 1].type);
      EXPECT_EQ(text.size(), db.fields[i - 1].len);
    }
    EXPECT_EQ(dbfclose(&db), 0);
    EXPECT_EQ(pc::test::heap_live(), live);
  }
}

// Opened for reading only: a read-only table opens, and the handle's file
// takes no write.
TEST_F(Dbf, OpensForReadingOnly) {
  const std::string path = write_table(tabsheet_test::readfile(fixture("people.dbf")));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  DBFFILE db{};
  ASSERT_EQ(open(db, path), DBF_OK);
  EXPECT_EQ(pc::dos_write(db.fp, "x", 1), -1);
  dbfclose(&db);
}

TEST_F(Dbf, ClosesNothingForAHandleItNeverOpened) {
  DBFFILE db{};
  ASSERT_EQ(open(db, fixture("people.dbf")), DBF_OK);
  const int open_now = pc::test::files_open();
  // Zeroed, its files are handle 0; or naming the open table's handle.
  DBFFILE zeroed{};
  EXPECT_EQ(dbfclose(&zeroed), -1);
  EXPECT_EQ(errno, EBADF);
  DBFFILE stray{};
  stray.fp = db.fp;
  stray.memofp = db.fp;
  EXPECT_EQ(dbfclose(&stray), -1);
  EXPECT_EQ(pc::test::files_open(), open_now);
  EXPECT_EQ(dbfgoto(&db, 1), DBF_OK);  // the table is still open
  EXPECT_EQ(dbfclose(&db), 0);
  EXPECT_EQ(dbfclose(&db), -1);  // closed already
  EXPECT_EQ(pc::test::files_open(), open_now - 1);
}

TEST_F(Dbf, ReleasesEverythingWhenMemoryLacks) {
  struct Case {
    const char* what;
    std::string bytes;
    int fail_at;
    int16_t code;
  };
  const std::string people = tabsheet_test::readfile(fixture("people.dbf"));
  const Case cases[] = {
      {"descriptor array", people, 1, DBF_ENOMEM},
      {"record buffer", people, 2, DBF_ENOMEM},
      {"the reader's own part", people, 3, DBF_ENOMEM},
      {"the memo file's name", people, 4, DBF_ENOMEM},
      {"nothing fails after four blocks", people, 5, DBF_OK},
      // No fields take no descriptor array: the first block is the record buffer.
      {"record buffer of a table without fields", make_table({}, 1, 1, {" "}), 1, DBF_ENOMEM},
      {"own part of a table without fields", make_table({}, 1, 1, {" "}), 2, DBF_ENOMEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_table(c.bytes);
    const int live = pc::test::heap_live();
    const int fd = openfds();
    pc::test::heap_fail_at(c.fail_at);
    DBFFILE db{};
    EXPECT_EQ(open(db, path), c.code);
    pc::test::heap_fail_at(0);
    if (c.code == DBF_OK) {
      EXPECT_EQ(dbfclose(&db), 0);
    }
    EXPECT_EQ(pc::test::heap_live(), live);
    EXPECT_EQ(openfds(), fd);
  }
}

// A table of 300 fields as shapelib writes it: the first 255 are delivered,
// all 300 are described with their offsets, and records keep their length.
TEST_F(Dbf, OpensAWiderTableWithItsFirst255Fields) {
  DBFFILE db{};
  ASSERT_EQ(open(db, (tabsheet_test::kConversionFixtures / "COLS300.DBF").string()), DBF_OK);
  EXPECT_EQ(db.nfields, DBF_FIELDSMAX);
  EXPECT_EQ(db.tablefields, 300);
  EXPECT_EQ(db.hdr.reclen, 1 + 300 * 5);
  EXPECT_STREQ(db.fields[299].name, "F300");
  EXPECT_EQ(db.fields[299].data, 1u + 299 * 5);
  ASSERT_EQ(dbfgoto(&db, 3), DBF_OK);
  EXPECT_EQ(field(db, 1), std::make_pair('C', std::string("3:001")));
  EXPECT_EQ(field(db, 255), std::make_pair('N', std::string(" 3255")));
  EXPECT_EQ(field(db, 256), std::make_pair('\0', std::string()));
  EXPECT_EQ(dbfclose(&db), 0);
}

// What the descriptors hold is passed on, within its bounds.
TEST_F(Dbf, PassesDescriptorsOnWithinBounds) {
  std::string b = tabsheet_test::readfile(fixture("people.dbf"));
  b[32 + 5 * 32 + 11] = '\xb0';      // NOTES: an unknown type byte
  b.replace(32, 11, "ABCDEFGHIJK");  // NAME: 11 characters, no NUL
  DBFFILE db{};
  ASSERT_EQ(open(db, write_table(b)), DBF_OK);
  EXPECT_STREQ(db.fields[0].name, "ABCDEFGHIJ");  // cut to 10 and ended inside
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  EXPECT_EQ(field(db, 6), std::make_pair('\xb0', std::string("         1")));
  dbfclose(&db);
}

// ---- Records -------------------------------------------------------------------

TEST_F(Dbf, GoesToRecordsByNumber) {
  DBFFILE db{};
  ASSERT_EQ(open(db, fixture("people.dbf")), DBF_OK);
  // Before the first record is loaded every field reads blank.
  EXPECT_EQ(field(db, 1), std::make_pair('C', pad("", 20)));
  ASSERT_EQ(dbfgoto(&db, 3), DBF_OK);  // the last record
  const std::string last(reinterpret_cast<char*>(db.recbuf), db.hdr.reclen);
  EXPECT_EQ(field(db, 1).second, pad("Cy", 20));
  for (std::uint32_t n : {0u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(dbfgoto(&db, n), DBF_ERANGE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(db.recbuf), db.hdr.reclen), last);
  }
  dbfclose(&db);

  ASSERT_EQ(open(db, fixture("empty.dbf")), DBF_OK);
  EXPECT_EQ(dbfgoto(&db, 1), DBF_ERANGE);
  dbfclose(&db);
}

// Bytes the file does not hold read as spaces, never as the bytes of the
// record loaded before, and the record says that the table is cut short.
TEST_F(Dbf, BlanksWhatTheFileDoesNotHold) {
  const std::string people = tabsheet_test::readfile(fixture("people.dbf"));
  // Record 3 starts at 225 + 2 * 53; cut 38 bytes into it, inside its date.
  const std::string cut = people.substr(0, 225 + 2 * 53 + 38);
  std::string more = people;
  put32(more, 4, 5);  // five records announced, three in the file
  DBFFILE db{};
  ASSERT_EQ(open(db, write_table(cut)), DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 3), DBF_ESHORT);
  EXPECT_EQ(field(db, 1).second, pad("Cy", 20));
  EXPECT_EQ(field(db, 4).second, "2000    ");
  EXPECT_EQ(field(db, 5).second, " ");
  EXPECT_EQ(field(db, 6).second, pad("", 10));
  dbfclose(&db);

  ASSERT_EQ(open(db, write_table(more)), DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 3), DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 5), DBF_ESHORT);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(db.recbuf), db.hdr.reclen), pad("", 53));
  dbfclose(&db);
}

// Record offsets go past 4 GiB without wrapping: in a table of 256-byte
// records, record 2^24 + 1 would wrap around onto record 1.
TEST_F(Dbf, ReachesRecordsPastFourGigabytes) {
  const std::string record = " " + std::string(255, 'X');
  DBFFILE db{};
  ASSERT_EQ(open(db, write_table(make_table({{"WIDE", 'C', 255}}, 0xFFFFFFFF, 256, {record}))),
            DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  EXPECT_EQ(field(db, 1).second, std::string(255, 'X'));  // 255 characters and the NUL in 256
  for (std::uint32_t n : {0x01000001u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(dbfgoto(&db, n), DBF_ESHORT);
    EXPECT_EQ(field(db, 1).second, pad("", 255));
  }
  dbfclose(&db);
}

// ---- Fields and closing ----------------------------------------------------------

TEST_F(Dbf, AnswersIndexesOutOfRangeWithEmptyText) {
  DBFFILE db{};
  ASSERT_EQ(open(db, fixture("people.dbf")), DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  for (int16_t i : {int16_t{0}, int16_t{-1}, int16_t{-32768}, int16_t{7}, int16_t{32767}}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(field(db, i), std::make_pair('\0', std::string()));
  }
  dbfclose(&db);
}

// The table's bytes are the same after a full walk; a closed handle gives
// everything back and answers as one without fields or records.
TEST_F(Dbf, LeavesTheTableUnchanged) {
  for (const FixtureLayout& t : kLayouts) {
    SCOPED_TRACE(t.file);
    const std::string before = tabsheet_test::readfile(fixture(t.file));
    const int live = pc::test::heap_live();
    const int fd = openfds();
    DBFFILE db{};
    ASSERT_EQ(open(db, fixture(t.file)), DBF_OK);
    for (std::uint32_t n = 1; n <= db.hdr.nrecs; ++n) {
      ASSERT_EQ(dbfgoto(&db, n), DBF_OK);
      for (int16_t i = 1; i <= db.nfields; ++i) field(db, i);
    }
    EXPECT_EQ(dbfclose(&db), 0);
    EXPECT_EQ(tabsheet_test::readfile(fixture(t.file)), before);
    EXPECT_EQ(pc::test::heap_live(), live);
    EXPECT_EQ(openfds(), fd);
    EXPECT_EQ(dbfgoto(&db, 1), DBF_ERANGE);
    EXPECT_EQ(field(db, 1), std::make_pair('\0', std::string()));
    EXPECT_EQ(dbfclose(&db), -1);  // a second close finds nothing to close
  }
}

// Every code that dbf.h declares (dbfopen's, dbfgoto's, dbfmemo's) has its
// own message; 0 says no error, and a value that is no code says so. Read
// from the header itself, so that a new code without its message fails here.
TEST(DbfMessages, EveryDeclaredCodeHasItsMessage) {
  const std::vector<int> codes = tabsheet_test::declared_codes(
      TABSHEET_SOURCE_DIR "/dbf/dbf.h", "DBF_", {"Codes of dbfopen", "Results of dbfmemo"});
  std::vector<std::string> seen;
  for (const int code : codes) {
    const std::string text = dbfer(static_cast<std::int16_t>(code));
    EXPECT_NE(text, dbfer(-1)) << code;
    for (const std::string& other : seen) EXPECT_NE(other, text) << code;
    seen.push_back(text);
  }
  EXPECT_GE(seen.size(), 8u);
  EXPECT_STREQ(dbfer(DBF_OK), "No error");
  // (Once "Not a dBASE III file", where every version is read.)
  EXPECT_STREQ(dbfer(DBF_ENOTDBF), "Not a dBASE or FoxPro table");
  EXPECT_STREQ(dbfer(1), "dbfer: invalid error value");
}

// ---- What a table says of its code page -------------------------------------

// dBASE 7's driver name is the one read with the header: no later read of
// the file, which could fail or find other bytes, is made for it.
TEST_F(Dbf, GivesTheDriverNameReadWithTheHeader) {
  std::string bytes = tabsheet_test::readfile(tabsheet_test::kConversionFixtures / "DBASE7.DBF");
  put32(bytes, 4, 2000);  // records far past the first 64 KiB the reader holds
  const std::string path = write_table(bytes);
  DBFFILE db{};
  ASSERT_EQ(open(db, path), DBF_OK);
  EXPECT_EQ(dbfgoto(&db, 1500), DBF_ESHORT);
  bytes.replace(32, 8, "DB437US0");
  tabsheet_test::writefile(path, bytes);
  DBFLANG lang{};
  EXPECT_EQ(dbflang(&db, &lang), DBF_OK);
  EXPECT_STREQ(lang.driver, "DBWINUS0");
  EXPECT_EQ(dbfclose(&db), 0);
}

TEST_F(Dbf, GivesTheLanguageByteAndTheCpgBesideTheTable) {
  std::string bytes = tabsheet_test::table({{"NAME", 'C', 4}}, 1, "abcd");
  bytes[29] = '\xC8';
  DBFFILE db{};
  ASSERT_EQ(open(db, write_table(bytes, "lower.dbf")), DBF_OK);
  DBFLANG lang{};
  EXPECT_EQ(dbflang(&db, &lang), DBF_OK);
  EXPECT_EQ(lang.id, 0xC8);
  EXPECT_STREQ(lang.driver, "");  // only dBASE 7 names its driver
  char name[sizeof db.name + 4];
  char text[16];
  EXPECT_EQ(dbfcpg(&db, name, sizeof name, text, sizeof text), -1);
  EXPECT_EQ(std::string(name), dir_ + "/lower.cpg");
  tabsheet_test::writefile(dir_ + "/lower.cpg", "UTF-8\r\n");
  EXPECT_EQ(dbfcpg(&db, name, sizeof name, text, sizeof text), 7);
  EXPECT_STREQ(text, "UTF-8\r\n");
  // Read after the language byte, the records are where they were.
  EXPECT_EQ(dbfgoto(&db, 1), DBF_OK);
  EXPECT_EQ(field(db, 1).second, "abcd");
  // A long .CPG is cut to the room given; a name without room is refused.
  tabsheet_test::writefile(dir_ + "/lower.cpg", std::string(100, 'x'));
  EXPECT_EQ(dbfcpg(&db, name, sizeof name, text, sizeof text), 15);
  EXPECT_EQ(dbfcpg(&db, name, 8, text, sizeof text), -1);
  EXPECT_EQ(dbfclose(&db), 0);
  EXPECT_EQ(dbflang(&db, &lang), DBF_ERANGE);

  // The table's suffix in capitals, the .CPG's in small letters: found too.
  ASSERT_EQ(open(db, write_table(bytes, "UPPER.DBF")), DBF_OK);
  tabsheet_test::writefile(dir_ + "/UPPER.cpg", "1250");
  EXPECT_EQ(dbfcpg(&db, name, sizeof name, text, sizeof text), 4);
  EXPECT_EQ(dbfclose(&db), 0);
}

}  // namespace
