// tests/wks/wkstest.h: helpers of the worksheet library's tests: a scratch
// folder per test, files as byte strings, records written as hex text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"
#include "pc/testctl.h"
#include "tests/support/files.h"
#include "wks/wks.h"

namespace wkstest {

using Bytes = std::vector<std::uint8_t>;

// "0F 00 0A 00" into its bytes; blanks and line ends between bytes are free.
inline Bytes hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One record's file image: opcode, length, body.
inline Bytes record(std::uint16_t opcode, const Bytes& body) {
  const auto n = static_cast<std::uint16_t>(body.size());
  Bytes out = {static_cast<std::uint8_t>(opcode & 0xFF), static_cast<std::uint8_t>(opcode >> 8),
               static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
  return out + body;
}

inline const Bytes kBof = hex("00 00 02 00 04 04");
inline const Bytes kEof = hex("01 00 00 00");

inline Bytes readfile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writefile(const std::filesystem::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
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

// The names in a folder, sorted: a check that nothing was left beside them.
inline std::vector<std::string> names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline int openfds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A fresh machine, an empty range-name table and a scratch folder.
class WksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::test::reset();
    rnclear();
  }
  void TearDown() override { rnclear(); }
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
