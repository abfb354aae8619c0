// Tests of the table reader on every version it reads: tables of FoxPro,
// Visual FoxPro (python3-dbf), dBASE IV, 7 and II (built byte by byte),
// against python3-dbfread where it reads them; whole names, null bits, and
// memo files found, missing, damaged and bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "pc/testctl.h"
#include "tests/support/bytes.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/tables.h"

namespace {

namespace fs = std::filesystem;

using tabsheet_test::put16;
using tabsheet_test::put32;

std::string fixture(const std::string& name) {
  return (tabsheet_test::kConversionFixtures / name).string();
}

class Versions : public tabsheet_test::MachineTest {
 protected:
  static int16_t open(DBFFILE& db, const std::string& path) {
    std::snprintf(db.name, sizeof db.name, "%s", path.c_str());
    return dbfopen(&db);
  }

  // The field's bytes as dbfraw copies them; read in place where dbfspan
  // says they lie, they are the same.
  static std::string raw(DBFFILE& db, int16_t index) {
    char buf[DBF_TEXTMAX + 1];
    const int n = dbfraw(&db, index, buf);
    std::string bytes(buf, static_cast<std::size_t>(n));
    std::uint32_t at = 0;
    const int len = dbfspan(&db, index, &at);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(db.recbuf) + at, static_cast<std::size_t>(len)),
        bytes)
        << "field " << index;
    return bytes;
  }

  static std::string memo(DBFFILE& db, int16_t index, std::uint32_t size = 4000) {
    std::vector<char> buf(size);
    const std::int32_t n = dbfmemo(&db, index, buf.data(), size);
    EXPECT_GE(n, 0);
    return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
  }

  std::string copy(const std::string& from, const std::string& as) {
    const std::string to = dir_ + "/" + as;
    fs::copy_file(fixture(from), to);
    return to;
  }

  tabsheet_test::TempDir tmp_{"dbf-versions"};
  std::string dir_ = tmp_.path().string();
};

struct Opened {
  const char* file;
  std::uint8_t format;
  const char* version;
  int fields;
  std::uint8_t memoformat;
  const char* memo;       // the memo file's name, as dbfopen made it from the table's
  std::uint8_t language;  // the language driver byte
};

const Opened kOpened[] = {
    {"FOXPRO.DBF", DBF_FOXPRO, "FoxPro", 6, DBF_MEMO_FPT, "FOXPRO.FPT", 0x01},
    {"VFP.DBF", DBF_VFP, "Visual FoxPro", 9, DBF_MEMO_FPT, "VFP.FPT", 0x00},
    {"DBASE4.DBF", DBF_DBASE4, "dBASE IV", 5, DBF_MEMO_DBT4, "DBASE4.DBT", 0x1B},
    {"DBASE7.DBF", DBF_DBASE7, "dBASE 7", 7, DBF_MEMO_DBT4, "DBASE7.DBT", 0x1B},
    {"DBASE7B.DBF", DBF_DBASE7, "dBASE 7", 3, DBF_MEMO_NONE, nullptr, 0x1B},
    {"DBASE2.DBF", DBF_DBASE2, "dBASE II", 3, DBF_MEMO_NONE, nullptr, 0x00},
    {"WIDTHS.DBF", DBF_DBASE3, "dBASE III", 8, DBF_MEMO_DBT3, "WIDTHS.DBT", 0x00},
};

