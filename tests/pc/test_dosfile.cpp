// DOS files on the host: names resolved as DOS resolves them (backslashes,
// case variants, exact match first, directories), create reusing a variant
// and cutting to length, identity through links, and the handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/support/files.h"

namespace {

// A folder of its own per test, removed afterwards.
class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override { pc::test::reset(); }

  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  // The DOS spelling of a name in the folder: backslashes throughout.
  std::string dos(const std::string& rel) const {
    std::string s = dir_ + "\\" + rel;
    return s;
  }
  void make(const std::string& rel, const std::string& text) const {
    std::ofstream(path(rel), std::ios::binary) << text;
  }
  void mkdir(const std::string& rel) const { ASSERT_EQ(::mkdir(path(rel).c_str(), 0755), 0); }
  std::string contents(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // What a handle reads from its start to its end.
  static std::string read_all(int h) {
    std::string s;
    char buf[64];
    long n;
    while ((n = pc::dos_read(h, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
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

TEST_F(DosFiles, CreateReusesACaseVariantAndCutsIt) {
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
    EXPECT_EQ(pc::dos_seek(h, 0, pc::kSeekEnd), 0) << c.typed << ": cut to length 0";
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
