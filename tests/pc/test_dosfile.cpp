// DOS files on the host: names resolved as DOS resolves them (backslashes,
// case variants, exact match first, directories), created files written
// beside their target and committed at close, identity through links, and
// the handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/pc.h"
#include "pc/testctl.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"

namespace {

// A folder of its own per test, removed afterwards.
class DosFiles : public tabsheet_test::MachineTest {
 protected:
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  // The DOS spelling of a name in the folder: backslashes throughout.
  std::string dos(const std::string& rel) const {
    std::string s = dir_ + "\\" + rel;
    return s;
  }
  void make(const std::string& rel, const std::string& text) const {
    tabsheet_test::writefile(path(rel), text);
  }
  void mkdir(const std::string& rel) const { ASSERT_EQ(::mkdir(path(rel).c_str(), 0755), 0); }
  std::string contents(const std::string& rel) const { return tabsheet_test::readfile(path(rel)); }
  // What a handle reads from its start to its end.
  static std::string read_all(int h) {
    std::string s;
    char buf[64];
    long n;
    while ((n = pc::dos_read(h, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
  }

  // Writes chunk to handle h with /dev/full under its descriptor until a
  // write fails (at most `tries` writes), then puts the file back under it
  // (the handle's failure stays). The last write's result, errno as that
  // write left it.
  static long write_until_full(int h, const std::string& chunk, int tries) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    EXPECT_GE(full, 0);
    const int saved = ::dup(h);
    EXPECT_EQ(::dup2(full, h), h);
    long n = 0;
    for (int i = 0; i < tries && n >= 0; ++i) {
      errno = 0;
      n = pc::dos_write(h, chunk.data(), static_cast<unsigned>(chunk.size()));
    }
    const int why = errno;
    EXPECT_EQ(::dup2(saved, h), h);
    ::close(saved);
    ::close(full);
    errno = why;
    return n;
  }

  tabsheet_test::TempDir tmp_{"pcfiles"};
  std::string dir_ = tmp_.path().string();
};

// Each file holds its own name, so reading tells which one a name reached.
TEST_F(DosFiles, NamesResolveAsDosResolvesThem) {
  mkdir("data");
  make("data/sales.dbf", "data/sales.dbf");
  mkdir("DATA2");
  make("DATA2/x.txt", "DATA2/x.txt");
  make("Mixed.Dbf", "Mixed.Dbf");
  make("mixed.dbf", "mixed.dbf");
  make("exact.txt", "exact.txt");
  make("EXACT.TXT", "EXACT.TXT");
  make("sub", "sub");  // a file whose name differs only in case from a folder
  mkdir("SUB");
  make("SUB/in.txt", "SUB/in.txt");
  make("ventes_été.wks", "ventes_été.wks");
  make("отчёт.dbf", "отчёт.dbf");
  make("caf\xe9.txt", "caf\xe9.txt");  // not UTF-8: only a to z are folded

  struct Case {
    std::string typed;
    std::string reached;  // empty: the open fails with ENOENT
  };
  const std::vector<Case> cases = {
      {"data\\sales.dbf", "data/sales.dbf"},
      {"data\\SALES.DBF", "data/sales.dbf"},
      {"DATA\\Sales.Dbf", "data/sales.dbf"},
      {"data2\\X.TXT", "DATA2/x.txt"},
      {"data/./SALES.DBF", "data/sales.dbf"},
      {"DATA2\\..\\DATA\\SALES.DBF", "data/sales.dbf"},
      {"mixed.dbf", "mixed.dbf"},  // as typed first
      {"Mixed.Dbf", "Mixed.Dbf"},
      {"MIXED.DBF", "Mixed.Dbf"},  // several variants: the first by byte value
      {"Exact.txt", "EXACT.TXT"},
      {"sub\\IN.TXT", "SUB/in.txt"},  // a folder part passes over the file
      {"VENTES_ÉTÉ.WKS", "ventes_été.wks"},
      {"ОТЧЁТ.DBF", "отчёт.dbf"},
      {"CAF\xe9.TXT", "caf\xe9.txt"},
      {"CAF\xc9.TXT", ""},
      {"nosuch.dbf", ""},
      {"data\\nosuch\\sales.dbf", ""},
      {"nosuch\\sales.dbf", ""},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int h = pc::dos_open(dos(c.typed).c_str(), pc::kOpenRead);
    if (c.reached.empty()) {
      EXPECT_EQ(h, -1) << c.typed;
      EXPECT_EQ(errno, ENOENT) << c.typed;
      continue;
    }
    ASSERT_GE(h, 5) << c.typed;
    EXPECT_EQ(read_all(h), c.reached) << c.typed;
    EXPECT_EQ(pc::dos_close(h), 0);
  }
  EXPECT_EQ(pc::test::files_open(), 0);
}

// The capitals of DOS's look-up, without a locale: letters outside ASCII
// only in UTF-8 text, each into a capital of the same length.
TEST(DosUpcase, CapitalizesByItsOwnTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"sales_2024.dbf", "SALES_2024.DBF"},
      {"ventes_été.wks", "VENTES_ÉTÉ.WKS"},
      {"àçñøþÿ", "ÀÇÑØÞŸ"},
      {"łódź żółć", "ŁÓDŹ ŻÓŁĆ"},
      {"straße ı ĸ ŉ ſ", "STRAßE ı ĸ ŉ ſ"},  // no one capital of their own
      {"αβγ ς άέώ", "ΑΒΓ Σ ΆΈΏ"},
      {"отчёт ђ", "ОТЧЁТ Ђ"},
      {"€ 日本 😀", "€ 日本 😀"},
      {"caf\xe9 é", "CAF\xe9 é"},  // a byte that is no UTF-8: nothing else but a to z
      {"\xc3", "\xc3"},
  };
  for (const auto& [small, capitals] : cases) {
    std::string text = small;
    pc::dos_upcase(text.data(), text.size());
    EXPECT_EQ(text, capitals) << small;
  }
}

TEST_F(DosFiles, RelativeNamesResolveFromTheWorkingFolder) {
  mkdir("data");
  make("data/sales.dbf", "sales");
  char* was = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(path("data").c_str()), 0);
  const int a = pc::dos_open("SALES.DBF", pc::kOpenRead);
  const int b = pc::dos_open("..\\DATA\\Sales.dbf", pc::kOpenRead);
  ASSERT_EQ(::chdir(was), 0);
  std::free(was);
  ASSERT_GE(a, 5);
  ASSERT_GE(b, 5);
  EXPECT_EQ(read_all(a), "sales");
  EXPECT_EQ(read_all(b), "sales");
  pc::dos_close(a);
  pc::dos_close(b);
}

