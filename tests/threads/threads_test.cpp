// tests/threads/threads_test.cpp: worksheets written and read back on
// several threads at once, each thread with its own handles, range names
// and formulas, round after round so that the DOS handle numbers pass from
// one thread to another. Every record read back is checked: its cell, its
// value, a formula's code and computed value, and each thread's range
// names and formula status are its own. Each round also reads a table
// through the dBASE reader, which must give what it gives on one thread. Built under
// ThreadSanitizer too (TABSHEET_TSAN), where any race in the library ends the run.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dbf/dbf.h"
#include "pc/testctl.h"
#include "wks/wks.h"

namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 4;
constexpr int kRows = 300;

const std::string kTable = TABSHEET_SOURCE_DIR "/examples/SALES.DBF";
std::string table_text;  // the table as read before the threads start

std::atomic<int> failures{0};
std::atomic<int> lines{0};

void fail(int thread, const std::string& what) {
  std::fprintf(stderr, "thread %d: %s\n", thread, what.c_str());
  failures.fetch_add(1);
}

// Every failure line of every thread comes here.
void count_line(const char* line, void*) {
  if (std::strstr(line, "*** WKSFORM: cell") != nullptr) lines.fetch_add(1);
}

std::vector<std::uint8_t> compiled(int col, int row, const std::string& text) {
  std::vector<std::uint8_t> code(WKS_FORMSIZE);
  if (WKSENCODE(static_cast<std::int16_t>(col), static_cast<std::int16_t>(row), text.c_str(),
                code.data(), WKS_FORMSIZE) != WKS_OK) {
    return {};
  }
  code.resize(2 + static_cast<std::size_t>(code[0] | code[1] << 8));
  return code;
}

double number_of(int thread, int row) {
  return thread * 1000.0 + row;
}

// One worksheet written: a number, a label and a formula on each row, a
// range name of the thread's own and a total over it, and a formula that
// does not compile.
bool write_sheet(int t, const std::string& path, const std::string& name) {
  rnclear();
  WKSFILE wk;
  if (WKSOPEN(&wk, "", path.c_str()) == nullptr) return false;
  bool ok = WKSNAME(&wk, name.c_str(), 0, 0, 0, kRows - 1) == 0;
  for (int r = 0; ok && r < kRows; ++r) {
    const auto row = static_cast<std::int16_t>(r);
    const std::string label = "t" + std::to_string(t) + " row " + std::to_string(r);
    const std::string formula = "+A" + std::to_string(r + 1) + "*2";
    ok = WKSNUM(&wk, WKSF_DEFAULT, 0, row, number_of(t, r)) == 0 &&
         WKSLABEL(&wk, WKSF_DEFAULT, 1, row, label.c_str()) == 0 &&
         WKSFORM(&wk, WKSF_DEFAULT, 2, row, formula.c_str()) == 0 && wksformstatus() == WKS_OK;
  }
  ok = ok && WKSFORM(&wk, WKSF_DEFAULT, 0, kRows, ("@SUM(" + name + ")").c_str()) == 0;
  // Refused on this thread alone: its status is this thread's.
  if (ok &&
      (WKSFORM(&wk, WKSF_DEFAULT, 3, 0, "+A1 + B1") != -1 || wksformstatus() != WKSE_BADCOL)) {
    fail(t, "a formula with a blank was not refused with its status");
  }
  return WKSCLOSE(&wk) == 0 && ok;
}

