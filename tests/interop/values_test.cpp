// tests/interop/values_test.cpp: random formulas over random cells, written
// with WKSFORM alone, read back by LibreOffice's Lotus filter (which
// computes every formula itself) and by Gnumeric (which shows the stored
// values): the values stored are LibreOffice's, and Gnumeric shows them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/interop/readers.h"
#include "tests/support/child.h"
#include "wks/wks.h"

namespace {

namespace fs = std::filesystem;
using tabsheet_test::run;

// The data: A1.E12, numbers with blanks among them. The formulas: G1.J75,
// each over the data and the formulas of the columns before it and after
// it (forward references).
constexpr int kDataCols = 5;
constexpr int kDataRows = 12;
constexpr int kFirstFormulaCol = 6;
constexpr int kFormulaCols = 4;
constexpr int kFormulaRows = 75;
constexpr std::int16_t kLate = 11;  // L: formulas the readers take otherwise

class Formulas {
 public:
  explicit Formulas(unsigned seed) : gen_(seed) {}

  std::string cell() {
    // A data cell, or a formula cell of another column.
    if (pick(4) == 0) {
      return std::string(wkscolnames[kFirstFormulaCol + pick(kFormulaCols)]) +
             std::to_string(1 + pick(kFormulaRows));
    }
    return std::string(wkscolnames[pick(kDataCols)]) + std::to_string(1 + pick(kDataRows));
  }
  std::string range() {
    const int c0 = pick(kDataCols), r0 = pick(kDataRows);
    const int c1 = c0 + pick(kDataCols - c0), r1 = r0 + pick(kDataRows - r0);
    return std::string(wkscolnames[c0]) + std::to_string(r0 + 1) + "." + wkscolnames[c1] +
           std::to_string(r1 + 1);
  }
  std::string number() {
    if (pick(2) == 0) return std::to_string(pick(20));
    return std::to_string(pick(100)) + "." + std::to_string(pick(100));
  }
  std::string expr(int depth) {
    if (depth == 0) return pick(2) == 0 ? cell() : number();
    const std::string a = expr(depth - 1), b = expr(depth - 1);
    switch (pick(40)) {
      case 0:
        return "(" + a + "+" + b + ")";
      case 1:
        return "(" + a + "-" + b + ")";
      case 2:
        return "(" + a + "*" + b + ")";
      case 3:
        return "(" + a + "/" + b + ")";
      case 4:
        return "(" + a + "<" + b + ")";
      case 5:
        return "(" + a + "=" + b + ")";
      case 6:
        return "(" + a + ">=" + b + "#AND#" + b + "<>0)";
      case 7:
        return "@ABS(" + a + ")";
      case 8:
        return "@SQRT(" + a + ")";
      case 9:
        return "@ROUND(" + a + "," + std::to_string(pick(4)) + ")";
      case 10:
        return "@IF(" + a + ">" + b + "," + a + "," + b + ")";
      case 11:
        return "@SUM(" + range() + ")";
      case 12:
        return "@AVG(" + range() + ")";
      case 13:
        return "@MAX(" + range() + ")";
      case 14:
        return "@MIN(" + range() + ")+" + a;
      case 15:
        return "@COUNT(" + range() + ")";
      case 16:
        return "@LN(" + a + ")";
      case 17:
        return "@ISERR(" + a + ")";
      case 18:
        // LibreOffice reads the years 0 to 29 as 2000 to 2029 (its
        // two-digit years); 1-2-3 as 1900 to 1929.
        return "@DATE(" + std::to_string(30 + pick(70)) + "," + std::to_string(1 + pick(12)) + "," +
               std::to_string(1 + pick(28)) + ")";
      case 19:
        // From day 61, 1 March 1900: LibreOffice has no 29 February 1900,
        // and its days before it are one less than 1-2-3's; nor does it end
        // at 1-2-3's last day, 73050.
        return "@DAY(" + std::to_string(61 + pick(36000)) + ")+@MONTH(@MOD(@ABS(" + a +
               "),9000)+61)";
      case 20:
        return "@STD(" + range() + ")";
      case 21:
        return "@CHOOSE(" + std::to_string(pick(3)) + "," + a + "," + b + ",7)";
      default:
        return more(a, b);
    }
  }
  // The financial, lookup and other functions. LibreOffice hands @PV, @FV
  // and @PMT their arguments in 1-2-3's order, which its own functions read
  // otherwise (their values are in the evaluator's own table); its @INT
  // rounds down and its @MOD takes the divisor's sign, so these get numbers
  // of 0 or more; its @NPV passes over blank cells, where 1-2-3 counts a
  // period of 0, so it reads column A, which holds no blank.
  std::string more(const std::string& a, const std::string& b) {
    const std::string column = "A1.A" + std::to_string(2 + pick(kDataRows - 1));
    const std::string rate = "0." + std::to_string(1 + pick(20));
    const std::string n = std::to_string(1 + pick(30));
    switch (pick(15)) {
      case 0:
        return "@NPV(" + rate + "," + column + ")";
      case 1:
        return "@INT(@ABS(" + a + "))";
      case 2:
        return "@MOD(@ABS(" + a + "),@ABS(" + b + "))";
      case 3:
        return "@YEAR(" + std::to_string(61 + pick(70000)) + ")+@TIME(" + std::to_string(pick(24)) +
               "," + std::to_string(pick(60)) + ",0)";
      case 4:
        return "@HOUR(@ABS(" + a + ")/7)+@MINUTE(@ABS(" + b + ")/3)";
      case 5:
        return "@VAR(" + range() + ")";
      case 6:
        return "@SLN(1000," + std::to_string(pick(100)) + "," + n + ")";
      case 7:
        return "@SYD(1000," + std::to_string(pick(100)) + ",30," + n + ")";
      case 8:
        return "@DDB(1000," + std::to_string(pick(100)) + ",30," + n + ")";
      case 9:
        return "@CTERM(" + rate + ",200,100)+@TERM(100," + rate + ",1000)";
      case 10:
        return "@RATE(" + std::to_string(100 + pick(900)) + ",100," + n + ")";
      case 11:
        return "@ISNA(@NA)+@ISNA(" + a + ")";
      case 12:
        return "@COLS(" + range() + ")*@ROWS(" + range() + ")";
      case 13:
        return "@INDEX(" + range() + ",0,0)";
      default:
        return "@EXP(" + a + "/50)+@SIN(" + b + ")-@ATAN(" + a + ")";
    }
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }
  double value() { return std::uniform_int_distribution<int>(-500, 500)(gen_) / 8.0; }

