// tests/hardening/hardening.h: helpers of the hardening tests: the fixture
// files by kind, and what a worksheet's bytes hold when walked record by
// record the way the library reads them.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "wks/wks.h"

namespace hardtest {

namespace fs = std::filesystem;

using tabsheet_test::kFixtureRoot;

inline std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Every file under tests/fixtures whose suffix is one of these (in any
// case), in a fixed order.
inline std::vector<fs::path> fixtures(const std::vector<std::string>& suffixes) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(kFixtureRoot)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = lower(e.path().extension().string());
    if (std::find(suffixes.begin(), suffixes.end(), ext) != suffixes.end()) {
      found.push_back(e.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

using tabsheet_test::kBofRecord;
using tabsheet_test::kEofRecord;
using tabsheet_test::kRecordHeader;
using tabsheet_test::word;

// A worksheet's bytes read the way WKSNEXTR reads them: a 4-byte header, EOF
// ends the walk before its body, a body longer than the handle's room or cut
// short by the end of the file ends it as a failure.
struct Walk {
  std::size_t records = 0;  // records before EOF or the failure, read whole
  std::size_t good = 0;     // bytes those records take, from the start
  bool eof = false;         // the walk reached an EOF record
};

inline Walk walk(std::string_view bytes) {
  Walk w;
  for (;;) {
    if (bytes.size() - w.good < kRecordHeader) return w;
    const unsigned opcode = word(bytes, w.good);
    const unsigned length = word(bytes, w.good + 2);
    if (opcode == WKS_EOF) {
      w.eof = true;
      return w;
    }
    if (length > WKS_BODYMAX || bytes.size() - w.good - kRecordHeader < length) return w;
    ++w.records;
    w.good += kRecordHeader + length;
  }
}

// What the program writes: the release 1A BOF record first, whole records,
// one EOF record at the very end.
inline bool wellformed(std::string_view sheet) {
  if (sheet.substr(0, kBofRecord.size()) != kBofRecord) return false;
  const Walk w = walk(sheet);
  return w.eof && sheet.substr(w.good) == kEofRecord;
}

using tabsheet_test::record;

}  // namespace hardtest
