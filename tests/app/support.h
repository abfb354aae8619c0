// tests/app/support.h: helpers for the program's tests: the fixture tables,
// a compact listing of a worksheet's records, the program run in-process,
// and the emulated screen's text; the shared helpers of tests/support by
// their short names.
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
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/tables.h"

namespace apptest {

namespace fs = std::filesystem;

inline const fs::path& kFixtures = tabsheet_test::kConversionFixtures;

using tabsheet_test::names;
using tabsheet_test::readfile;
using tabsheet_test::ScratchDir;
using tabsheet_test::writefile;

// Copies a fixture table into the working folder, under another name when given.
inline void fixture(const std::string& name, const std::string& as = "") {
  fs::copy_file(kFixtures / name, as.empty() ? name : as, fs::copy_options::overwrite_existing);
}

// dBASE III tables built in memory.
using tabsheet_test::Field;
using tabsheet_test::table;

// ---- Worksheet listings
//
// One line per record: the opcode and the length in decimal, then the body in
// lower-case hexadecimal. Expected listings are written in a looser form that
// expected() brings to the same shape: each line is the opcode followed by the
// body, whose length is counted; in the body, spaces only group, `text` stands
// for the bytes of text, and d:12.5 for the 8 bytes of a double.

using tabsheet_test::hex;

inline std::string listing(std::string_view file) {
  std::string out;
  std::size_t end = 0;
  for (const tabsheet_test::Record& r : tabsheet_test::records(file)) {
    out += std::to_string(r.opcode) + ' ' + std::to_string(r.length) + ' ' + hex(r.body) + '\n';
    if (r.body.size() < r.length) return out + "(cut short)\n";
    end = r.end();
  }
  if (end != file.size()) out += "(" + std::to_string(file.size() - end) + " bytes left over)\n";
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
class Fresh : public tabsheet_test::MachineTest, public testing::WithParamInterface<Case> {
 protected:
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
