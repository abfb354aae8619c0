// tests/app/support.h: helpers for the program's tests: a scratch folder to
// run in, fixture tables, a compact listing of a worksheet's records, and
// the emulated screen's text.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/tabsheet.h"
#include "pc/testctl.h"
#include "tests/support/files.h"

namespace apptest {

namespace fs = std::filesystem;

inline const fs::path kFixtures = fs::path(TABSHEET_SOURCE_DIR) / "tests/fixtures/conversion";

// A fresh folder that the test runs in; the working folder is restored and
// the folder removed afterwards.
class ScratchDir {
 public:
  ScratchDir() : home_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~ScratchDir() { fs::current_path(home_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return dir_.path(); }

 private:
  fs::path home_;
  tabsheet_test::TempDir dir_;
};

// The names in the working folder, sorted: a check that a run left nothing
// behind but what it was to write.
inline std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(".")) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

using tabsheet_test::readfile;
using tabsheet_test::writefile;

// Copies a fixture table into the working folder, under another name when given.
inline void fixture(const std::string& name, const std::string& as = "") {
  fs::copy_file(kFixtures / name, as.empty() ? name : as, fs::copy_options::overwrite_existing);
}

// A dBASE III table built in memory: fields as (name, type, length), records
// as the text of every field run together (without the deletion flag).
struct Field {
  std::string name;
  char type;
  std::uint8_t len;
};
inline std::string table(const std::vector<Field>& fields, std::uint32_t nrecs,
                         const std::string& record) {
  std::uint16_t reclen = 1;
  for (const Field& f : fields) reclen = static_cast<std::uint16_t>(reclen + f.len);
  const auto hdrlen = static_cast<std::uint16_t>(32 + 32 * fields.size() + 1);
  std::string t(32, '\0');
  t[0] = 0x03;
  t[1] = 87;
  t[2] = 6;
  t[3] = 11;
  std::memcpy(&t[4], &nrecs, 4);
  std::memcpy(&t[8], &hdrlen, 2);
  std::memcpy(&t[10], &reclen, 2);
  for (const Field& f : fields) {
    std::string d(32, '\0');
    std::memcpy(&d[0], f.name.data(), std::min<std::size_t>(f.name.size(), 10));
    d[11] = f.type;
    d[16] = static_cast<char>(f.len);
    t += d;
  }
  t += '\x0d';
  for (std::uint32_t i = 0; i < nrecs; ++i) t += ' ' + record;
  t += '\x1a';
  return t;
}

// ---- Worksheet listings
//
// One line per record: the opcode and the length in decimal, then the body in
// lower-case hexadecimal. Expected listings are written in a looser form that
// expected() brings to the same shape: each line is the opcode followed by the
// body, whose length is counted; in the body, spaces only group, `text` stands
// for the bytes of text, and d:12.5 for the 8 bytes of a double.

inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

inline std::string listing(std::string_view file) {
  std::string out;
  std::size_t at = 0;
  while (at + 4 <= file.size()) {
    const auto byte = [&](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(file[i]));
    };
    const unsigned op = byte(at) | byte(at + 1) << 8;
    const unsigned len = byte(at + 2) | byte(at + 3) << 8;
    const std::string_view body = file.substr(at + 4, len);
    out += std::to_string(op) + ' ' + std::to_string(len) + ' ' + hex(body) + '\n';
    if (body.size() < len) return out + "(cut short)\n";
    at += 4 + len;
  }
  if (at != file.size()) out += "(" + std::to_string(file.size() - at) + " bytes left over)\n";
  return out;
}

inline std::string listingof(const fs::path& p) {
  return listing(readfile(p));
}

inline std::string expected(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    std::string body;
    std::string rest;
    std::getline(in, rest);
    for (std::size_t i = 0; i < rest.size();) {
      if (rest[i] == ' ') {
        ++i;
      } else if (rest[i] == '`') {
        const std::size_t end = rest.find('`', i + 1);
        body += rest.substr(i + 1, end - i - 1);
        i = end + 1;
      } else if (rest.compare(i, 2, "d:") == 0) {
        const std::size_t end = std::min(rest.find(' ', i), rest.size());
        const double v = std::stod(rest.substr(i + 2, end - i - 2));
        char raw[8];
        std::memcpy(raw, &v, 8);
        body.append(raw, 8);
        i = end;
      } else {
        body += static_cast<char>(std::stoi(rest.substr(i, 2), nullptr, 16));
        i += 2;
      }
    }
    out += op + ' ' + std::to_string(body.size()) + ' ' + hex(body) + '\n';
  }
  return out;
}

// ---- Running the program in-process

// A table-driven test on a fresh emulated machine, in a scratch folder.
template <class Case>
class Fresh : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { pc::test::reset(); }
  ScratchDir dir_;
};

inline int tabsheet(std::vector<std::string> args) {
  std::string prog = "TABSHEET";
  std::vector<char*> argv{prog.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return tabsheet_main(static_cast<int>(argv.size() - 1), argv.data());
}

// The emulated screen's rows without trailing blanks, from the first row
// that holds anything to the last.
inline std::vector<std::string> screen() {
  std::vector<std::string> rows = pc::test::screen_rows();
  for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::size_t first = 0;
  while (first < rows.size() && rows[first].empty()) ++first;
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
  return rows;
}

}  // namespace apptest