// A folder is read once to match names, and read again only once it has
// changed: a file made since, or another folder under the same name.
TEST_F(DosFiles, AFolderListingServesUntilTheFolderChanges) {
  mkdir("data");
  make("data/a.txt", "a");
  const auto reads_to_open = [&](const std::string& typed, const std::string& want) {
    const int before = pc::test::folder_reads();
    const int h = pc::dos_open(dos(typed).c_str(), pc::kOpenRead);
    EXPECT_GE(h, 5) << typed;
    if (h >= 5) {
      EXPECT_EQ(read_all(h), want) << typed;
      pc::dos_close(h);
    }
    return pc::test::folder_reads() - before;
  };
  EXPECT_EQ(reads_to_open("DATA\\A.TXT", "a"), 2);  // the folder and its parent
  EXPECT_EQ(reads_to_open("DATA\\A.TXT", "a"), 0);
  EXPECT_EQ(reads_to_open("data\\a.txt", "a"), 0);  // as typed: nothing to list
  make("data/b.txt", "b");
  EXPECT_EQ(reads_to_open("DATA\\B.TXT", "b"), 1);
  ASSERT_EQ(::rename(path("data").c_str(), path("old").c_str()), 0);
  mkdir("data");
  make("data/c.txt", "c");
  EXPECT_EQ(reads_to_open("DATA\\C.TXT", "c"), 2);
}