// The worksheet read back, record for record.
void check_sheet(int t, const std::string& path, const std::string& name) {
  WKSFILE wk;
  if (WKSOPEN(&wk, path.c_str(), "") == nullptr) return fail(t, "cannot open " + path);
  std::vector<int> seen(3, 0);
  bool total = false;
  double sum = 0;
  for (int r = 0; r < kRows; ++r) sum += number_of(t, r);
  while (WKSNEXTR(&wk) == 0) {
    WKSCELL cell;
    if (WKSGETCELL(&wk, &cell) != 0) continue;
    const int r = cell.row;
    if (cell.kind == WKSK_NUMBER && cell.col == 0 && r < kRows) {
      if (cell.number != number_of(t, r))
        fail(t, "a number of another sheet at row " + std::to_string(r));
      ++seen[0];
    } else if (cell.kind == WKSK_LABEL && cell.col == 1) {
      const std::string want = "'t" + std::to_string(t) + " row " + std::to_string(r);
      if (std::string(cell.text, cell.textlen) != want) fail(t, "label " + want + " is wrong");
      ++seen[1];
    } else if (cell.kind == WKSK_FORMULA && cell.col == 2) {
      const auto want = compiled(2, r, "+A" + std::to_string(r + 1) + "*2");
      if (cell.codelen != want.size() || std::memcmp(cell.code, want.data(), want.size()) != 0) {
        fail(t, "the formula of row " + std::to_string(r) + " is another's");
      }
      if (cell.number != 2 * number_of(t, r)) fail(t, "a formula's value is another's");
      ++seen[2];
    } else if (cell.kind == WKSK_FORMULA && cell.col == 0 && r == kRows) {
      // The total names the thread's range, which compiles to the cells A1.A300.
      const auto want = compiled(0, kRows, "@SUM(A1.A" + std::to_string(kRows) + ")");
      total = cell.codelen == want.size() &&
              std::memcmp(cell.code, want.data(), want.size()) == 0 && cell.number == sum;
    } else {
      fail(t, "a record that was never written");
    }
  }
  if (wk.opcode != WKS_EOF) fail(t, "the worksheet does not end at its EOF record");
  if (seen != std::vector<int>(3, kRows)) fail(t, "cells are missing from " + path);
  if (!total) fail(t, "the total over " + name + " is wrong");
  if (WKSCLOSE(&wk) != 0) fail(t, "cannot close " + path);
}

// Every field of every record of the table, as one text; empty when it
// cannot be read.
std::string read_table() {
  DBFFILE db{};
  std::snprintf(db.name, sizeof db.name, "%s", kTable.c_str());
  if (dbfopen(&db) != DBF_OK) return {};
  std::string text;
  char field[256];
  for (std::uint32_t r = 1; r <= db.hdr.nrecs; ++r) {
    if (dbfgoto(&db, r) != DBF_OK) text += "?";
    for (int f = 1; f <= db.nfields; ++f) {
      text += dbffield(&db, static_cast<std::int16_t>(f), field);
      text += field;
      text += '|';
    }
    text += '\n';
  }
  return dbfclose(&db) == 0 ? text : std::string();
}

void work(int t, const std::string& dir) {
  const std::string name = "N" + std::to_string(t);
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = dir + "/T" + std::to_string(t) + "R" + std::to_string(round) + ".WKS";
    if (!write_sheet(t, path, name)) {
      fail(t, "cannot write " + path);
      continue;
    }
    // The names are the thread's: its own is there, no other thread's is.
    if (rnfind(name.c_str()) == nullptr) fail(t, "its range name is gone");
    for (int other = 0; other < kThreads; ++other) {
      const std::string theirs = "N" + std::to_string(other);
      if (other != t && rnfind(theirs.c_str()) != nullptr) fail(t, "it sees " + theirs);
    }
    int passed = 0;
    for (RNENTRY* e = rnfirst(); e != nullptr; e = rnnext()) ++passed;
    if (passed != 1) fail(t, "a pass over its names met " + std::to_string(passed));
    check_sheet(t, path, name);
    // A copy with every formula computed again holds the same records.
    const std::string again = path + ".CALC.WKS";
    if (WKSRECALC(path.c_str(), again.c_str()) != 0) fail(t, "cannot compute " + path);
    check_sheet(t, again, name);
    std::remove(again.c_str());
    std::remove(path.c_str());
    if (read_table() != table_text) fail(t, "the table reads otherwise than on one thread");
  }
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/threadsXXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  table_text = read_table();
  if (table_text.empty()) {
    std::fprintf(stderr, "cannot read %s\n", kTable.c_str());
    return 1;
  }
  WKSSETSINK(count_line, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t, dir);
  for (std::thread& th : threads) th.join();
  WKSSETSINK(nullptr, nullptr);
  ::rmdir(dir.c_str());

  if (lines.load() != kThreads * kRounds) {
    std::fprintf(stderr, "%d formula failure lines, not %d\n", lines.load(), kThreads * kRounds);
    failures.fetch_add(1);
  }
  // Each thread's names went with it; every handle is closed.
  if (pc::test::heap_live() != 0) {
    std::fprintf(stderr, "%d heap blocks left\n", pc::test::heap_live());
    failures.fetch_add(1);
  }
  if (pc::test::files_open() != 0) {
    std::fprintf(stderr, "%d DOS handles left open\n", pc::test::files_open());
    failures.fetch_add(1);
  }
  if (failures.load() != 0) return 1;
  std::printf("%d threads, %d worksheets each: every record as written\n", kThreads, kRounds);
  return 0;
}
