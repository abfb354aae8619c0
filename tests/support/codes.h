// tests/support/codes.h: the codes a public header declares, read from the
// header itself, so that a test over every code also covers a code added
// later ("  DBF_ENOFILE = 2, /* ... */" gives 2, "DBF_MEMO_NOFILE = -2"
// gives -2).
#pragma once

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tabsheet_test {

// The values of the enumerators whose names begin with prefix, in header
// order, within the enums whose comment line holds one of the marks ("Codes
// of dbfopen"); empty when the header cannot be read.
inline std::vector<int> declared_codes(const std::string& header, const char* prefix,
                                       const std::vector<std::string>& marks) {
  std::vector<int> codes;
  std::ifstream in(header);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    for (const std::string& mark : marks) inside = inside || line.find(mark) != std::string::npos;
    if (line.find("};") != std::string::npos) inside = false;
    if (!inside) continue;
    const std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.compare(at, std::strlen(prefix), prefix) != 0) continue;
    const std::size_t eq = line.find('=', at);
    if (eq == std::string::npos) continue;
    std::size_t digits = line.find_first_not_of(' ', eq + 1);
    if (digits != std::string::npos && line[digits] == '-') ++digits;
    if (digits >= line.size() || !std::isdigit(static_cast<unsigned char>(line[digits]))) continue;
    codes.push_back(std::atoi(line.c_str() + line.find_first_not_of(' ', eq + 1)));
  }
  return codes;
}

}  // namespace tabsheet_test
