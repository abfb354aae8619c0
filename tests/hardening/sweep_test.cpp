// tests/hardening/sweep_test.cpp: every fixture table and worksheet cut at
// every byte offset, and a fixed sample of single-byte changes, through the
// program in-process (tables) and through the worksheet reader and copier
// (worksheets). Each damaged file must be handled or refused with a message,
// never crash, never leak, and stay byte for byte as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pc/testctl.h"
#include "tests/app/support.h"
#include "tests/hardening/hardening.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "wks/wks.h"

namespace {

namespace fs = std::filesystem;
using tabsheet_test::openfds;
using tabsheet_test::readfile;
using tabsheet_test::writefile;

enum class Damage { kCut, kChange };

// Offsets below this hold the sizes and counts (a table's header, the first
// records of a worksheet); there every byte also becomes 0x00 and 0xFF.
constexpr std::size_t kHeaderZone = 64;
constexpr std::uint_fast32_t kSeed = 1987;
// Failures reported per test before the sweep gives up: one is enough to
// show a fault, and thousands would bury it.
constexpr int kFailuresShown = 5;

struct Damaged {
  std::string what;
  std::string bytes;
};

// The damaged forms of one file: every cut from 0 to size - 1 bytes, or
// every offset changed once to a different value drawn from a fixed
// sequence, the header zone also to 0x00 and 0xFF.
std::vector<Damaged> damage(const std::string& name, const std::string& bytes, Damage kind) {
  std::vector<Damaged> out;
  if (kind == Damage::kCut) {
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      out.push_back({name + " cut to " + std::to_string(n), bytes.substr(0, n)});
    }
    return out;
  }
  std::minstd_rand rng(kSeed);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto old = static_cast<unsigned char>(bytes[i]);
    const unsigned char values[] = {static_cast<unsigned char>(old ^ (1 + rng() % 255)), 0x00,
                                    0xFF};
    const std::size_t count = i < kHeaderZone ? std::size(values) : 1;
    for (std::size_t k = 0; k < count; ++k) {
      const unsigned char v = values[k];
      if (v == old) continue;
      std::string changed = bytes;
      changed[i] = static_cast<char>(v);
      out.push_back({name + " byte " + std::to_string(i) + " = " + std::to_string(v), changed});
    }
  }
  return out;
}

std::vector<Damaged> damage_all(const std::vector<Damaged>& files, Damage kind) {
  std::vector<Damaged> out;
  for (const Damaged& f : files) {
    std::vector<Damaged> d = damage(f.what, f.bytes, kind);
    out.insert(out.end(), std::make_move_iterator(d.begin()), std::make_move_iterator(d.end()));
  }
  return out;
}

// The sweep converts a table once per byte. The large fixtures (300 fields,
// 5000 records) would take it minutes; their counts and lengths are tested
// at their edges by the table reader's and the conversion's own tests.
constexpr std::uintmax_t kSweptTableMax = 8192;

std::vector<Damaged> fixture_tables() {
  std::vector<Damaged> out;
  for (const fs::path& p : hardtest::fixtures({".dbf"})) {
    if (fs::file_size(p) > kSweptTableMax) continue;
    out.push_back({fs::relative(p, hardtest::kFixtureRoot).string(), readfile(p)});
  }
  return out;
}

// Every input through its check, the first few problems reported; no
// descriptor may stay open.
void sweep(const std::vector<Damaged>& inputs, std::string (*problem_of)(const std::string&)) {
  const int fds = openfds();
  int failures = 0;
  for (const Damaged& in : inputs) {
    const std::string problem = problem_of(in.bytes);
    if (problem.empty()) continue;
    ADD_FAILURE() << in.what << ": " << problem;
    if (++failures == kFailuresShown) break;
  }
  EXPECT_EQ(openfds(), fds) << "descriptors left open";
}

// ---- Tables through the program

bool shows(const std::vector<std::string>& rows, std::string_view text) {
  for (const std::string& r : rows) {
    if (r.find(text) != std::string::npos) return true;
  }
  return false;
}

// `tabsheet T` on the bytes as T.DBF: "" when all is well, else what is wrong.
std::string convert_problem(const std::string& bytes) {
  writefile("T.DBF", bytes);
  fs::remove("T.WKS");
  pc::test::reset();
  const int live = pc::test::heap_live();
  const int status = apptest::tabsheet({"T"});
  const std::vector<std::string> rows = apptest::screen();
  if (readfile("T.DBF") != bytes) return "the table changed";
  if (pc::test::heap_live() != live) return "heap blocks were not given back";
  if (status == 1) {
    if (fs::exists("T.WKS")) return "a worksheet was made for a refused table";
    // The reason is the last row; a damaged table's is on the row before
    // it, with what is damaged in the last.
    const auto sayswhy = [&](std::size_t back) {
      return rows.size() >= back && rows[rows.size() - back].rfind("Error opening file: ", 0) == 0;
    };
    if (!sayswhy(1) &&
        !(sayswhy(2) && rows[rows.size() - 2].find(" is a damaged ") != std::string::npos)) {
      return "refused without saying why";
    }
    return "";
  }
  // Status 2: a count of records past the worksheet's last row.
  if (status != 0 && status != 2) return "status " + std::to_string(status);
  if (!shows(rows, "records copied...")) return "converted without the record count";
  if (!hardtest::wellformed(readfile("T.WKS"))) return "the worksheet is not well formed";
  return "";
}

