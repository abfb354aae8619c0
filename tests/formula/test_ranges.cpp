// tests/formula/test_ranges.cpp: the range-name table: adding and finding,
// chains and the pass order, the prefix sets, memory failures, clearing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/testctl.h"
#include "tests/formula/fixture.h"
#include "wks/formula/formula.h"

namespace {

// The table is library-wide: every test starts and ends with it empty, and
// must give back every block it took.
class RangeTable : public FormulaTest {
 protected:
  static std::vector<std::string> pass() {
    std::vector<std::string> names;
    for (RNENTRY* e = rnfirst(); e != nullptr; e = rnnext()) names.emplace_back(e->name);
    return names;
  }
};

TEST_F(RangeTable, AddedNamesAreFoundWithTheirCellsUnchanged) {
  EXPECT_EQ(rnadd("SALES", 1, 2, 3, 400), WKS_OK);
  EXPECT_EQ(rnadd("sales", -1, -32768, 32767, 0), WKS_OK);  // case matters; cells unchecked
  std::string caller = "TOTAL";
  EXPECT_EQ(rnadd(caller.c_str(), 7, 8, 9, 10), WKS_OK);
  caller[0] = 'X';  // the table holds its own copy

  const RNENTRY* e = rnfind("SALES");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "SALES");
  EXPECT_EQ(e->startcol, 1);
  EXPECT_EQ(e->startrow, 2);
  EXPECT_EQ(e->endcol, 3);
  EXPECT_EQ(e->endrow, 400);
  e = rnfind("sales");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "sales");
  EXPECT_EQ(e->startcol, -1);
  EXPECT_EQ(e->startrow, -32768);
  EXPECT_EQ(e->endcol, 32767);
  ASSERT_NE(rnfind("TOTAL"), nullptr);
  EXPECT_EQ(rnfind("TOTAL")->startcol, 7);
  for (const char* miss : {"Sales", "SALE", "SALESX", "XOTAL", "", "S"}) {
    EXPECT_EQ(rnfind(miss), nullptr) << miss;
  }
  EXPECT_EQ(rnfind(nullptr), nullptr);
}

TEST_F(RangeTable, DuplicatesAndEmptyNamesChangeNothing) {
  EXPECT_EQ(rnadd("", 0, 0, 0, 0), WKSE_BADRANGE);
  EXPECT_EQ(rnadd(nullptr, 0, 0, 0, 0), WKSE_BADRANGE);
  EXPECT_EQ(rnfirst(), nullptr);
  EXPECT_EQ(pc::test::heap_live(), base_);

  EXPECT_EQ(rnadd("AB", 1, 1, 1, 1), WKS_OK);
  const int live = pc::test::heap_live();
  EXPECT_EQ(rnadd("AB", 2, 2, 2, 2), WKSE_DUPNAME);
  EXPECT_EQ(pc::test::heap_live(), live);
  EXPECT_EQ(rnfind("AB")->startcol, 1);  // the first entry keeps its cells
  EXPECT_EQ(pass(), std::vector<std::string>{"AB"});
}

TEST_F(RangeTable, NamesOfAnyLengthAreHeld) {
  const std::string longname(2000, 'N');
  EXPECT_EQ(rnadd(longname.c_str(), 1, 2, 3, 4), WKS_OK);
  ASSERT_NE(rnfind(longname.c_str()), nullptr);
  EXPECT_EQ(rnfind(longname.c_str())->endrow, 4);
  EXPECT_EQ(rnfind(longname.substr(0, 1999).c_str()), nullptr);
  EXPECT_EQ(rnadd(longname.c_str(), 0, 0, 0, 0), WKSE_DUPNAME);
  EXPECT_EQ(rnprefix("NN"), 2);
}

TEST_F(RangeTable, APassRunsChainByChainNewestFirst) {
  // Chains by byte sum mod 128: "AB" and "BA" 3, "A" 65, "B" 66, "\xC8" 72 (200:
  // bytes are taken unsigned), "~~" 124, "\x80\x80" 0.
  for (const char* name : {"B", "AB", "A", "~~", "BA", "\xC8", "\x80\x80"}) rnadd(name, 0, 0, 0, 0);
  EXPECT_EQ(pass(), (std::vector<std::string>{"\x80\x80", "BA", "AB", "A", "B", "\xC8", "~~"}));
  EXPECT_NE(rnfind("AB"), nullptr);
  EXPECT_NE(rnfind("BA"), nullptr);
  EXPECT_NE(rnfind("\xC8"), nullptr);
  EXPECT_EQ(rnnext(), nullptr);  // the pass has ended and stays ended
  EXPECT_EQ(rnnext(), nullptr);
  EXPECT_STREQ(rnfirst()->name, "\x80\x80");  // a new pass starts afresh
}

TEST_F(RangeTable, NoPassOnAnEmptyTable) {
  EXPECT_EQ(rnnext(), nullptr);  // no pass in progress
  EXPECT_EQ(rnfirst(), nullptr);
  EXPECT_EQ(rnnext(), nullptr);
}

struct PrefixCase {
  std::vector<std::string> names;  // the table's contents
  std::vector<std::pair<std::string, int>> asks;
};

