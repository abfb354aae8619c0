// The library's one error path: every failure line reaches the installed
// sink (and standard error only without one), a sink that does nothing
// silences the library without changing a result, and every status code
// the headers declare has its message.
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/codes.h"
#include "wkstest.h"

namespace {

using SinkTest = wkstest::WksTest;

struct Caught {
  std::vector<std::string> lines;
};

void catch_line(const char* line, void* data) {
  static_cast<Caught*>(data)->lines.emplace_back(line);
}

void ignore_line(const char*, void*) {}

class SinkGuard {
 public:
  SinkGuard(WKSSINK sink, void* data) { WKSSETSINK(sink, data); }
  ~SinkGuard() { WKSSETSINK(nullptr, nullptr); }
};

// The failures of each kind of line: a record-layer line, a system-error
// line, a compiler status, a refused name of a copied worksheet.
std::vector<int> fail_everywhere(const std::string& dir) {
  std::vector<int> results;
  WKSFILE wk{};
  char text[8] = "";
  results.push_back(WKSACOL(text, 256));
  results.push_back(WKSOPEN(&wk, (dir + "/missing.wks").c_str(), "") == nullptr ? -1 : 0);
  const std::string made = dir + "/names.wks";
  if (WKSOPEN(&wk, "", made.c_str()) == nullptr) return results;
  results.push_back(WKSFORM(&wk, WKSF_DEFAULT, 0, 0, "1+"));
  results.push_back(WKSNAME(&wk, "N", 0, 0, 1, 1));
  results.push_back(WKSCLOSE(&wk));
  results.push_back(WKSCLOSE(&wk));
  // A copy collects N again: a duplicate, reported and copied.
  results.push_back(WKSOPEN(&wk, made.c_str(), (dir + "/copy.wks").c_str()) == nullptr ? -1 : 0);
  results.push_back(WKSCLOSE(&wk));
  rnclear();
  return results;
}

TEST_F(SinkTest, EveryFailureLineReachesTheSinkAndNoneStandardError) {
  const std::vector<int> plain = fail_everywhere(dir_.string());
  const std::string err = pc::test::take_stderr();

  Caught caught;
  std::vector<int> sunk;
  {
    SinkGuard guard(catch_line, &caught);
    void* data = nullptr;
    EXPECT_EQ(WKSGETSINK(&data), &catch_line);
    EXPECT_EQ(data, &caught);
    sunk = fail_everywhere(dir_.string());
  }
  EXPECT_EQ(pc::test::take_stderr(), "");
  EXPECT_EQ(sunk, plain);
  std::string joined;
  for (const std::string& line : caught.lines) joined += line;
  // The same bytes, one call per line, each line whole.
  EXPECT_EQ(joined, err);
  ASSERT_EQ(caught.lines.size(), 5u) << joined;
  EXPECT_EQ(caught.lines[0], "*** WKSACOL: Column (256) out of range\n");
  EXPECT_NE(caught.lines[1].find("missing.wks: No such file or directory\n"), std::string::npos);
  EXPECT_EQ(caught.lines[2],
            "*** WKSFORM: cell A1, \"1+\": Syntax error: the text ends too soon\n");
  EXPECT_EQ(caught.lines[3], "*** WKSCLOSE: the handle is not open\n");
  EXPECT_EQ(caught.lines[4], "*** WKSOPEN: Duplicate range name\n");

  // Back to standard error; a sink that does nothing silences the library.
  EXPECT_EQ(WKSGETSINK(nullptr), nullptr);
  {
    SinkGuard guard(ignore_line, nullptr);
    EXPECT_EQ(fail_everywhere(dir_.string()), plain);
  }
  EXPECT_EQ(pc::test::take_stderr(), "");
  fail_everywhere(dir_.string());
  EXPECT_EQ(pc::test::take_stderr(), err);
}

// A line longer than the library's own line buffer reaches the sink whole.
TEST_F(SinkTest, ALongLineReachesTheSinkWhole) {
  const std::string name = dir_.string() + "/" + std::string(200, 'n') + "/" +
                           std::string(200, 'm') + "/" + std::string(200, 'o') + ".wks";
  Caught caught;
  {
    SinkGuard guard(catch_line, &caught);
    WKSFILE wk{};
    EXPECT_EQ(WKSOPEN(&wk, name.c_str(), ""), nullptr);
  }
  ASSERT_EQ(caught.lines.size(), 1u);
  EXPECT_EQ(caught.lines[0], "*** WKSOPEN: " + name + ": No such file or directory\n");
}

// Every status code that formula.h declares has its own message, which
// wkser and wksmsg give alike; only 0 differs: wkser calls it invalid, as
// it always has, and wksmsg says it is no error.
TEST(StatusMessages, EveryDeclaredCodeHasItsMessage) {
  const std::vector<int> codes = tabsheet_test::declared_codes(
      TABSHEET_SOURCE_DIR "/wks/formula/formula.h", "WKSE_", {"Status codes"});
  std::vector<std::string> seen;
  for (const int code : codes) {
    const auto n = static_cast<std::int16_t>(code);
    EXPECT_STRNE(wkser(n), wkser(0)) << code;
    EXPECT_STREQ(wksmsg(n), wkser(n)) << code;
    for (const std::string& other : seen) EXPECT_NE(other, wkser(n)) << code;
    seen.emplace_back(wkser(n));
  }
  EXPECT_GE(codes.size(), 20u);
  EXPECT_STREQ(wkser(0), "wkser: invalid error value");
  EXPECT_STREQ(wksmsg(0), "No error");
  EXPECT_STREQ(wksmsg(-1), wkser(0));
  EXPECT_STREQ(wksmsg(static_cast<std::int16_t>(codes.size() + 1)), wkser(0));
}

}  // namespace
