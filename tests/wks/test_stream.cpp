// Record stream: creating, reading and copying worksheets byte for byte,
// the failure lines of every way an open, read, write or close can fail,
// and the named ranges collected while copying.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>

#include "pc/pc.h"
#include "wkstest.h"

namespace {

using wkstest::Bytes;
using wkstest::operator+;
using wkstest::hex;
using wkstest::kBof;
using wkstest::kEof;
using wkstest::readfile;
using wkstest::record;
using wkstest::writefile;

const Bytes kInt5 = record(WKS_INTEGER, hex("FF 00 00 00 00 05 00"));         // A1: 5
const Bytes kLabelAb = record(WKS_LABEL, hex("FF 01 00 00 00 27 61 62 00"));  // B1: 'ab
const Bytes kInt7 = record(WKS_INTEGER, hex("FF 00 00 01 00 07 00"));         // A2: 7

// Replaces $DIR, and $OK / $NOENT / $NOSPC by the descriptions that perror
// appends for no error, a missing file and a full device.
std::string expand(std::string s, const std::string& dir) {
  const std::pair<std::string, std::string> subst[] = {{"$DIR", dir},
                                                       {"$OK", std::strerror(0)},
                                                       {"$NOENT", std::strerror(ENOENT)},
                                                       {"$NOSPC", std::strerror(ENOSPC)}};
  for (const auto& [from, to] : subst) {
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  }
  return s;
}

class StreamTest : public wkstest::WksTest {};

// A created worksheet is written beside its name and replaces an older file
// of that name (whose bytes stay until then) only when it is closed.
TEST_F(StreamTest, CreatesEmptyWorksheetReplacingAnyOlderFileAtClose) {
  const Bytes older(100, 0xAA);
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over a longer file" : "new file");
    const std::string out = path(existed ? "old.wks" : "new.wks");
    if (existed) writefile(out, older);
    ASSERT_EQ(WKSOPEN(&wk_, "", out.c_str()), &wk_);
    EXPECT_EQ(wk_.mode, 'w');
    EXPECT_EQ(wkstest::sofar(wk_), kBof);
    EXPECT_EQ(std::filesystem::exists(out), existed);
    if (existed) {
      EXPECT_EQ(readfile(out), older);
    }
    EXPECT_EQ(WKSCLOSE(&wk_), 0);
    EXPECT_EQ(readfile(out), kBof + kEof);
  }
  EXPECT_EQ(wkstest::names(dir_), (std::vector<std::string>{"new.wks", "old.wks"}));
}

TEST_F(StreamTest, ReadsRecordsInOrderAndStopsAtEof) {
  const Bytes full(WKS_BODYMAX, 0x5A);  // the largest body the handle holds
  const Bytes empty = record(0x99, {});
  const Bytes file = kBof + kInt5 + empty + record(0x63, full) + kEof + hex("DE AD");
  writefile(path("in.wks"), file);

  ASSERT_EQ(WKSOPEN(&wk_, path("in.wks").c_str(), ""), &wk_);
  EXPECT_EQ(wk_.mode, 'r');
  EXPECT_EQ(wk_.opcode, WKS_BOF);
  ASSERT_EQ(wk_.length, 2);
  EXPECT_EQ(Bytes(wk_.body, wk_.body + 2), hex("04 04"));

  ASSERT_EQ(WKSNEXTR(&wk_), 0);
  EXPECT_EQ(wk_.opcode, WKS_INTEGER);
  ASSERT_EQ(wk_.length, 7);
  EXPECT_EQ(Bytes(wk_.body, wk_.body + 7), hex("FF 00 00 00 00 05 00"));

  ASSERT_EQ(WKSNEXTR(&wk_), 0);
  EXPECT_EQ(wk_.opcode, 0x99);
  EXPECT_EQ(wk_.length, 0);

  ASSERT_EQ(WKSNEXTR(&wk_), 0);
  EXPECT_EQ(wk_.opcode, 0x63);
  ASSERT_EQ(wk_.length, WKS_BODYMAX);
  EXPECT_EQ(Bytes(wk_.body, wk_.body + WKS_BODYMAX), full);

  EXPECT_EQ(WKSNEXTR(&wk_), -1);
  EXPECT_EQ(wk_.opcode, WKS_EOF);
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
  EXPECT_EQ(readfile(path("in.wks")), file);  // a read handle writes nothing, not even EOF
  EXPECT_EQ(pc::test::take_stderr(), "");
}

