// The conversion's own formulas (dates, totals) keep their bytes, and the
// library's evaluator gives each of them the value it stores: the fixture
// tables converted, every formula cell computed from the worksheet read.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "tests/app/support.h"
#include "wks/wks.h"

namespace {

const char* const kTables[] = {"DATES",   "SUMS",   "SALES", "FLOATS", "ZERODATE", "LONG",
                               "CENTURY", "FOXPRO", "VFP",   "DBASE4", "DBASE7",   "DBASE2"};

using ValuesTest = apptest::Fresh<const char*>;

TEST_P(ValuesTest, TheEvaluatorGivesTheStoredValues) {
  const std::string table = GetParam();
  if (table == "SALES") {
    std::filesystem::copy_file(tabsheet_test::kSampleTable, "SALES.DBF");
  } else {
    apptest::fixture(table + ".DBF");
  }
  for (const char* memo : {".DBT", ".FPT"}) {
    if (std::filesystem::exists(apptest::kFixtures / (table + memo)))
      apptest::fixture(table + memo);
  }
  ASSERT_EQ(apptest::tabsheet({table}), 0);
  pc::test::take_stderr();

  WKSCALC* calc = WKSCALCNEW();
  ASSERT_NE(calc, nullptr);
  WKSFILE wk;
  ASSERT_EQ(WKSOPEN(&wk, (table + ".WKS").c_str(), ""), &wk);
  do {
    ASSERT_EQ(WKSCALCPUT(calc, &wk), 0);
  } while (WKSNEXTR(&wk) == 0);
  WKSCLOSE(&wk);
  ASSERT_EQ(WKSOPEN(&wk, (table + ".WKS").c_str(), ""), &wk);
  int formulas = 0;
  do {
    WKSCELL c;
    if (WKSGETCELL(&wk, &c) != 0 || c.kind != WKSK_FORMULA) continue;
    ++formulas;
    double v = 0;
    ASSERT_EQ(WKSCALCVAL(calc, c.col, c.row, &v), 0);
    // A total of a column holding a number that is none (a NaN) is stored
    // as a NaN, which the evaluator computes as ERR.
    if (std::isnan(c.number)) {
      EXPECT_NE(wksvalkind(v), WKSV_NUMBER) << table << " " << wkscolnames[c.col] << c.row + 1;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(c.number))
          << table << " " << wkscolnames[c.col] << c.row + 1 << " stores " << c.number
          << ", computed " << v;
    }
  } while (WKSNEXTR(&wk) == 0);
  EXPECT_GT(formulas, 0);
  WKSCLOSE(&wk);
  WKSCALCFREE(calc);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ValuesTest, testing::ValuesIn(kTables),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