// Each version by its own layout: the format, the visible fields (Visual
// FoxPro's _NullFlags hidden), the memo file beside the table, open.
TEST_F(Versions, OpensEveryVersionWithItsMemoFile) {
  for (const Opened& o : kOpened) {
    SCOPED_TRACE(o.file);
    const int live = pc::test::heap_live();
    DBFFILE db{};
    ASSERT_EQ(open(db, fixture(o.file)), DBF_OK);
    EXPECT_EQ(db.format, o.format);
    EXPECT_STREQ(dbfversion(&db), o.version);
    EXPECT_EQ(db.nfields, o.fields);
    EXPECT_EQ(db.tablefields, o.fields);
    EXPECT_EQ(db.memoformat, o.memoformat);
    EXPECT_EQ(db.language, o.language);
    if (o.memo != nullptr) {
      ASSERT_NE(db.memoname, nullptr);
      EXPECT_EQ(fs::path(db.memoname).filename(), o.memo);
      EXPECT_EQ(db.memostatus, DBF_OK);
      EXPECT_GE(db.memofp, 0);
    } else {
      EXPECT_EQ(db.memoname, nullptr);
      EXPECT_EQ(db.memofp, -1);
    }
    EXPECT_EQ(dbfclose(&db), 0);
    EXPECT_EQ(pc::test::heap_live(), live);
  }
}