 private:
  std::mt19937 gen_;
};

// A reader's text as a number: LibreOffice shows comparisons as TRUE and
// FALSE and @DATE's values as dates (MM/DD/YYYY, from 1 March 1900 on the
// day numbers of 1-2-3).
bool readnumber(const std::string& text, double* out, double* within) {
  *within = 0;
  if (text == "TRUE" || text == "FALSE") {
    *out = text == "TRUE" ? 1 : 0;
    return true;
  }
  char* end = nullptr;
  if (!text.empty() && text.back() == '%') {  // @RATE's percent
    *out = std::strtod(text.c_str(), &end) / 100;
    *within = 1e-15;
    return *end == '%';
  }
  // A day number as a time: [-]hours:minutes:seconds[.fraction][ AM| PM].
  std::smatch m;
  static const std::regex kTime(R"((-?)(\d+):(\d\d):(\d\d(?:\.\d+)?)(?: (AM|PM))?)");
  if (std::regex_match(text, m, kTime)) {
    double hours = std::stod(m[2]);
    if (m[5] == "AM" && hours == 12) hours = 0;
    if (m[5] == "PM" && hours != 12) hours += 12;
    *out = (hours * 3600 + std::stod(m[3]) * 60 + std::stod(m[4])) / 86400;
    if (m[1] == "-") *out = -*out;
    *within = 1e-9;
    return true;
  }
  int mo = 0, d = 0, y = 0, hh = 0, mm = 0, ss = 0;
  char tail = 0;
  const int n =
      std::sscanf(text.c_str(), "%2d/%2d/%4d %2d:%2d:%2d%c", &mo, &d, &y, &hh, &mm, &ss, &tail);
  if (n == 3 || n == 6) {
    // LibreOffice counts days from 30 December 1899.
    using namespace std::chrono;
    const auto day = sys_days{year{y} / mo / d} - sys_days{year{1899} / 12 / 30};
    *out = static_cast<double>(day.count()) + (hh * 3600 + mm * 60 + ss) / 86400.0;
    *within = 1.0 / 86400;  // the seconds shown are cut
    return true;
  }
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

// The cells of a CSV sheet by column and row.
std::map<std::pair<int, int>, std::string> csv(const std::string& file) {
  std::map<std::pair<int, int>, std::string> cells;
  std::ifstream in(file);
  std::string line;
  for (int row = 0; std::getline(in, line); ++row) {
    std::stringstream fields(line);
    std::string field;
    for (int col = 0; std::getline(fields, field, ','); ++col) {
      if (field.size() >= 2 && field.front() == '"') field = field.substr(1, field.size() - 2);
      cells[{col, row}] = field;
    }
  }
  return cells;
}

class Values : public testing::Test {
 protected:
  void SetUp() override {
    Formulas f(37);
    WKSFILE wk;
    ASSERT_EQ(WKSOPEN(&wk, "", "VALUES.WKS"), &wk);
    for (int c = 0; c < kDataCols; ++c) {
      for (int r = 0; r < kDataRows; ++r) {
        if (c > 0 && f.pick(6) == 0) continue;  // a blank
        ASSERT_EQ(WKSNUM(&wk, WKSF_DEFAULT, static_cast<std::int16_t>(c),
                         static_cast<std::int16_t>(r), f.value()),
                  0);
      }
    }
    for (int c = 0; c < kFormulaCols; ++c) {
      for (int r = 0; r < kFormulaRows; ++r) {
        const std::string text = f.expr(1 + f.pick(3));
        const auto col = static_cast<std::int16_t>(kFirstFormulaCol + c);
        ASSERT_EQ(WKSFORM(&wk, WKSF_DEFAULT, col, static_cast<std::int16_t>(r), text.c_str()), 0)
            << text;
        texts_[{col, r}] = text;
      }
    }
    // Beside them, where LibreOffice does not follow 1-2-3: the year 8, and
    // day 36.
    ASSERT_EQ(WKSFORM(&wk, WKSF_DEFAULT, kLate, 0, "@DATE(8,12,11)"), 0);
    ASSERT_EQ(WKSFORM(&wk, WKSF_DEFAULT, kLate, 1, "@DAY(36)"), 0);
    ASSERT_EQ(WKSFORM(&wk, WKSF_DEFAULT, kLate, 2, "@FV(6,0.13,24)"), 0);
    ASSERT_EQ(WKSCLOSE(&wk), 0);
    WKSFILE in;
    ASSERT_EQ(WKSOPEN(&in, "VALUES.WKS", ""), &in);
    do {
      WKSCELL c;
      if (WKSGETCELL(&in, &c) == 0 && c.kind == WKSK_FORMULA && c.col < kLate) {
        stored_[{c.col, c.row}] = c.number;
      }
    } while (WKSNEXTR(&in) == 0);
    WKSCLOSE(&in);
    ASSERT_EQ(stored_.size(), static_cast<std::size_t>(kFormulaCols * kFormulaRows));
    fs::create_directory("csv");
  }

  // Each formula's stored value against the reader's text: a number within
  // a relative 1e-9 (the reader writes 15 digits at most), ERR and NA as
  // any error text. Returns the cells that differ.
  int compare(const std::string& file, const char* reader, bool report) {
    const auto cells = csv(file);
    int differ = 0;
    for (const auto& [at, value] : stored_) {
      const std::string got = cells.count(at) ? cells.at(at) : "";
      const std::string where = std::string(wkscolnames[at.first]) + std::to_string(at.second + 1);
      bool same = false;
      if (wksvalkind(value) != WKSV_NUMBER) {
        same = !got.empty() && (got[0] == '#' || got.rfind("Err:", 0) == 0);
      } else {
        double v = 0, within = 0;
        same = readnumber(got, &v, &within) &&
               std::fabs(v - value) <= std::max(within, 1e-9 * std::max(1.0, std::fabs(value)));
      }
      if (!same) {
        ++differ;
        if (report) {
          ADD_FAILURE() << reader << ": " << where << " = " << texts_[at] << " stores " << value
                        << ", reads " << got;
        }
      }
    }
    return differ;
  }

  apptest::ScratchDir dir_;
  std::map<std::pair<int, int>, std::string> texts_;
  std::map<std::pair<int, int>, double> stored_;
};

TEST_F(Values, LibreOfficeComputesWhatIsStored) {
  if (!tabsheet_test::have("soffice")) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
  const std::string command = "soffice --infilter=Lotus -env:UserInstallation=file://" +
                              (dir_.path() / "profile").string() + " --headless --convert-to '" +
                              interop::kCsvValues + "' --outdir csv VALUES.WKS >/dev/null 2>&1";
  ASSERT_EQ(run(command).status, 0);
  compare("csv/VALUES.csv", "LibreOffice", true);
  const auto cells = csv("csv/VALUES.csv");
  EXPECT_EQ(cells.at({kLate, 0}), "12/11/2008");  // 1-2-3: 11 December 1908, day 3268
  EXPECT_EQ(cells.at({kLate, 1}), "4");           // 1-2-3: 5 February 1900
  // Calc's FV(rate 6, periods 0.13, payment 24); 1-2-3: 820.988792589014.
  EXPECT_EQ(cells.at({kLate, 2}).substr(0, 8), "-1.15136");
}

TEST_F(Values, GnumericShowsWhatIsStored) {
  if (!tabsheet_test::have("ssconvert")) GTEST_SKIP() << "ssconvert (Gnumeric) is not installed";
  ASSERT_EQ(run(interop::gnumeric("VALUES")).status, 0);
  compare("csv/VALUES.csv", "Gnumeric", true);
}

}  // namespace
