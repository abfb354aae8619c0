// tests/wks/wkstest.h: helpers of the worksheet library's tests: a scratch
// folder per test, files as byte strings, records written as hex text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"
#include "pc/testctl.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "wks/wks.h"

namespace wkstest {

using Bytes = std::vector<std::uint8_t>;

// "0F 00 0A 00" into its bytes; blanks and line ends between bytes are free.
inline Bytes hex(std::string_view text) {
  return tabsheet_test::unhex(text);
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One record's file image: opcode, length, body.
inline Bytes record(std::uint16_t opcode, const Bytes& body) {
  return tabsheet_test::record(opcode, body);
}

inline const Bytes kBof(tabsheet_test::kBofRecord.begin(), tabsheet_test::kBofRecord.end());
inline const Bytes kEof(tabsheet_test::kEofRecord.begin(), tabsheet_test::kEofRecord.end());

// Files as byte strings.
inline Bytes readfile(const std::filesystem::path& p) {
  const std::string bytes = tabsheet_test::readfile(p);
  return Bytes(bytes.begin(), bytes.end());
}

inline void writefile(const std::filesystem::path& p, const Bytes& bytes) {
  tabsheet_test::writefile(
      p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// What an open worksheet holds so far. A created worksheet takes its name
// only when it is closed, and its bytes may still wait in the file's buffer,
// so it is read through its own DOS handle, the position kept.
inline Bytes sofar(const WKSFILE& wk) {
  const long at = pc::dos_seek(wk.fd, 0, pc::kSeekCur);
  pc::dos_seek(wk.fd, 0, pc::kSeekSet);
  Bytes all;
  std::uint8_t chunk[4096];
  for (long n; (n = pc::dos_read(wk.fd, chunk, sizeof chunk)) > 0;)
    all.insert(all.end(), chunk, chunk + n);
  pc::dos_seek(wk.fd, at, pc::kSeekSet);
  return all;
}

using tabsheet_test::names;
using tabsheet_test::openfds;

// A fresh machine, an empty range-name table and a scratch folder.
class WksTest : public tabsheet_test::LibraryTest {
 protected:
  std::string path(std::string_view name) const { return (dir_ / name).string(); }

  tabsheet_test::TempDir tmp_{"wkstest"};
  std::filesystem::path dir_ = tmp_.path();
  WKSFILE wk_{};
};

// A worksheet created in the scratch folder, for the writers' tests: the
// bytes written behind the BOF record are what a writer produced.
class WriterTest : public WksTest {
 protected:
  void SetUp() override {
    WksTest::SetUp();
    ASSERT_EQ(WKSOPEN(&wk_, "", path("out.wks").c_str()), &wk_);
  }
  void TearDown() override {
    if (wk_.fd >= 0) WKSCLOSE(&wk_);
    WksTest::TearDown();
  }
  Bytes written() const {
    Bytes all = sofar(wk_);
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(kBof.size()), all.end());
  }
};

}  // namespace wkstest
