// tests/support/tables.h: dBASE III tables built in memory: the header with
// its field descriptors, and whole tables of equal records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace tabsheet_test {

struct Field {
  std::string name;  // up to 10 characters are kept
  char type;
  std::uint8_t len;
};

// The header of a table: version 0x03, last updated 11 June 1987, nrecs
// records of reclen bytes, the descriptors and their terminator.
inline std::string table_header(const std::vector<Field>& fields, std::uint32_t nrecs,
                                unsigned reclen) {
  std::string b(32, '\0');
  b[0] = 0x03;
  b[1] = 87;
  b[2] = 6;
  b[3] = 11;
  put32(b, 4, nrecs);
  put16(b, 8, static_cast<unsigned>(32 * fields.size() + 33));
  put16(b, 10, reclen);
  for (const Field& f : fields) {
    std::string d(32, '\0');
    d.replace(0, std::min<std::size_t>(f.name.size(), 10), f.name, 0, 10);
    d[11] = f.type;
    d[16] = static_cast<char>(f.len);
    b += d;
  }
  b += '\x0d';
  return b;
}

// A whole table of nrecs equal records, each the text of every field run
// together (the deletion flag, a blank, goes before it), and the end-of-file
// byte.
inline std::string table(const std::vector<Field>& fields, std::uint32_t nrecs,
                         const std::string& record) {
  unsigned reclen = 1;
  for (const Field& f : fields) reclen += f.len;
  std::string t = table_header(fields, nrecs, reclen & 0xFFFF);
  for (std::uint32_t i = 0; i < nrecs; ++i) t += ' ' + record;
  t += '\x1a';
  return t;
}

}  // namespace tabsheet_test