TEST_F(RangeTable, PrefixAnswers) {
  const PrefixCase cases[] = {
      // One-character 'X': every text that begins with X, nothing else.
      {{"X"}, {{"X", 1}, {"X1", 1}, {"X.", 1}, {"XY", 1}, {"Y", 0}, {"x", 0}, {"", 0}}},
      // 'AB1' enters only the pair AB.
      {{"AB1"}, {{"AB", 2}, {"ABC", 2}, {"A", 0}, {"AC", 0}, {"B", 0}, {"BA", 0}}},
      // A name of two or more characters never enters the one-character set,
      // nor a one-character name the pairs.
      {{"A", "AB"}, {{"AB", 2}, {"A", 1}, {"AC", 1}, {"A\x01", 1}, {"B", 0}}},
      // Edges of the printable codes: the space and '~' count, 127 does not.
      {{" X", "~~", "~"}, {{" X", 2}, {" Y", 0}, {"~~", 2}, {"~", 1}, {"~\x7F", 1}, {"\x7F", 0}}},
      // Names whose first or second code is outside 32 to 126 set no bit.
      {{"\x01Z",
        "\xC8"
        "B",
        "A\x01", "Q\xFF"},
       {{"\x01Z", 0},
        {"\xC8"
         "B",
         0},
        {"A\x01", 0},
        {"A", 0},
        {"Q\xFF", 0},
        {"Q", 0}}},
      {{"A\x01", "A"}, {{"A\x01", 1}, {"A", 1}}},
  };
  for (const PrefixCase& c : cases) {
    rnclear();
    for (const std::string& name : c.names) rnadd(name.c_str(), 0, 0, 0, 0);
    for (const auto& [text, answer] : c.asks) {
      SCOPED_TRACE(c.names.front() + " / " + text);
      EXPECT_EQ(rnprefix(text.c_str()), answer);
    }
  }
  EXPECT_EQ(rnprefix(nullptr), 0);
}

TEST_F(RangeTable, EveryCodeHasABitOfItsOwn) {
  // Sparse patterns over all printable codes: any two codes sharing a bit,
  // or a bit in the wrong word, shows as a wrong answer somewhere.
  auto inpair = [](int c0, int c1) { return (c0 * 3 + c1) % 7 == 0; };
  auto insingle = [](int c) { return c % 5 == 0; };
  for (int c0 = 32; c0 <= 126; ++c0) {
    if (insingle(c0)) rnadd(std::string(1, static_cast<char>(c0)).c_str(), 0, 0, 0, 0);
    for (int c1 = 32; c1 <= 126; ++c1) {
      if (inpair(c0, c1)) {
        const std::string name = {static_cast<char>(c0), static_cast<char>(c1)};
        ASSERT_EQ(rnadd(name.c_str(), 0, 0, 0, 0), WKS_OK) << name;
      }
    }
  }
  for (int c0 = 32; c0 <= 126; ++c0) {
    for (int c1 = 32; c1 <= 127; ++c1) {
      const std::string text = {static_cast<char>(c0), static_cast<char>(c1)};
      const int want = c1 <= 126 && inpair(c0, c1) ? 2 : insingle(c0) ? 1 : 0;
      ASSERT_EQ(rnprefix(text.c_str()), want) << c0 << "," << c1;
    }
  }
}

TEST_F(RangeTable, UnprintableNamesStayInTheTable) {
  for (const char* name : {"\x01Z", "\x7F",
                           "\xC8"
                           "B",
                           "A\x1F"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rnadd(name, 5, 6, 7, 8), WKSE_BADRANGE);
    ASSERT_NE(rnfind(name), nullptr);
    EXPECT_EQ(rnfind(name)->endrow, 8);
    EXPECT_EQ(rnadd(name, 0, 0, 0, 0), WKSE_DUPNAME);
  }
  EXPECT_EQ(pass().size(), 4u);
}

TEST_F(RangeTable, MemoryFailuresLeaveTheTableUnchanged) {
  ASSERT_EQ(rnadd("KEEP", 1, 1, 1, 1), WKS_OK);
  const int live = pc::test::heap_live();
  // The first allocation is the entry (code 2), the second the name (code 3).
  for (const auto& [failing, status] : {std::pair{1, WKSE_NOENTRY}, std::pair{2, WKSE_NONAME}}) {
    SCOPED_TRACE(status);
    pc::test::heap_fail_at(failing);
    EXPECT_EQ(rnadd("NEW", 2, 2, 2, 2), status);
    pc::test::heap_fail_at(0);
    EXPECT_EQ(pc::test::heap_live(), live);
    EXPECT_EQ(rnfind("NEW"), nullptr);
    EXPECT_EQ(rnprefix("NE"), 0);
    EXPECT_EQ(pass(), std::vector<std::string>{"KEEP"});
  }
  EXPECT_EQ(rnadd("NEW", 2, 2, 2, 2), WKS_OK);
}

TEST_F(RangeTable, ClearEmptiesEverythingAndNamesComeBack) {
  const std::vector<std::string> names = {"A", "AB", "BA", "\x01Z", "SALES", "Q\xFF"};
  for (const std::string& name : names) rnadd(name.c_str(), 1, 2, 3, 4);
  ASSERT_NE(rnfirst(), nullptr);  // a pass in progress ends with the clear
  rnclear();
  EXPECT_EQ(rnnext(), nullptr);
  EXPECT_EQ(rnfirst(), nullptr);
  EXPECT_EQ(pc::test::heap_live(), base_);
  for (const std::string& name : names) EXPECT_EQ(rnfind(name.c_str()), nullptr) << name;
  for (int c0 = 32; c0 <= 126; ++c0) {
    for (int c1 = 0; c1 <= 126; ++c1) {
      const std::string text = {static_cast<char>(c0), static_cast<char>(c1)};
      ASSERT_EQ(rnprefix(text.c_str()), 0) << text;
    }
  }
  EXPECT_EQ(rnadd("A", 0, 0, 0, 0), WKS_OK);
  EXPECT_EQ(rnadd("AB", 0, 0, 0, 0), WKS_OK);
  EXPECT_EQ(rnadd("\x01Z", 0, 0, 0, 0), WKSE_BADRANGE);
  EXPECT_EQ(rnprefix("AB"), 2);
  EXPECT_EQ(rnprefix("A"), 1);
}

}  // namespace
