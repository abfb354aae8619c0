// Formula values written by WKSFORM: computed from the cells written before
// (by every writer, raw records and a copied worksheet's included), patched
// in place at the close for cells written later, ERR for a circle; on a
// pipe only formulas that read no cell. WKSCALC and WKSRECALC for a
// worksheet read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "wkstest.h"

namespace {

using wkstest::Bytes;

using Cells = std::map<std::pair<int, int>, double>;

// The little-endian word at at.
unsigned word(const Bytes& file, std::size_t at) {
  return static_cast<unsigned>(file[at]) | static_cast<unsigned>(file[at + 1]) << 8;
}

// The stored values of the formula cells of a worksheet image.
Cells formulas(const Bytes& file) {
  Cells out;
  for (std::size_t at = 0; at + 4 <= file.size();) {
    const unsigned op = word(file, at);
    const unsigned len = word(file, at + 2);
    if (op == WKS_FORMULA) {
      double v = 0;
      std::memcpy(&v, &file[at + 4 + 5], 8);
      out[{static_cast<int>(word(file, at + 5)), static_cast<int>(word(file, at + 7))}] = v;
    }
    at += 4 + len;
  }
  return out;
}

// The image with every formula's value zeroed.
Bytes zeroed(Bytes file) {
  for (std::size_t at = 0; at + 4 <= file.size();) {
    const unsigned op = word(file, at);
    const unsigned len = word(file, at + 2);
    if (op == WKS_FORMULA) std::memset(&file[at + 4 + 5], 0, 8);
    at += 4 + len;
  }
  return file;
}

std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

class Calc : public wkstest::WriterTest {};

TEST_F(Calc, FormulasStoreTheirValues) {
  ASSERT_EQ(WKSNUM(&wk_, 0x20, 0, 0, 2), 0);            // A1 2
  ASSERT_EQ(WKSINT(&wk_, 0x20, 0, 1, 3), 0);            // A2 3
  ASSERT_EQ(WKSLABEL(&wk_, 0x20, 0, 2, "x"), 0);        // A3 a label
  ASSERT_EQ(WKSFORMV(&wk_, 0x20, 0, 3, "1+1", 99), 0);  // A4 the caller's value
  // A5: a NUMBER record handed to WKSWREC.
  wk_.opcode = WKS_NUMBER;
  wk_.length = 13;
  const Bytes a5 = wkstest::hex("FF 00 00 04 00 00 00 00 00 00 00 14 40");  // 5
  std::copy(a5.begin(), a5.end(), wk_.body);
  ASSERT_EQ(WKSWREC(&wk_), 0);
  ASSERT_EQ(WKSFORM(&wk_, 0x20, 1, 0, "@SUM(A1.A5)"), 0);    // B1: 2+3+0+99+5
  ASSERT_EQ(WKSFORM(&wk_, 0x20, 1, 1, "+B1*2"), 0);          // B2 reads B1
  ASSERT_EQ(WKSFORM(&wk_, 0x20, 1, 2, "+C1+1"), 0);          // B3: C1 comes later
  ASSERT_EQ(WKSFORM(&wk_, 0x20, 1, 3, "@COUNT(A1.A9)"), 0);  // B4: blanks may be written later
  ASSERT_EQ(WKSFORM(&wk_, 0x20, 1, 4, "+D1"), 0);            // B5 and D1: a circle
  ASSERT_EQ(WKSFORM(&wk_, 0x20, 3, 0, "+B5"), 0);
  ASSERT_EQ(WKSFORM(&wk_, 0x20, 1, 5, "+A2/0"), 0);  // B6 ERR
  ASSERT_EQ(WKSFORM(&wk_, 0x20, 1, 6, "@NA"), 0);    // B7 NA
  // A chain longer than one pass follows: E1 reads E2 ... E599 reads E600.
  for (std::int16_t r = 0; r < 599; ++r) {
    const std::string text = "+E" + std::to_string(r + 2);
    ASSERT_EQ(WKSFORM(&wk_, 0x20, 4, r, text.c_str()), 0);
  }
  const Bytes image = wkstest::sofar(wk_);
  const Cells before = formulas(image);
  EXPECT_EQ(before.at({1, 0}), 109);
  EXPECT_EQ(before.at({1, 1}), 218);
  EXPECT_EQ(before.at({1, 2}), 0);  // waiting
  EXPECT_EQ(before.at({1, 3}), 0);
  EXPECT_EQ(bits(before.at({1, 5})), WKS_ERRBITS);
  EXPECT_EQ(bits(before.at({1, 6})), WKS_NABITS);
  ASSERT_EQ(WKSNUM(&wk_, 0x20, 2, 0, 41), 0);        // C1
  ASSERT_EQ(WKSNUM(&wk_, 0x20, 4, 599, 7), 0);       // E600
  ASSERT_EQ(WKSLABEL(&wk_, 0x20, 0, 8, "late"), 0);  // A9
  ASSERT_EQ(WKSCLOSE(&wk_), 0);

  const Bytes file = wkstest::readfile(path("out.wks"));
  const Cells after = formulas(file);
  EXPECT_EQ(after.at({0, 3}), 99);
  EXPECT_EQ(after.at({1, 0}), 109);
  EXPECT_EQ(after.at({1, 2}), 42);
  EXPECT_EQ(after.at({1, 3}), 6);
  EXPECT_EQ(bits(after.at({1, 4})), WKS_ERRBITS);
  EXPECT_EQ(bits(after.at({3, 0})), WKS_ERRBITS);
  for (int r = 0; r < 599; ++r) EXPECT_EQ(after.at({4, r}), 7) << "E" << r + 1;
  // Only the values changed in what was written, and the EOF record closes.
  ASSERT_GT(file.size(), image.size());
  EXPECT_EQ(zeroed(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(image.size()))),
            zeroed(image));
  EXPECT_EQ(Bytes(file.end() - 4, file.end()), wkstest::kEof);
}