TEST_F(DosFiles, CreateReplacesACaseVariantAtClose) {
  mkdir("data");
  make("sales.wks", "an older, longer worksheet");
  struct Case {
    std::string typed;
    std::string written;  // the file that receives the bytes
  };
  const std::vector<Case> cases = {
      {"SALES.WKS", "sales.wks"},         // reaches the existing sales.wks
      {"DATA\\NEW.WKS", "data/NEW.WKS"},  // the folder resolved, the name as typed
      {"data\\new.wks", "data/NEW.WKS"},  // and now that one exists
  };
  for (const Case& c : cases) {
    const int h = pc::dos_create(dos(c.typed).c_str());
    ASSERT_GE(h, 5) << c.typed;
    EXPECT_EQ(pc::dos_seek(h, 0, pc::kSeekEnd), 0) << c.typed << ": a new, empty file";
    EXPECT_EQ(pc::dos_write(h, "new", 3), 3);
    EXPECT_EQ(pc::dos_seek(h, 0, pc::kSeekSet), 0);
    EXPECT_EQ(read_all(h), "new");  // open for reading too
    EXPECT_EQ(pc::dos_close(h), 0);
    EXPECT_EQ(contents(c.written), "new") << c.typed;
  }
  EXPECT_NE(::access(path("SALES.WKS").c_str(), F_OK), 0) << "no second spelling was made";
  EXPECT_NE(::access(path("data/new.wks").c_str(), F_OK), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path("data/NEW.WKS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0600, 0600u);
}

TEST_F(DosFiles, FoldersAreNoFiles) {
  mkdir("data");
  errno = 0;
  EXPECT_EQ(pc::dos_open(dos("DATA").c_str(), pc::kOpenRead), -1);
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  EXPECT_EQ(pc::dos_create(dos("data").c_str()), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(pc::test::files_open(), 0);
}

TEST_F(DosFiles, SameFileByIdentityAfterResolution) {
  mkdir("data");
  make("data/sales.dbf", "table");
  make("other.dbf", "table");
  ASSERT_EQ(::link(path("data/sales.dbf").c_str(), path("hard.dbf").c_str()), 0);
  ASSERT_EQ(::symlink(path("data/sales.dbf").c_str(), path("soft.wks").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", path("dangling.wks").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"data\\sales.dbf", "DATA\\SALES.DBF", true},  // another spelling
      {"data\\sales.dbf", "data\\..\\data\\sales.dbf", true},
      {"data\\sales.dbf", "HARD.DBF", true},    // a hard link
      {"SOFT.WKS", "data/sales.dbf", true},     // a symbolic link
      {"data\\sales.dbf", "other.dbf", false},  // equal bytes, another file
      {"data\\sales.dbf", "nosuch.dbf", false},
      {"dangling.wks", "nowhere", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::dos_samefile(dos(c.a).c_str(), dos(c.b).c_str()), c.same) << c.a << " " << c.b;
    const int h = pc::dos_open(dos(c.a).c_str(), pc::kOpenRead);
    if (h < 0) continue;
    EXPECT_EQ(pc::dos_samefile_handle(h, dos(c.b).c_str()), c.same) << c.a << " " << c.b;
    pc::dos_close(h);
  }
}

// The names in the folder, sorted; temporaries start with a point.
using tabsheet_test::names;

// A created file is a temporary beside its target until a complete write is
// closed: the target keeps its bytes until then, and keeps its permission
// bits after; a discarded file, or one whose write failed, leaves the target
// as it was and no temporary.
TEST_F(DosFiles, CreatedFilesTakeTheirNameOnlyAtACompleteClose) {
  make("old.wks", "previous");
  ::chmod(path("old.wks").c_str(), 0640);
  const int h = pc::dos_create(dos("OLD.WKS").c_str());
  ASSERT_GE(h, 5);
  EXPECT_EQ(pc::dos_write(h, "new", 3), 3);
  EXPECT_EQ(contents("old.wks"), "previous");
  const std::vector<std::string> during = names(dir_);
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].rfind(".old.wks.", 0), 0u) << during[0];
  EXPECT_EQ(pc::dos_write_error(h), 0);
  EXPECT_EQ(pc::dos_close(h), 0);
  EXPECT_EQ(contents("old.wks"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path("old.wks").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names(dir_), std::vector<std::string>{"old.wks"});

  const int d = pc::dos_create(dos("old.wks").c_str());
  ASSERT_GE(d, 5);
  EXPECT_EQ(pc::dos_write(d, "discarded", 9), 9);
  EXPECT_EQ(pc::dos_discard(d), 0);
  EXPECT_EQ(contents("old.wks"), "new");
  const int n = pc::dos_create(dos("NEW.WKS").c_str());
  ASSERT_GE(n, 5);
  EXPECT_EQ(pc::dos_discard(n), 0);
  EXPECT_EQ(names(dir_), std::vector<std::string>{"old.wks"});

  // A new file has the ordinary bits less the umask, as a plain create gives.
  const mode_t mask = ::umask(027);
  const int fresh = pc::dos_create(dos("FRESH.WKS").c_str());
  ::umask(mask);
  ASSERT_GE(fresh, 5);
  EXPECT_EQ(pc::dos_close(fresh), 0);
  ASSERT_EQ(::stat(path("FRESH.WKS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(pc::test::files_open(), 0);
}

// The close names the file only while the name holds what it held at the
// create: a file made under a free name, or another file put in place of
// the one to be replaced, is kept, and the new file is not (EEXIST).
TEST_F(DosFiles, TheCloseReplacesOnlyWhatTheCreateFound) {
  const int fresh = pc::dos_create(dos("NEW.WKS").c_str());
  ASSERT_GE(fresh, 5);
  make("NEW.WKS", "made meanwhile");
  EXPECT_EQ(pc::dos_write(fresh, "new", 3), 3);
  errno = 0;
  EXPECT_EQ(pc::dos_close(fresh), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents("NEW.WKS"), "made meanwhile");

  make("old.wks", "previous");
  make("other", "another file");
  const int h = pc::dos_create(dos("old.wks").c_str());
  ASSERT_GE(h, 5);
  ASSERT_EQ(::rename(path("other").c_str(), path("old.wks").c_str()), 0);
  EXPECT_EQ(pc::dos_write(h, "new", 3), 3);
  errno = 0;
  EXPECT_EQ(pc::dos_close(h), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents("old.wks"), "another file");

  const int gone = pc::dos_create(dos("old.wks").c_str());
  ASSERT_GE(gone, 5);
  ASSERT_EQ(::unlink(path("old.wks").c_str()), 0);
  EXPECT_EQ(pc::dos_close(gone), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"NEW.WKS"}));
  EXPECT_EQ(pc::test::files_open(), 0);
}

// What the user was asked about is what the created handle replaces: a
// free name stays free, a file the same file.
TEST_F(DosFiles, TargetsAreTakenByIdentity) {
  make("old.wks", "previous");
  const pc::DosTarget none = pc::dos_target(dos("NEW.WKS").c_str());
  const pc::DosTarget old = pc::dos_target(dos("OLD.WKS").c_str());
  EXPECT_EQ(none.kind, pc::kNoTarget);
  EXPECT_EQ(old.kind, pc::kTargetFile);
  EXPECT_EQ(pc::dos_target("/dev/null").kind, pc::kTargetOther);
  const int h = pc::dos_create(dos("old.wks").c_str());
  EXPECT_TRUE(pc::dos_replaces(h, old));
  EXPECT_FALSE(pc::dos_replaces(h, none));
  pc::dos_discard(h);
  make("other", "another file");
  ASSERT_EQ(::rename(path("other").c_str(), path("old.wks").c_str()), 0);
  const int again = pc::dos_create(dos("old.wks").c_str());
  EXPECT_FALSE(pc::dos_replaces(again, old));
  pc::dos_discard(again);
  const int n = pc::dos_create(dos("NEW.WKS").c_str());
  EXPECT_TRUE(pc::dos_replaces(n, none));
  EXPECT_FALSE(pc::dos_replaces(n, old));
  pc::dos_discard(n);
  EXPECT_EQ(pc::test::files_open(), 0);
}

// A look-up that fails for another reason than a missing file (a folder
// that may not be searched) cannot tell two files apart: they count as the
// same. Root searches every folder, so the case needs another user.
TEST_F(DosFiles, AFailedLookUpCountsAsTheSameFile) {
  mkdir("shut");
  make("shut/a.wks", "a");
  make("b.wks", "b");
  ASSERT_EQ(::chmod(path("shut").c_str(), 0), 0);
  struct stat st {};
  const bool blind = ::geteuid() != 0 && ::stat(path("shut/a.wks").c_str(), &st) != 0;
  if (blind) {
    EXPECT_TRUE(pc::dos_samefile(dos("shut\\a.wks").c_str(), dos("b.wks").c_str()));
    EXPECT_EQ(pc::dos_target(dos("shut\\a.wks").c_str()).kind, pc::kTargetUnknown);
  }
  ::chmod(path("shut").c_str(), 0755);
  EXPECT_FALSE(pc::dos_samefile(dos("shut\\a.wks").c_str(), dos("b.wks").c_str()));
  EXPECT_FALSE(pc::dos_samefile(dos("shut\\none.wks").c_str(), dos("b.wks").c_str()));
  if (!blind) GTEST_SKIP() << "root searches every folder: the failed look-up needs another user";
}

// A replaced file keeps its owner and group (where the process may set
// them), its extended attributes and access lists, never a security.*
// attribute; a set-user bit stays only with its owner.
TEST_F(DosFiles, AReplacementKeepsOwnerAttributesAndAccessLists) {
  if (::geteuid() != 0) GTEST_SKIP() << "setting another owner needs root";
  make("old.wks", "previous");
  const std::string old = path("old.wks");
  ASSERT_EQ(::chown(old.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(old.c_str(), 04750), 0);
  if (::setxattr(old.c_str(), "user.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "this file system takes no user attributes";
  }
  const bool acl = tabsheet_test::have("setfacl") &&
                   std::system(("setfacl -m u:65534:r " + old + " 2>/dev/null").c_str()) == 0;
  const int h = pc::dos_create(dos("old.wks").c_str());
  ASSERT_GE(h, 5);
  EXPECT_EQ(pc::dos_write(h, "new", 3), 3);
  ASSERT_EQ(pc::dos_close(h), 0);
  EXPECT_EQ(contents("old.wks"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 04750u);
  char value[16] = {};
  EXPECT_EQ(::getxattr(old.c_str(), "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  if (acl) {
    const tabsheet_test::Ran got = tabsheet_test::run("getfacl -cn " + old + " 2>/dev/null");
    EXPECT_NE(got.output.find("user:65534:r--"), std::string::npos) << got.output;
  }
}

// A device or FIFO is written as it is: no temporary, nothing renamed. A
// FIFO without a reader is waited for a bounded time (here shortened to a
// tenth of a second), then refused; a terminal is no worksheet.
TEST_F(DosFiles, DevicesAndFifosAreWrittenAsTheyAre) {
  pc::test::set_waits(1000, 100);
  const int null = pc::dos_create("/dev/null");
  ASSERT_GE(null, 5);
  EXPECT_EQ(pc::dos_write(null, "gone", 4), 4);
  EXPECT_EQ(pc::dos_close(null), 0);

  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int h = pc::dos_create(dos("PIPE").c_str());
  ASSERT_GE(h, 5);
  EXPECT_EQ(pc::dos_write(h, "records", 7), 7);
  EXPECT_EQ(pc::dos_close(h), 0);
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "records");
  ::close(reader);
  EXPECT_EQ(names(dir_), std::vector<std::string>{"pipe"});

  errno = 0;
  EXPECT_EQ(pc::dos_create(dos("pipe").c_str()), -1);  // nobody reads it
  EXPECT_EQ(errno, ENXIO);

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
    errno = 0;
    EXPECT_EQ(pc::dos_create(::ptsname(master)), -1);
    EXPECT_EQ(errno, ENOTTY);
  }
  if (master >= 0) ::close(master);
  EXPECT_EQ(pc::test::files_open(), 0);
}

// A failed write is sticky: later writes fail with the same error and the
// close commits nothing. The handle is made to fail by putting /dev/full
// under its descriptor; which call reports the failure depends on the
// file's buffer, so writes go on until one does.
TEST_F(DosFiles, AFailedWriteIsStickyAndCommitsNothing) {
  make("keep.wks", "previous");
  const int h = pc::dos_create(dos("keep.wks").c_str());
  ASSERT_GE(h, 5);
  EXPECT_EQ(write_until_full(h, std::string(4096, 'x'), 1024), -1) << "4 MiB went into /dev/full";
  EXPECT_EQ(errno, ENOSPC);
  // The file is writable again, but the failure stays.
  errno = 0;
  EXPECT_EQ(pc::dos_write(h, "y", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(pc::dos_write_error(h), ENOSPC);
  errno = 0;
  EXPECT_EQ(pc::dos_close(h), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(contents("keep.wks"), "previous");
  EXPECT_EQ(names(dir_), std::vector<std::string>{"keep.wks"});
}

// The room lent behind a created file's last byte takes what dos_write
// would have copied there: the bytes put there count from the handle's
// next use (a write, a seek, a read, the close), which ends the loan; each
// handle has its own, which a loan of another handle leaves. A file not yet
// written lends no room, nor one after a failed write.
TEST_F(DosFiles, ALentRoomTakesTheBytesDosWriteWould) {
  const auto put = [](pc::DosLoan* loan, const char* bytes) {
    const auto n = static_cast<unsigned>(std::strlen(bytes));
    ASSERT_LE(n, loan->left);
    std::memcpy(loan->at, bytes, n);
    loan->at += n;
    loan->left -= n;
  };
  const int h = pc::dos_create(dos("room.wks").c_str());
  ASSERT_GE(h, 5);
  EXPECT_EQ(pc::dos_lend(h)->handle, -1) << "nothing written yet";
  ASSERT_EQ(pc::dos_write(h, "abc", 3), 3);
  pc::DosLoan* loan = pc::dos_lend(h);
  ASSERT_EQ(loan->handle, h);
  EXPECT_EQ(loan->left, 64u * 1024 - 1 - 3) << "what dos_write would still only copy";
  put(loan, "def");
  ASSERT_EQ(pc::dos_write(h, "g", 1), 1);  // behind them
  EXPECT_EQ(loan->handle, -1) << "the write ended the loan";
  put(pc::dos_lend(h), "hi");
  EXPECT_EQ(pc::dos_seek(h, 0, pc::kSeekCur), 9) << "the seek sees them";
  pc::DosLoan* mine = pc::dos_lend(h);
  put(mine, "jk");
  const int k = pc::dos_create(dos("other.wks").c_str());
  ASSERT_GE(k, 5);
  ASSERT_EQ(pc::dos_write(k, "x", 1), 1);
  EXPECT_EQ(pc::dos_lend(k)->handle, k);
  EXPECT_EQ(pc::dos_loan(k), pc::dos_lend(k));
  EXPECT_EQ(pc::dos_close(k), 0);
  EXPECT_EQ(pc::dos_loan(k), nullptr) << "the close ended its loan";
  ASSERT_EQ(pc::dos_loan(h), mine) << "the other handle's loan left this one's";
  put(mine, "l");
  EXPECT_EQ(pc::dos_close(h), 0);
  EXPECT_EQ(contents("room.wks"), "abcdefghijkl");
  EXPECT_EQ(contents("other.wks"), "x");

  // After a failed write no room is lent.
  const int g = pc::dos_create(dos("full.wks").c_str());
  ASSERT_GE(g, 5);
  EXPECT_EQ(write_until_full(g, std::string(64 * 1024, 'x'), 1), -1);
  EXPECT_EQ(pc::dos_lend(g)->handle, -1);
  EXPECT_EQ(pc::dos_lend(g)->left, 0u);
  EXPECT_EQ(pc::dos_close(g), -1);
}

// Reads and writes through one handle meet in its buffer as they would in
// the file: a read sees what was written, a seek (from the start, the
// position or the end) gives the logical position, and reading past what was
// buffered finds the file's own bytes.
TEST_F(DosFiles, BufferedReadsAndWritesAgreeWithTheFile) {
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  make("big.bin", big);
  const int h = pc::dos_open(dos("big.bin").c_str(), pc::kOpenReadWrite);
  ASSERT_GE(h, 5);
  char buf[16] = {};
  EXPECT_EQ(pc::dos_read(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(pc::dos_write(h, "WXYZ", 4), 4);  // at 4, over what was read ahead
  EXPECT_EQ(pc::dos_seek(h, 0, pc::kSeekCur), 8);
  EXPECT_EQ(pc::dos_seek(h, -8, pc::kSeekCur), 0);
  EXPECT_EQ(pc::dos_read(h, buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), "abcdWXYZij");
  EXPECT_EQ(pc::dos_seek(h, 150000, pc::kSeekSet), 150000);  // far past the buffer
  EXPECT_EQ(pc::dos_read(h, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), big.substr(150000, 3));
  EXPECT_EQ(pc::dos_seek(h, 0, pc::kSeekEnd), 200000);
  EXPECT_EQ(pc::dos_write(h, "end", 3), 3);  // the file grows while the bytes wait
  EXPECT_EQ(pc::dos_seek(h, 0, pc::kSeekEnd), 200003);
  EXPECT_EQ(pc::dos_seek(h, -3, pc::kSeekCur), 200000);
  EXPECT_EQ(pc::dos_read(h, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "end");
  errno = 0;
  EXPECT_EQ(pc::dos_seek(h, -1, pc::kSeekSet), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(pc::dos_close(h), 0);
  std::string want = big + "end";
  want.replace(4, 4, "WXYZ");
  EXPECT_EQ(contents("big.bin"), want);
}

// A name that is a symbolic link replaces the file the link names, and the
// link stays; a link to nothing is refused and creates nothing; what a
// created file writes into is known by identity, so a link to an open file
// is seen for what it is.
TEST_F(DosFiles, LinksAreResolvedNeverFollowedIntoNewFiles) {
  mkdir("real");
  make("real/target.wks", "old target");
  ASSERT_EQ(::symlink("real/target.wks", path("soft.wks").c_str()), 0);
  ASSERT_EQ(::symlink("soft.wks", path("chain.wks").c_str()), 0);
  ASSERT_EQ(::symlink("real/nowhere.wks", path("dangling.wks").c_str()), 0);

  const int h = pc::dos_create(dos("CHAIN.WKS").c_str());
  ASSERT_GE(h, 5);
  EXPECT_EQ(pc::dos_write(h, "via the link", 12), 12);
  EXPECT_EQ(pc::dos_close(h), 0);
  EXPECT_EQ(contents("real/target.wks"), "via the link");
  struct stat st {};
  ASSERT_EQ(::lstat(path("soft.wks").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  EXPECT_TRUE(pc::dos_dangling(dos("dangling.wks").c_str()));
  EXPECT_FALSE(pc::dos_dangling(dos("soft.wks").c_str()));
  EXPECT_FALSE(pc::dos_dangling(dos("nosuch.wks").c_str()));
  errno = 0;
  EXPECT_EQ(pc::dos_create(dos("dangling.wks").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(names(path("real")), std::vector<std::string>{"target.wks"});

  ASSERT_EQ(::link(path("real/target.wks").c_str(), path("hard.wks").c_str()), 0);
  const int table = pc::dos_open(dos("real\\target.wks").c_str(), pc::kOpenRead);
  ASSERT_GE(table, 5);
  for (const char* name : {"hard.wks", "soft.wks", "REAL\\TARGET.WKS", "other.wks"}) {
    const int w = pc::dos_create(dos(name).c_str());
    ASSERT_GE(w, 5) << name;
    EXPECT_EQ(pc::dos_writes_into(w, table), std::string(name) != "other.wks") << name;
    EXPECT_EQ(pc::dos_discard(w), 0);
  }
  pc::dos_close(table);
  EXPECT_EQ(contents("real/target.wks"), "via the link");
}

// Handles are the DOS file numbers: never the host's standard streams, and
// an unknown number is refused rather than passed to the host.
TEST_F(DosFiles, HandlesAreOnlyThoseOpened) {
  make("a.txt", "0123456789");
  const int before = pc::test::files_open();
  const int h = pc::dos_open(dos("A.TXT").c_str(), pc::kOpenReadWrite);
  ASSERT_GE(h, 5);
  EXPECT_EQ(pc::test::files_open(), before + 1);
  EXPECT_NE(::fcntl(h, F_GETFD) & FD_CLOEXEC, 0);

  char buf[8] = {};
  struct Seek {
    long offset;
    int whence;
    long at;
  };
  for (const Seek& s :
       {Seek{4, pc::kSeekSet, 4}, Seek{2, pc::kSeekCur, 6}, Seek{-3, pc::kSeekEnd, 7}}) {
    EXPECT_EQ(pc::dos_seek(h, s.offset, s.whence), s.at);
  }
  EXPECT_EQ(pc::dos_read(h, buf, sizeof buf), 3) << "a short read at the end";
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(pc::dos_read(h, buf, sizeof buf), 0);
  errno = 0;
  EXPECT_EQ(pc::dos_seek(h, 0, 9), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(pc::dos_close(h), 0);
  EXPECT_EQ(pc::test::files_open(), before);

  for (int stray : {0, 1, 2, h, -1, 40000}) {
    errno = 0;
    EXPECT_EQ(pc::dos_read(stray, buf, 1), -1) << stray;
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(pc::dos_write(stray, "x", 1), -1) << stray;
    EXPECT_EQ(pc::dos_seek(stray, 0, pc::kSeekSet), -1) << stray;
    EXPECT_EQ(pc::dos_close(stray), -1) << stray;
    EXPECT_FALSE(pc::dos_samefile_handle(stray, dos("a.txt").c_str())) << stray;
  }
  EXPECT_EQ(pc::dos_open(dos("a.txt").c_str(), 7), -1);
  EXPECT_EQ(errno, EINVAL);
}

// Files created on several threads at once each get a slot of their own in
// the pending table, and the end of the process removes every thread's
// temporaries, whichever thread ends it: the targets stay as they were.
TEST_F(DosFiles, TheEndOfTheProcessRemovesEveryThreadsTemporaries) {
  make("KEPT.WKS", "the previous worksheet");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        const std::string name = t == 0 ? "KEPT.WKS" : "NEW" + std::to_string(t) + ".WKS";
        const int h = pc::dos_create(dos(name).c_str());
        if (h >= 5 && pc::dos_write(h, "unfinished", 10) == 10) made.fetch_add(1);
      });  // the handle is left open: the file is still pending
    }
    for (std::thread& th : threads) th.join();
    std::exit(made.load() == 4 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a create failed";
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"KEPT.WKS"});
  EXPECT_EQ(contents("KEPT.WKS"), "the previous worksheet");
}

TEST_F(DosFiles, WritesReachTheFileAndFailuresKeepErrno) {
  const int h = pc::dos_create(dos("out.bin").c_str());
  ASSERT_GE(h, 5);
  const std::string bytes("\x00\x01\r\n\x1a\xff", 6);  // raw: no line-end or end-of-file meaning
  EXPECT_EQ(pc::dos_write(h, bytes.data(), static_cast<unsigned>(bytes.size())), 6);
  EXPECT_EQ(pc::dos_write(h, "", 0), 0);
  pc::dos_close(h);
  EXPECT_EQ(contents("out.bin"), bytes);

  const int ro = pc::dos_open(dos("out.bin").c_str(), pc::kOpenRead);
  ASSERT_GE(ro, 5);
  errno = 0;
  EXPECT_EQ(pc::dos_write(ro, "x", 1), -1);
  EXPECT_EQ(errno, EBADF);
  pc::dos_close(ro);

  ::chmod(path("out.bin").c_str(), 0444);
  if (::geteuid() != 0) {
    errno = 0;
    EXPECT_EQ(pc::dos_open(dos("OUT.BIN").c_str(), pc::kOpenReadWrite), -1);
    EXPECT_EQ(errno, EACCES);
  }
}

}  // namespace