TEST_F(StreamTest, CopiesAllButEofAndAppendsBehind) {
  const struct {
    const char* what;
    Bytes records;  // the input without its EOF record
  } cases[] = {
      {"BOF and two cells", kBof + kInt5 + kLabelAb},
      {"another release's BOF is kept", hex("00 00 02 00 06 04") + kInt5},
      {"the largest body", kBof + record(0x63, Bytes(WKS_BODYMAX, 0x11))},
      {"a first record that is not BOF", kInt5 + kLabelAb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writefile(path("in.wks"), c.records + kEof);
    ASSERT_EQ(WKSOPEN(&wk_, path("in.wks").c_str(), path("out.wks").c_str()), &wk_);
    EXPECT_EQ(wk_.mode, 'w');
    EXPECT_EQ(wkstest::sofar(wk_), c.records);
    ASSERT_EQ(WKSINT(&wk_, 0x20, 0, 1, 7), 0);
    ASSERT_EQ(WKSCLOSE(&wk_), 0);
    EXPECT_EQ(readfile(path("out.wks")), c.records + kInt7 + kEof);
    EXPECT_EQ(readfile(path("in.wks")), c.records + kEof);
  }
  EXPECT_EQ(pc::test::take_stderr(), "");
}

TEST_F(StreamTest, OpenFailuresPrintTheirLinesAndLeakNothing) {
  const Bytes noeof = kBof + kInt5;
  const struct {
    const char* what;
    const char* input;   // $IN is the scratch in.wks holding `bytes`
    const char* output;  // $OUT is the scratch out.wks
    Bytes bytes;
    const char* err;
  } cases[] = {
      {"both names empty", "", "", {}, "*** WKSOPEN: both worksheet names are empty ***\n"},
      {"equal names", "$IN", "$IN", noeof + kEof,
       "*** WKSOPEN: cannot copy file onto itself ***\n"},
      {"read: missing file", "$DIR/none.wks", "", {}, "*** WKSOPEN: $DIR/none.wks: $NOENT\n"},
      {"read: empty file",
       "$IN",
       "",
       {},
       "*** WKSNEXTR: $DIR/in.wks is not a worksheet: it is empty\n"},
      {"read: short header", "$IN", "", hex("00 00"),
       "*** WKSNEXTR: $DIR/in.wks ends inside a record (header requested 4 bytes; read 2 "
       "bytes)\n"},
      {"read: truncated body", "$IN", "", hex("00 00 02 00 04"),
       "*** WKSNEXTR: $DIR/in.wks ends inside a record (body request 2 bytes; read 1 bytes)\n"},
      {"read: first record is EOF", "$IN", "", kEof, ""},
      {"read: body beyond the handle's room", "$IN", "", hex("0F 00 1A 08") + Bytes(2074, 0x41),
       "*** WKSNEXTR: $DIR/in.wks is not a worksheet: record length 2074 exceeds 2073 bytes\n"},
      {"read: a text file", "$IN", "", Bytes{'N', 'a', 'm', 'e', ',', 'Q', 't', 'y', '\n'},
       "*** WKSNEXTR: $DIR/in.wks is not a worksheet: record length 25965 exceeds 2073 bytes\n"},
      {"create: missing folder",
       "",
       "$DIR/no/out.wks",
       {},
       "*** WKSOPEN: $DIR/no/out.wks: $NOENT\n"},
      {"create: full device",
       "",
       "/dev/full",
       {},
       "*** WKSWREC requested 6 bytes; wrote -1 bytes: $NOSPC\n"
       "*** WKSOPEN: error writing bof record\n"},
      {"copy: missing input", "$DIR/none.wks", "$OUT", {}, "*** WKSOPEN: $DIR/none.wks: $NOENT\n"},
      {"copy: missing output folder", "$IN", "$DIR/no/out.wks", noeof + kEof,
       "*** WKSOPEN: $DIR/no/out.wks: $NOENT\n"},
      {"copy: empty input",
       "$IN",
       "$OUT",
       {},
       "*** WKSNEXTR: $DIR/in.wks is not a worksheet: it is empty\n"
       "*** WKSOPEN: error reading bof record\n"},
      {"copy: first record is EOF", "$IN", "$OUT", kEof, "*** WKSOPEN: error reading bof record\n"},
      {"copy: truncated body", "$IN", "$OUT", kBof + hex("0D 00 07 00 FF 00"),
       "*** WKSNEXTR: $DIR/in.wks ends inside a record (body request 7 bytes; read 2 bytes)\n"
       "*** WKSOPEN: error reading record\n"},
      {"copy: no EOF record", "$IN", "$OUT", noeof,
       "*** WKSNEXTR: $DIR/in.wks ends before its EOF record\n"
       "*** WKSOPEN: error reading record\n"},
      // The two bytes read are those of an EOF opcode: still a failed read.
      {"copy: short header", "$IN", "$OUT", noeof + hex("01 00"),
       "*** WKSNEXTR: $DIR/in.wks ends inside a record (header requested 4 bytes; read 2 "
       "bytes)\n"
       "*** WKSOPEN: error reading record\n"},
      {"copy: body beyond the handle's room", "$IN", "$OUT", noeof + hex("63 00 FF FF"),
       "*** WKSNEXTR: $DIR/in.wks is damaged: record length 65535 exceeds 2073 bytes\n"
       "*** WKSOPEN: error reading record\n"},
      {"copy: full device", "$IN", "/dev/full", noeof + kEof,
       "*** WKSWREC requested 6 bytes; wrote -1 bytes: $NOSPC\n"
       "*** WKSOPEN: error writing record\n"},
  };
  const std::string dir = dir_.string();
  auto name = [&](const std::string& n) {
    return n == "$IN" ? path("in.wks") : n == "$OUT" ? path("out.wks") : expand(n, dir);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("out.wks"));
    writefile(path("in.wks"), c.bytes);
    const std::string in = name(c.input), out = name(c.output);
    const int fds = wkstest::openfds();
    EXPECT_EQ(WKSOPEN(&wk_, in.c_str(), out.c_str()), nullptr);
    EXPECT_EQ(pc::test::take_stderr(), expand(c.err, dir));
    EXPECT_EQ(wkstest::openfds(), fds);
    EXPECT_EQ(wk_.fd, -1);
    EXPECT_EQ(readfile(path("in.wks")), c.bytes);  // the input is never written
  }
}