class TableSweep : public testing::TestWithParam<Damage> {
 protected:
  apptest::ScratchDir dir_;
};

TEST_P(TableSweep, ConvertsOrRefusesWithAMessage) {
  const std::vector<Damaged> inputs = damage_all(fixture_tables(), GetParam());
  ASSERT_FALSE(inputs.empty()) << "no fixture tables under " << hardtest::kFixtureRoot;
  RecordProperty("inputs", static_cast<int>(inputs.size()));
  sweep(inputs, convert_problem);
}

// ---- Worksheets through the reader and the copier

// A worksheet with named ranges, so that cuts and changes reach the range
// collection of a copy: BOF, NAME, NNAME with two bytes more, a label, EOF.
std::string named_sheet() {
  std::string name(
      "PRICES\0\0\0\0\0\0\0\0\0\0"
      "\x02\x00\x01\x00\x02\x00\x09\x00",
      24);
  std::string nname(
      "TOTAL\0\0\0\0\0\0\0\0\0\0\0"
      "\x03\x00\x0a\x00\x03\x00\x0a\x00\x00\x00",
      26);
  return hardtest::kBofRecord + hardtest::record(WKS_NAME, name) +
         hardtest::record(WKS_NNAME, nname) +
         hardtest::record(WKS_LABEL, std::string("\xff\x00\x00\x00\x00'Price\0", 11)) +
         hardtest::kEofRecord;
}

// The fixture worksheets, the program's own conversions of the fixture
// tables, and the named-range worksheet above.
std::vector<Damaged> sheets() {
  std::vector<Damaged> out;
  for (const fs::path& p : hardtest::fixtures({".wks", ".wk1", ".wkr"})) {
    out.push_back({fs::relative(p, hardtest::kFixtureRoot).string(), readfile(p)});
  }
  for (const Damaged& t : fixture_tables()) {
    writefile("T.DBF", t.bytes);
    fs::remove("T.WKS");
    pc::test::reset();
    if (apptest::tabsheet({"T"}) == 0) out.push_back({t.what + " converted", readfile("T.WKS")});
  }
  out.push_back({"named ranges", named_sheet()});
  return out;
}

// The bytes as S.WKS, read to the end and copied into C.WKS: "" when both
// did what the walk of the bytes says, else what is wrong.
std::string sheet_problem(const std::string& bytes) {
  writefile("S.WKS", bytes);
  fs::remove("C.WKS");
  tabsheet_test::reset_library();
  const hardtest::Walk w = hardtest::walk(bytes);
  const bool readable = w.eof;  // the whole worksheet reads up to its EOF record

  WKSFILE wk;
  std::size_t records = 0;
  if (WKSOPEN(&wk, "S.WKS", "") == &wk) {
    for (records = 1; WKSNEXTR(&wk) == 0;) ++records;
    if (WKSCLOSE(&wk) != 0) return "closing after reading failed";
  }
  const std::string readerr = pc::test::take_stderr();
  if (records != w.records) {
    return "read " + std::to_string(records) + " records, not " + std::to_string(w.records);
  }
  if (readable != readerr.empty()) return "reading said: \"" + readerr + "\"";
  if (!readable && readerr.rfind("*** WKSNEXTR", 0) != 0) return "reading said: " + readerr;

  const bool copied = WKSOPEN(&wk, "S.WKS", "C.WKS") == &wk;
  const std::string copyerr = pc::test::take_stderr();
  if (copied != (readable && w.records > 0)) return "copy result; it said: " + copyerr;
  if (copied) {
    if (WKSCLOSE(&wk) != 0) return "closing the copy failed";
    if (readfile("C.WKS") != bytes.substr(0, w.good) + hardtest::kEofRecord) return "copy differs";
  } else {
    const char* why = w.records == 0 ? "*** WKSOPEN: error reading bof record\n"
                                     : "*** WKSOPEN: error reading record\n";
    if (copyerr.find(why) == std::string::npos) return "copy refused, saying: " + copyerr;
    // A refused copy leaves nothing: no partial worksheet, no temporary.
    if (fs::exists("C.WKS")) return "a refused copy left a worksheet";
  }
  if (!tabsheet_test::temporaries().empty()) return "a temporary was left behind";
  if (readfile("S.WKS") != bytes) return "the worksheet changed";
  return "";
}

class SheetSweep : public tabsheet_test::LibraryTest, public testing::WithParamInterface<Damage> {
 protected:
  apptest::ScratchDir dir_;
};

TEST_P(SheetSweep, ReadsAndCopiesOrRefusesWithAMessage) {
  const std::vector<Damaged> inputs = damage_all(sheets(), GetParam());
  RecordProperty("inputs", static_cast<int>(inputs.size()));
  sweep(inputs, sheet_problem);
}

std::string damage_name(const testing::TestParamInfo<Damage>& p) {
  return p.param == Damage::kCut ? "Cut" : "Changed";
}

INSTANTIATE_TEST_SUITE_P(Damage, TableSweep, testing::Values(Damage::kCut, Damage::kChange),
                         damage_name);
INSTANTIATE_TEST_SUITE_P(Damage, SheetSweep, testing::Values(Damage::kCut, Damage::kChange),
                         damage_name);

}  // namespace