// A copy's cells count as written: WKSOPEN reads them back at the first
// WKSFORM.
TEST_F(Calc, ACopiedWorksheetsCellsCount) {
  ASSERT_EQ(WKSNUM(&wk_, 0x20, 0, 0, 4), 0);
  ASSERT_EQ(WKSCLOSE(&wk_), 0);
  WKSFILE copy;
  ASSERT_EQ(WKSOPEN(&copy, path("out.wks").c_str(), path("copy.wks").c_str()), &copy);
  ASSERT_EQ(WKSFORM(&copy, 0x20, 1, 0, "+A1^2"), 0);
  ASSERT_EQ(WKSCLOSE(&copy), 0);
  EXPECT_EQ(formulas(wkstest::readfile(path("copy.wks"))).at({1, 0}), 16);
}

// A pipe cannot be read back: a formula that reads no cell still computes,
// any other stores 0.
TEST_F(Calc, OnAPipeOnlyFormulasOfNoCellCompute) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  WKSFILE wk;
  ASSERT_EQ(WKSOPEN(&wk, "", path("pipe").c_str()), &wk);
  ASSERT_EQ(WKSNUM(&wk, 0x20, 0, 0, 4), 0);
  ASSERT_EQ(WKSFORM(&wk, 0x20, 1, 0, "@DATE(87,6,11)+@SQRT(4)"), 0);
  ASSERT_EQ(WKSFORM(&wk, 0x20, 1, 1, "+A1"), 0);
  ASSERT_EQ(WKSCLOSE(&wk), 0);
  Bytes got(4096);
  const long n = ::read(reader, got.data(), got.size());
  ::close(reader);
  ASSERT_GT(n, 0);
  got.resize(static_cast<std::size_t>(n));
  const Cells values = formulas(got);
  EXPECT_EQ(values.at({1, 0}), 31941);
  EXPECT_EQ(values.at({1, 1}), 0);
}

// WKSCALC computes a worksheet read; WKSRECALC writes its copy with the
// values, in place too; a damaged worksheet is refused and nothing written.
TEST_F(Calc, AWorksheetReadIsRecalculated) {
  ASSERT_EQ(WKSNUM(&wk_, 0x20, 0, 0, 3), 0);
  ASSERT_EQ(WKSFORMV(&wk_, 0x20, 1, 0, "+A1+C1", 0), 0);
  ASSERT_EQ(WKSFORMV(&wk_, 0x20, 2, 0, "+A1*10", 0), 0);
  ASSERT_EQ(WKSLABEL(&wk_, 0x20, 0, 1, "note"), 0);
  ASSERT_EQ(WKSCLOSE(&wk_), 0);
  const Bytes stored = wkstest::readfile(path("out.wks"));

  WKSCALC* calc = WKSCALCNEW();
  ASSERT_NE(calc, nullptr);
  WKSFILE in;
  ASSERT_EQ(WKSOPEN(&in, path("out.wks").c_str(), ""), &in);
  do {
    ASSERT_EQ(WKSCALCPUT(calc, &in), 0);
  } while (WKSNEXTR(&in) == 0);
  ASSERT_EQ(WKSCLOSE(&in), 0);
  double v = 0;
  EXPECT_EQ(WKSCALCVAL(calc, 1, 0, &v), 0);
  EXPECT_EQ(v, 33);
  EXPECT_EQ(WKSCALCVAL(calc, 0, 0, &v), -1);  // a number, no formula
  EXPECT_EQ(WKSCALCVAL(calc, 9, 9, &v), -1);
  // A cell put later has the formulas computed again.
  ASSERT_EQ(WKSOPEN(&in, "", path("more.wks").c_str()), &in);
  ASSERT_EQ(WKSNUM(&in, 0x20, 0, 0, 5), 0);
  ASSERT_EQ(WKSCALCPUT(calc, &in), 0);
  ASSERT_EQ(WKSCLOSE(&in), 0);
  EXPECT_EQ(WKSCALCVAL(calc, 1, 0, &v), 0);
  EXPECT_EQ(v, 55);
  WKSCALCFREE(calc);
  WKSCALCFREE(nullptr);

  ASSERT_EQ(WKSRECALC(path("out.wks").c_str(), path("new.wks").c_str()), 0);
  const Bytes recalc = wkstest::readfile(path("new.wks"));
  ASSERT_EQ(recalc.size(), stored.size());
  const Cells values = formulas(recalc);
  EXPECT_EQ(values.at({1, 0}), 33);
  EXPECT_EQ(values.at({2, 0}), 30);
  ASSERT_EQ(WKSRECALC(path("out.wks").c_str(), path("out.wks").c_str()), 0);
  EXPECT_EQ(wkstest::readfile(path("out.wks")), recalc);

  Bytes cut(stored.begin(), stored.end() - 6);
  wkstest::writefile(path("cut.wks"), cut);
  EXPECT_EQ(WKSRECALC(path("cut.wks").c_str(), path("none.wks").c_str()), -1);
  EXPECT_NE(pc::test::take_stderr().find("*** WKSRECALC: "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("none.wks")));
}

}  // namespace