TEST_F(StreamTest, RefusesToCopyOntoTheInputUnderAnotherName) {
  const Bytes file = kBof + kInt5 + kEof;
  writefile(path("in.wks"), file);
  std::filesystem::create_symlink(path("in.wks"), path("soft.wks"));
  std::filesystem::create_hard_link(path("in.wks"), path("hard.wks"));
  for (const std::string& out : {path("soft.wks"), path("hard.wks"), path("./in.wks"),
                                 (dir_ / ".." / dir_.filename() / "in.wks").string()}) {
    SCOPED_TRACE(out);
    const int fds = wkstest::openfds();
    EXPECT_EQ(WKSOPEN(&wk_, path("in.wks").c_str(), out.c_str()), nullptr);
    EXPECT_EQ(pc::test::take_stderr(), "*** WKSOPEN: cannot copy file onto itself ***\n");
    EXPECT_EQ(wkstest::openfds(), fds);
    EXPECT_EQ(readfile(path("in.wks")), file);
  }
}

TEST_F(StreamTest, CopyWithMissingInputLeavesExistingOutputAlone) {
  const Bytes earlier = kBof + kLabelAb + kEof;
  writefile(path("out.wks"), earlier);
  EXPECT_EQ(WKSOPEN(&wk_, path("none.wks").c_str(), path("out.wks").c_str()), nullptr);
  EXPECT_EQ(pc::test::take_stderr(),
            "*** WKSOPEN: " + path("none.wks") + ": " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(readfile(path("out.wks")), earlier);
}

TEST_F(StreamTest, WriteAndCloseFailures) {
  // The EOF record cannot be written: the file stays open for another try.
  ASSERT_EQ(WKSOPEN(&wk_, "", path("out.wks").c_str()), &wk_);
  const int full = pc::dos_open("/dev/full", pc::kOpenWrite);
  ASSERT_GE(full, 0);
  pc::dos_close(wk_.fd);
  wk_.fd = static_cast<int16_t>(full);
  EXPECT_EQ(WKSCLOSE(&wk_), -1);
  EXPECT_EQ(pc::test::take_stderr(),
            std::string("*** WKSWREC requested 4 bytes; wrote -1 bytes: ") + std::strerror(ENOSPC) +
                "\n*** WKSCLOSE: error writing eof record\n");
  EXPECT_EQ(pc::dos_close(full), 0);

  // A descriptor that is no longer open cannot be closed.
  writefile(path("in.wks"), kBof + kEof);
  ASSERT_EQ(WKSOPEN(&wk_, path("in.wks").c_str(), ""), &wk_);
  pc::dos_close(wk_.fd);
  EXPECT_EQ(WKSCLOSE(&wk_), -1);
  EXPECT_EQ(pc::test::take_stderr(),
            std::string("*** WKSCLOSE: error closing file: ") + std::strerror(EBADF) + "\n");

  // A closed handle is done with: closing it again writes no second EOF,
  // and neither it nor a handle whose WKSOPEN failed reads or writes.
  ASSERT_EQ(WKSOPEN(&wk_, "", path("twice.wks").c_str()), &wk_);
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
  EXPECT_EQ(WKSCLOSE(&wk_), -1);
  EXPECT_EQ(WKSNEXTR(&wk_), -1);
  EXPECT_EQ(WKSINT(&wk_, 0x20, 0, 0, 1), -1);
  EXPECT_EQ(pc::test::take_stderr(),
            "*** WKSCLOSE: the handle is not open\n*** WKSNEXTR: the handle is not open\n"
            "*** WKSWREC: the handle is not open\n");
  EXPECT_EQ(readfile(path("twice.wks")), kBof + kEof);
  EXPECT_EQ(WKSOPEN(&wk_, path("none.wks").c_str(), ""), nullptr);
  pc::test::take_stderr();
  EXPECT_EQ(WKSCLOSE(&wk_), -1);
  EXPECT_EQ(pc::test::take_stderr(), "*** WKSCLOSE: the handle is not open\n");
  // A handle open for reading writes nothing, one open for writing reads nothing.
  ASSERT_EQ(WKSOPEN(&wk_, path("twice.wks").c_str(), ""), &wk_);
  EXPECT_EQ(WKSWREC(&wk_), -1);
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
  ASSERT_EQ(WKSOPEN(&wk_, "", path("thrice.wks").c_str()), &wk_);
  EXPECT_EQ(WKSNEXTR(&wk_), -1);
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
  EXPECT_EQ(pc::test::take_stderr(),
            "*** WKSWREC: the handle is open for reading\n"
            "*** WKSNEXTR: the handle is open for writing\n");
  EXPECT_EQ(readfile(path("twice.wks")), kBof + kEof);

  // A length beyond the body's room would write bytes from outside the handle.
  ASSERT_EQ(WKSOPEN(&wk_, "", path("long.wks").c_str()), &wk_);
  wk_.opcode = 0x63;
  wk_.length = WKS_BODYMAX + 1;
  EXPECT_EQ(WKSWREC(&wk_), -1);
  EXPECT_EQ(pc::test::take_stderr(), "*** WKSWREC record length 2074 exceeds 2073 bytes\n");
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
  EXPECT_EQ(readfile(path("long.wks")), kBof + kEof);
}

// NAME body: 16 bytes of name, then start column, start row, end column, end row.
Bytes namebody(std::string_view name, std::initializer_list<int> corners) {
  Bytes b(16, 0);
  std::copy(name.begin(), name.end(), b.begin());
  for (int v : corners) b = b + Bytes{static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
  return b;
}

TEST_F(StreamTest, CopyReportsRefusedRangeNamesAndCopiesTheirRecords) {
  const Bytes records = kBof + record(WKS_NAME, namebody("SALES", {1, 2, 3, 4})) +
                        record(WKS_NNAME, namebody("SALES", {5, 6, 7, 8})) +
                        record(WKS_NAME, namebody("", {0, 0, 0, 0}));
  writefile(path("in.wks"), records + kEof);
  ASSERT_EQ(WKSOPEN(&wk_, path("in.wks").c_str(), path("out.wks").c_str()), &wk_);
  EXPECT_EQ(pc::test::take_stderr(),
            "*** WKSOPEN: Duplicate range name\n*** WKSOPEN: Invalid range name\n");
  EXPECT_EQ(wkstest::sofar(wk_), records);
  const RNENTRY* e = rnfind("SALES");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ((std::array{e->startcol, e->startrow, e->endcol, e->endrow}),
            (std::array<int16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
}

// A hostile worksheet of many refused names gets a few lines and a count.
TEST_F(StreamTest, CopyCapsTheLinesOfRefusedRangeNames) {
  Bytes records = kBof + record(WKS_NAME, namebody("SALES", {1, 2, 3, 4}));
  for (int i = 0; i < 9; ++i) records = records + record(WKS_NAME, namebody("SALES", {0, 0, 0, 0}));
  writefile(path("in.wks"), records + kEof);
  ASSERT_EQ(WKSOPEN(&wk_, path("in.wks").c_str(), path("out.wks").c_str()), &wk_);
  std::string lines;
  for (int i = 0; i < 5; ++i) lines += "*** WKSOPEN: Duplicate range name\n";
  EXPECT_EQ(pc::test::take_stderr(), lines + "*** WKSOPEN: 4 more range names refused\n");
  EXPECT_EQ(wkstest::sofar(wk_), records);
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
}

// A header cut after its first two bytes 01 00 is a failed read: the
// handle's opcode never reads as the EOF the caller looks for.
TEST_F(StreamTest, ACutHeaderNeverReadsAsTheEnd) {
  writefile(path("cut.wks"), kBof + hex("01 00"));
  ASSERT_EQ(WKSOPEN(&wk_, path("cut.wks").c_str(), ""), &wk_);
  EXPECT_EQ(WKSNEXTR(&wk_), -1);
  EXPECT_NE(wk_.opcode, WKS_EOF);
  EXPECT_EQ(pc::test::take_stderr(),
            "*** WKSNEXTR: " + path("cut.wks") +
                " ends inside a record (header requested 4 bytes; read 2 bytes)\n");
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
}

// A failure first met at the close (the buffered bytes cannot be written)
// keeps its cause: in the close's line and in WKSWERR afterwards, on any
// thread, until the storage is opened again.
TEST_F(StreamTest, AFailureAtTheCloseKeepsItsCause) {
  const Bytes earlier = kBof + kLabelAb + kEof;
  writefile(path("out.wks"), earlier);
  ASSERT_EQ(WKSOPEN(&wk_, "", path("out.wks").c_str()), &wk_);
  EXPECT_EQ(WKSNUM(&wk_, 0xC2, 0, 0, 1.5), 0);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ASSERT_EQ(::dup2(full, wk_.fd), wk_.fd);
  ::close(full);
  EXPECT_EQ(WKSCLOSE(&wk_), -1);
  EXPECT_EQ(pc::test::take_stderr(),
            std::string("*** WKSCLOSE: error closing file: ") + std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(WKSWERR(&wk_), ENOSPC);
  int elsewhere = 0;
  std::thread([&] { elsewhere = WKSWERR(&wk_); }).join();
  EXPECT_EQ(elsewhere, ENOSPC) << "another thread asks";
  EXPECT_EQ(readfile(path("out.wks")), earlier);
  ASSERT_EQ(WKSOPEN(&wk_, path("out.wks").c_str(), ""), &wk_);
  EXPECT_EQ(WKSWERR(&wk_), 0) << "opened again";
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
}

// The range-name table is the thread's: a second worksheet meets the
// first one's names until rnclear, the documented way to start afresh. A
// copy after rnclear collects the copied worksheet's names alone.
TEST_F(StreamTest, RnclearStartsASecondWorksheetWithoutTheFirstOnesNames) {
  ASSERT_EQ(WKSOPEN(&wk_, "", path("first.wks").c_str()), &wk_);
  ASSERT_EQ(WKSNAME(&wk_, "DATA", 0, 0, 0, 4), 0);
  ASSERT_EQ(WKSCLOSE(&wk_), 0);

  ASSERT_EQ(WKSOPEN(&wk_, "", path("second.wks").c_str()), &wk_);
  EXPECT_EQ(WKSFORM(&wk_, WKSF_DEFAULT, 1, 0, "@SUM(DATA)"), 0);  // the first file's cells
  EXPECT_EQ(WKSNAME(&wk_, "DATA", 2, 0, 2, 9), -1);
  EXPECT_EQ(pc::test::take_stderr(), "*** WKSNAME: Duplicate range name\n");
  rnclear();
  EXPECT_EQ(WKSFORM(&wk_, WKSF_DEFAULT, 1, 1, "@SUM(DATA)"), -1);  // a name no longer
  pc::test::take_stderr();
  EXPECT_EQ(WKSNAME(&wk_, "DATA", 2, 0, 2, 9), 0);
  ASSERT_EQ(WKSCLOSE(&wk_), 0);

  rnclear();
  ASSERT_EQ(WKSOPEN(&wk_, path("first.wks").c_str(), path("copy.wks").c_str()), &wk_);
  EXPECT_EQ(pc::test::take_stderr(), "");
  const RNENTRY* e = rnfind("DATA");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->endrow, 4);
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
}

TEST_F(StreamTest, CopyReadsRangeNamesOnlyWithinTheirRecords) {
  // The label leaves non-NUL bytes in the body (row 4141h, then text); the
  // short NAME records after it must not pick any of them up.
  const Bytes stale = record(WKS_LABEL, hex("FF 00 00 41 41 27") + Bytes(40, 'Z') + hex("00"));
  const Bytes records = kBof + stale + record(WKS_NAME, hex("58 59 5A")) +  // "XYZ", no NUL
                        stale + record(WKS_NAME, namebody("Q", {9})) +      // one corner of four
                        record(WKS_NAME, namebody("ABCDEFGHIJKLMNOP", {1, 2, 3, 4})) +
                        record(WKS_NNAME, namebody("NN", {5, 6, 7, 8}) + hex("EE EE EE EE"));
  writefile(path("in.wks"), records + kEof);
  ASSERT_EQ(WKSOPEN(&wk_, path("in.wks").c_str(), path("out.wks").c_str()), &wk_);
  EXPECT_EQ(pc::test::take_stderr(), "");
  EXPECT_EQ(wkstest::sofar(wk_), records);
  const struct {
    const char* name;
    std::array<int16_t, 4> corners;
  } want[] = {
      {"XYZ", {0, 0, 0, 0}},
      {"Q", {9, 0, 0, 0}},
      {"ABCDEFGHIJKLMNOP", {1, 2, 3, 4}},  // sixteen bytes without a NUL: cut there
      {"NN", {5, 6, 7, 8}},
  };
  int n = 0;
  for (const RNENTRY* e = rnfirst(); e != nullptr; e = rnnext()) ++n;
  EXPECT_EQ(n, 4);
  for (const auto& w : want) {
    SCOPED_TRACE(w.name);
    const RNENTRY* e = rnfind(w.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((std::array{e->startcol, e->startrow, e->endcol, e->endrow}), w.corners);
  }
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
}

}  // namespace
