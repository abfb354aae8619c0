// tests/support/codes.h: the codes a public header declares, read from the
// header itself, so that a test over every code also covers a code added
// later ("  DBF_ENOFILE = 2, /* ... */" gives 2).
#pragma once

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tabsheet_test {

// The values of the enumerators whose names begin with prefix, in header
// order; empty when the header cannot be read.
inline std::vector<int> declared_codes(const std::string& header, const char* prefix) {
  std::vector<int> codes;
  std::ifstream in(header);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.compare(at, std::strlen(prefix), prefix) != 0) continue;
    const std::size_t eq = line.find('=', at);
    if (eq == std::string::npos) continue;
    const std::size_t digits = line.find_first_not_of(' ', eq + 1);
    if (digits == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[digits]))) {
      continue;
    }
    codes.push_back(std::atoi(line.c_str() + digits));
  }
  return codes;
}

}  // namespace tabsheet_test