// python3-dbfread as an independent reader of the versions it reads: the
// same fields, every field's bytes, every memo's bytes.
TEST_F(Versions, AgreesWithDbfreadOnFieldsAndMemos) {
  if (tabsheet_test::run("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "needs python3-dbfread for /usr/bin/python3";
  const std::string script = (tabsheet_test::kSourceDir / "tests/dbf/dbfread_memos.py").string();
  for (const char* file : {"FOXPRO.DBF", "VFP.DBF", "DBASE4.DBF", "WIDTHS.DBF"}) {
    SCOPED_TRACE(file);
    const tabsheet_test::Ran dump =
        tabsheet_test::run("/usr/bin/python3 " + tabsheet_test::quote(script) + " " +
                           tabsheet_test::quote(fixture(file)));
    ASSERT_EQ(dump.status, 0) << dump.output;
    DBFFILE db{};
    ASSERT_EQ(open(db, fixture(file)), DBF_OK);
    std::ostringstream got;
    for (int16_t i = 1; i <= db.nfields; ++i) {
      char name[33];
      dbffieldname(&db, i, name);
      got << "F " << name << ' ' << db.fields[i - 1].type << ' ' << unsigned{db.fields[i - 1].len}
          << '\n';
    }
    for (std::uint32_t n = 1; n <= db.hdr.nrecs; ++n) {
      ASSERT_EQ(dbfgoto(&db, n), DBF_OK);
      got << 'R' << static_cast<char>(db.recbuf[0]);
      for (int16_t i = 1; i <= db.nfields; ++i) {
        const std::string bytes = raw(db, i);
        if (i > 1) got << ' ';
        got << (bytes.empty() ? "-" : tabsheet_test::hex(bytes));
        if (db.fields[i - 1].type == 'M') got << ':' << tabsheet_test::hex(memo(db, i));
      }
      got << '\n';
    }
    EXPECT_EQ(got.str(), dump.output);
    dbfclose(&db);
  }
}

// Names that fill all 11 bytes, and dBASE 7's 32 characters: whole from
// dbffieldname, cut to 10 and a NUL in the descriptor callers read.
TEST_F(Versions, GivesWholeFieldNames) {
  struct Case {
    const char* file;
    int16_t index;
    const char* name;
    const char* descriptor;
  };
  const Case cases[] = {
      {"DBASE4.DBF", 2, "DRAINAGE910", "DRAINAGE91"},
      {"OTHER.DBF", 3, "LONGESTNAME", "LONGESTNAM"},
      {"DBASE7.DBF", 1, "CUSTOMER_NAME_OF_THIRTY_TWO_CHRS", "CUSTOMER_N"},
      {"DBASE2.DBF", 2, "QTY", "QTY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DBFFILE db{};
    ASSERT_EQ(open(db, fixture(c.file)), DBF_OK);
    char name[33];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(dbffieldname(&db, c.index, name), static_cast<int>(std::strlen(c.name)));
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(db.fields[c.index - 1].name, c.descriptor);
    EXPECT_EQ(dbffieldname(&db, 0, name), 0);
    EXPECT_STREQ(name, "");
    dbfclose(&db);
  }
}

// dBASE 7's and dBASE II's records, which python3-dbfread does not read:
// the bytes as the layout places them.
TEST_F(Versions, ReadsTheRecordsOfDbase7AndDbase2) {
  DBFFILE db{};
  ASSERT_EQ(open(db, fixture("DBASE7.DBF")), DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 2), DBF_OK);
  EXPECT_EQ(raw(db, 1), "Bob     ");
  EXPECT_EQ(tabsheet_test::hex(raw(db, 2)), "7ffffff9");          // -7, the sign bit flipped
  EXPECT_EQ(tabsheet_test::hex(raw(db, 4)), "403fffffffffffff");  // -0.125, every bit inverted
  ASSERT_EQ(dbfgoto(&db, 3), DBF_OK);
  EXPECT_EQ(memo(db, 7), std::string(700, 'x'));  // across two blocks
  dbfclose(&db);

  ASSERT_EQ(open(db, fixture("DBASE2.DBF")), DBF_OK);
  EXPECT_EQ(db.hdr.nrecs, 3u);
  EXPECT_EQ(db.hdr.hdrlen, 521);
  EXPECT_EQ(db.hdr.reclen, 16);
  ASSERT_EQ(dbfgoto(&db, 2), DBF_OK);
  EXPECT_EQ(db.recbuf[0], '*');
  EXPECT_EQ(raw(db, 1), "Gadget  ");
  EXPECT_EQ(raw(db, 2), " -3.25");
  EXPECT_EQ(raw(db, 3), "F");
  dbfclose(&db);
}

// Tables as real writers leave them (tests/fixtures/conversion/make_real.py):
// a character field of 300 bytes whose high length byte stands in its
// decimals, and one of 8 with decimals that its record length proves
// short; a field list without its terminator; dBASE II dated 00 00 00.
TEST_F(Versions, ReadsLongFieldsAndListsWithoutTerminator) {
  DBFFILE db{};
  ASSERT_EQ(open(db, fixture("LONGC.DBF")), DBF_OK);
  ASSERT_EQ(db.nfields, 3);
  EXPECT_EQ(dbflength(&db, 1), 300);
  EXPECT_EQ(db.fields[0].len, 44);  // the descriptor as stored
  EXPECT_EQ(db.fields[1].data, 301u);
  EXPECT_EQ(dbflength(&db, 2), 5);
  EXPECT_EQ(dbflength(&db, 4), 0);
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  const std::string text = raw(db, 1);  // at most 255 bytes, the first ones
  EXPECT_EQ(text.size(), std::size_t{DBF_TEXTMAX});
  EXPECT_EQ(text.substr(0, 12), "A long text ");
  EXPECT_EQ(db.recbuf[db.fields[0].data + 299], 'Z');
  EXPECT_EQ(raw(db, 2), "    7");
  EXPECT_EQ(raw(db, 3), "19941219");
  dbfclose(&db);

  ASSERT_EQ(open(db, fixture("CDEC8.DBF")), DBF_OK);
  EXPECT_EQ(dbflength(&db, 1), 8);
  ASSERT_EQ(dbfgoto(&db, 2), DBF_OK);
  EXPECT_EQ(raw(db, 1), "CD-345  ");
  EXPECT_EQ(raw(db, 2), "   -3.25");
  dbfclose(&db);

  // The last descriptor before the records is a field too.
  ASSERT_EQ(open(db, fixture("NOTERM.DBF")), DBF_OK);
  EXPECT_EQ(db.nfields, 1);
  EXPECT_EQ(db.hdr.nrecs, 7u);
  ASSERT_EQ(dbfgoto(&db, 7), DBF_OK);
  EXPECT_EQ(raw(db, 1), "Gus  ");
  dbfclose(&db);

  ASSERT_EQ(open(db, fixture("DBASE2Z.DBF")), DBF_OK);
  EXPECT_EQ(db.format, DBF_DBASE2);
  EXPECT_EQ(db.hdr.month, 0);
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  EXPECT_EQ(raw(db, 1), "Widget  ");
  dbfclose(&db);

  // Month 0 opens only a dBASE II table whose list ends at its terminator
  // and whose fields fill its records exactly; the long reading only
  // where the record length proves it.
  const std::string dbase2 = tabsheet_test::readfile(fixture("DBASE2Z.DBF"));
  const std::string longc = tabsheet_test::readfile(fixture("LONGC.DBF"));
  struct Case {
    const char* what;
    std::string bytes;
    int16_t code;
    int length;  // of field 1, when opened
  };
  const auto patched = [](std::string b, std::size_t at, const std::string& with) {
    b.replace(at, with.size(), with);
    return b;
  };
  const Case cases[] = {
      {"dBASE II, record length one more", patched(dbase2, 6, "\x11"), DBF_ENOTDBF, 0},
      {"dBASE II, no terminator", patched(dbase2, 8 + 3 * 16, "X"), DBF_ENOTDBF, 0},
      {"dBASE II, a month", patched(dbase2, 3, "\x06"), DBF_OK, 8},
      {"long field, record length one more", patched(longc, 10, "\x3b\x01"), DBF_OK, 44},
      {"long field, no decimals", patched(longc, 32 + 17, std::string(1, '\0')), DBF_OK, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/P.DBF";
    tabsheet_test::writefile(path, c.bytes);
    const int live = pc::test::heap_live();
    ASSERT_EQ(open(db, path), c.code);
    if (c.code == DBF_OK) {
      EXPECT_EQ(dbflength(&db, 1), c.length);
    }
    dbfclose(&db);
    EXPECT_EQ(pc::test::heap_live(), live);
  }
}

// Visual FoxPro's varchar: the length bit of each V and Q field, the bit
// after its null bit (tests/fixtures/conversion/make_real.py).
TEST_F(Versions, GivesTheLengthBitsOfVarcharFields) {
  DBFFILE db{};
  ASSERT_EQ(open(db, fixture("VARCHAR.DBF")), DBF_OK);
  ASSERT_EQ(db.nfields, 4);
  // NAME, CODE, BLOB, QTY in each record; NAME is null in the third.
  const int bits[3][4] = {{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 1, 1, 0}};
  for (std::uint32_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(dbfgoto(&db, n), DBF_OK);
    for (int16_t i = 1; i <= 4; ++i) EXPECT_EQ(dbflenbit(&db, i), bits[n - 1][i - 1]) << n << i;
    EXPECT_EQ(dbfisnull(&db, 1), n == 3 ? 1 : 0);
  }
  EXPECT_EQ(dbflenbit(&db, 5), 0);
  dbfclose(&db);
  ASSERT_EQ(open(db, fixture("FOXPRO.DBF")), DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  EXPECT_EQ(dbflenbit(&db, 1), 0);  // no null flags at all
  dbfclose(&db);
}

// The 02h byte with dBASE III's header is FoxBASE's; the same table under
// every version byte of the 32-byte layout opens alike.
TEST_F(Versions, ReadsTheDbase3LayoutUnderEveryVersionByte) {
  const std::string people =
      tabsheet_test::readfile((tabsheet_test::kFixtureRoot / "dbf" / "people.dbf").string());
  struct Case {
    std::uint8_t version;
    std::uint8_t format;
  };
  const Case cases[] = {{0x02, DBF_FOXBASE}, {0x04, DBF_DBASE4}, {0x05, DBF_DBASE5},
                        {0x43, DBF_DBASE4},  {0x63, DBF_DBASE4}, {0x7B, DBF_DBASE4},
                        {0x8B, DBF_DBASE4},  {0xCB, DBF_DBASE4}, {0xF5, DBF_FOXPRO},
                        {0xFB, DBF_FOXBASE}, {0x30, DBF_VFP},    {0x31, DBF_VFP},
                        {0x32, DBF_VFP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    std::string b = people;
    b[0] = static_cast<char>(c.version);
    const std::string path = dir_ + "/T.DBF";
    tabsheet_test::writefile(path, b);
    DBFFILE db{};
    ASSERT_EQ(open(db, path), DBF_OK);
    EXPECT_EQ(db.format, c.format);
    EXPECT_EQ(db.nfields, 6);
    ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
    EXPECT_EQ(raw(db, 1), "Ann                 ");
    dbfclose(&db);
  }
}

// Visual FoxPro's null bits: one per nullable field, then one for the
// length of each V or Q field, in field order; _NullFlags itself hidden.
TEST_F(Versions, NumbersNullBitsAsVisualFoxProDoes) {
  // A (nullable), V (a V field, not nullable), B (nullable), N (neither),
  // then _NullFlags: A is bit 0, V's length bit 1, B bit 2.
  std::string b(32, '\0');
  b[0] = 0x30;
  b[1] = 87;
  b[2] = 6;
  b[3] = 11;
  put32(b, 4, 2);
  const struct {
    const char* name;
    char type;
    int len;
    int flags;
  } fields[] = {{"A", 'C', 1, 0x02},
                {"V", 'V', 3, 0x00},
                {"B", 'C', 1, 0x02},
                {"N", 'C', 1, 0x00},
                {"_NullFlags", '0', 1, 0x05}};
  for (const auto& f : fields) {
    std::string d(32, '\0');
    d.replace(0, std::strlen(f.name), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.len);
    d[18] = static_cast<char>(f.flags);
    b += d;
  }
  b += '\x0d';
  b += std::string(263, '\0');  // the backlink
  put16(b, 8, static_cast<unsigned>(b.size()));
  put16(b, 10, 1 + 1 + 3 + 1 + 1 + 1);
  b += std::string(" aVVVbn") + '\x04';  // B null
  b += std::string(" aVVVbn") + '\x03';  // A null, V's length bit
  const std::string path = dir_ + "/NULLS.DBF";
  tabsheet_test::writefile(path, b);
  DBFFILE db{};
  ASSERT_EQ(open(db, path), DBF_OK);
  ASSERT_EQ(db.nfields, 4);
  // A and B have a null bit; V only its length bit, N none.
  EXPECT_EQ(dbfnullable(&db, 1), 1);
  EXPECT_EQ(dbfnullable(&db, 2), 0);
  EXPECT_EQ(dbfnullable(&db, 3), 1);
  EXPECT_EQ(dbfnullable(&db, 4), 0);
  EXPECT_EQ(dbfnullable(&db, 5), 0);
  EXPECT_EQ(dbfgoto(&db, 1), DBF_OK);
  EXPECT_EQ(dbfisnull(&db, 1), 0);
  EXPECT_EQ(dbfisnull(&db, 2), 0);
  EXPECT_EQ(dbfisnull(&db, 3), 1);
  EXPECT_EQ(dbfisnull(&db, 4), 0);
  EXPECT_EQ(raw(db, 4), "n");  // the column after the hidden field is still the field's
  EXPECT_EQ(dbfgoto(&db, 2), DBF_OK);
  EXPECT_EQ(dbfisnull(&db, 1), 1);
  EXPECT_EQ(dbfisnull(&db, 3), 0);
  EXPECT_EQ(dbfisnull(&db, 5), 0);
  dbfclose(&db);

  // python3-dbf's null records: every field nullable, bits in field order.
  ASSERT_EQ(open(db, fixture("VFP.DBF")), DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 2), DBF_OK);
  for (int16_t i = 1; i <= db.nfields; ++i) EXPECT_EQ(dbfnullable(&db, i), 1) << i;
  for (int16_t i = 1; i <= db.nfields; ++i) EXPECT_EQ(dbfisnull(&db, i), 1) << i;
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  for (int16_t i = 1; i <= db.nfields; ++i) EXPECT_EQ(dbfisnull(&db, i), 0) << i;
  dbfclose(&db);
}

// The memo file is found beside the table from the name as given, without
// regard to case; a missing or damaged one never stops the open, and each
// memo's read is bounded by the caller's buffer and by the file.
TEST_F(Versions, ReadsMemosWithinBounds) {
  // Found without regard to case: the table as typed in lower case.
  copy("FOXPRO.DBF", "foxpro.dbf");
  copy("FOXPRO.FPT", "FoxPro.Fpt");
  DBFFILE db{};
  ASSERT_EQ(open(db, dir_ + "/foxpro.dbf"), DBF_OK);
  EXPECT_EQ(fs::path(db.memoname).filename(), "foxpro.fpt");
  EXPECT_EQ(db.memostatus, DBF_OK);
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  EXPECT_EQ(memo(db, 6), "first line\r\nsecond");
  EXPECT_EQ(memo(db, 6, 6), "first");  // cut at what the buffer holds
  EXPECT_EQ(memo(db, 1), "");          // no memo field
  ASSERT_EQ(dbfgoto(&db, 2), DBF_OK);
  EXPECT_EQ(memo(db, 6), "");  // a blank pointer
  dbfclose(&db);

  // Missing: the pointers that are not blank say so.
  copy("WIDTHS.DBF", "NOMEMO.DBF");
  ASSERT_EQ(open(db, dir_ + "/NOMEMO.DBF"), DBF_OK);
  EXPECT_EQ(db.memostatus, DBF_ENOFILE);
  EXPECT_EQ(db.memofp, -1);
  ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
  char buf[64];
  EXPECT_EQ(dbfmemo(&db, 7, buf, sizeof buf), DBF_MEMO_NOFILE);
  EXPECT_STREQ(buf, "");
  dbfclose(&db);

  struct Damage {
    const char* what;
    const char* table;  // the fixture, with its memo file beside it
    std::function<void(std::string& memo)> patch;
    int16_t status;  // memostatus after the open
  };
  const Damage damages[] = {
      {"FoxPro block size 0", "FOXPRO", [](std::string& m) { m[6] = m[7] = 0; }, DBF_EDAMAGED},
      {"dBASE IV block size 0", "DBASE4", [](std::string& m) { m[20] = m[21] = 0; }, DBF_EDAMAGED},
      {"FoxPro header cut", "FOXPRO", [](std::string& m) { m.resize(5); }, DBF_EDAMAGED},
      {"FoxPro memo length past the end", "FOXPRO",
       [](std::string& m) { m[0x200 + 4] = m[0x200 + 5] = '\x7f'; }, DBF_OK},
      {"dBASE IV memos cut off", "DBASE4", [](std::string& m) { m.resize(512); }, DBF_OK},
      {"dBASE III memos cut off", "WIDTHS", [](std::string& m) { m.resize(512); }, DBF_OK},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string ext = std::string(d.table) == "FOXPRO" ? ".FPT" : ".DBT";
    const std::string base = dir_ + "/D" + d.table;
    fs::copy_file(fixture(std::string(d.table) + ".DBF"), base + ".DBF",
                  fs::copy_options::overwrite_existing);
    std::string m = tabsheet_test::readfile(fixture(std::string(d.table) + ext));
    d.patch(m);
    tabsheet_test::writefile(base + ext, m);
    const int live = pc::test::heap_live();
    ASSERT_EQ(open(db, base + ".DBF"), DBF_OK);
    EXPECT_EQ(db.memostatus, d.status);
    ASSERT_EQ(dbfgoto(&db, 1), DBF_OK);
    int16_t index = 1;
    while (db.fields[index - 1].type != 'M') ++index;
    EXPECT_EQ(dbfmemo(&db, index, buf, sizeof buf), DBF_MEMO_DAMAGED);
    EXPECT_STREQ(buf, "");
    dbfclose(&db);
    EXPECT_EQ(pc::test::heap_live(), live);
  }
}

}  // namespace
