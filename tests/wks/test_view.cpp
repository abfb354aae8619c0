// WKSGETCELL, the typed view of the record just read: every cell kind as the
// writers store it, and records too short for their kind, which it refuses
// without reading past their length.
#include <string>
#include <string_view>

#include "wkstest.h"

namespace {

using wkstest::Bytes;
using wkstest::hex;
using wkstest::record;

using ViewTest = wkstest::WksTest;

TEST_F(ViewTest, EveryCellKindReadsBackAsWritten) {
  ASSERT_EQ(WKSOPEN(&wk_, "", path("cells.wks").c_str()), &wk_);
  ASSERT_EQ(WKSINT(&wk_, WKSF_DEFAULT, 1, 2, -7), 0);
  ASSERT_EQ(WKSNUM(&wk_, WKSF_PROTECT | WKSF_COMMA | 2, 255, 8191, 12.5), 0);
  ASSERT_EQ(WKSLABEL(&wk_, WKSF_SPECIAL | WKSF_TEXT, 0, 0, "^Mid"), 0);
  ASSERT_EQ(WKSFORM(&wk_, WKSF_SPECIAL | WKSF_DMY, 3, 4, "@DATE(87,6,11)"), 0);
  ASSERT_EQ(WKSWIN1(&wk_, 9, WKSF_DEFAULT, 0, 0, 0, 0), 0);
  ASSERT_EQ(WKSCLOSE(&wk_), 0);

  ASSERT_EQ(WKSOPEN(&wk_, path("cells.wks").c_str(), ""), &wk_);  // BOF
  WKSCELL c;
  EXPECT_EQ(WKSGETCELL(&wk_, &c), -1);
  EXPECT_EQ(c.kind, WKSK_NONE);

  ASSERT_EQ(WKSNEXTR(&wk_), 0);
  ASSERT_EQ(WKSGETCELL(&wk_, &c), 0);
  EXPECT_EQ(c.kind, WKSK_INTEGER);
  EXPECT_EQ(c.col, 1);
  EXPECT_EQ(c.row, 2);
  EXPECT_EQ(c.format, 0xFF);
  EXPECT_EQ(c.integer, -7);

  ASSERT_EQ(WKSNEXTR(&wk_), 0);
  ASSERT_EQ(WKSGETCELL(&wk_, &c), 0);
  EXPECT_EQ(c.kind, WKSK_NUMBER);
  EXPECT_EQ(c.col, 255);
  EXPECT_EQ(c.row, 8191);
  EXPECT_EQ(c.format, 0xC2);
  EXPECT_EQ(c.number, 12.5);

  ASSERT_EQ(WKSNEXTR(&wk_), 0);
  ASSERT_EQ(WKSGETCELL(&wk_, &c), 0);
  EXPECT_EQ(c.kind, WKSK_LABEL);
  EXPECT_EQ(c.format, 0x75);
  EXPECT_EQ(std::string_view(c.text, c.textlen), "^Mid");
  EXPECT_EQ(c.terminated, 1);

  ASSERT_EQ(WKSNEXTR(&wk_), 0);
  ASSERT_EQ(WKSGETCELL(&wk_, &c), 0);
  EXPECT_EQ(c.kind, WKSK_FORMULA);
  EXPECT_EQ(c.format, 0x72);
  EXPECT_EQ(c.number, 0.0);
  EXPECT_EQ(Bytes(c.code, c.code + c.codelen), hex("0B 00 05 57 00 05 06 00 05 0B 00 36 03"));
  char text[64];
  EXPECT_EQ(WKSFTEXT(c.col, c.row, c.code, c.codelen, text, sizeof text), WKS_OK);
  EXPECT_STREQ(text, "@DATE(87,6,11)");

  ASSERT_EQ(WKSNEXTR(&wk_), 0);  // WINDOW1: no cell
  EXPECT_EQ(WKSGETCELL(&wk_, &c), -1);
  EXPECT_EQ(c.kind, WKSK_NONE);
  EXPECT_EQ(WKSNEXTR(&wk_), -1);
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
}

// Records shorter than their kind needs are no cells; a label without its
// NUL runs to the record's end; a formula's code is what the record holds,
// whatever its length word says.
TEST_F(ViewTest, ShortRecordsAreReadWithinTheirLength) {
  const struct {
    Bytes body;
    std::uint16_t opcode;
    int result;
  } cases[] = {
      {hex("FF 00 00 00 00 01"), WKS_INTEGER, -1},
      {hex("FF 00 00 00 00 00 00 00 00 00 00 F8"), WKS_NUMBER, -1},
      {hex("FF 00 00 00"), WKS_LABEL, -1},
      {hex("FF 00 00 00 00 00 00 00 00 00 00 00 00 FF"), WKS_FORMULA, -1},
      {hex("FF 00 00 00 00 27 61 62"), WKS_LABEL, 0},
      {hex("FF 00 00 00 00 00 00 00 00 00 00 00 00 FF FF 05"), WKS_FORMULA, 0},
  };
  for (const auto& c : cases) {
    WKSFILE wk{};
    wk.opcode = c.opcode;
    wk.length = static_cast<std::uint16_t>(c.body.size());
    std::copy(c.body.begin(), c.body.end(), wk.body);
    // What lies behind the record's length must never be read.
    std::fill(wk.body + c.body.size(), wk.body + WKS_BODYMAX, 0xEE);
    WKSCELL cell;
    EXPECT_EQ(WKSGETCELL(&wk, &cell), c.result) << c.opcode;
  }
  WKSFILE wk{};
  wk.opcode = WKS_LABEL;
  wk.length = 8;
  std::fill(wk.body, wk.body + WKS_BODYMAX, 'x');
  WKSCELL cell;
  ASSERT_EQ(WKSGETCELL(&wk, &cell), 0);
  EXPECT_EQ(cell.textlen, 3u);
  EXPECT_EQ(cell.terminated, 0);
  wk.opcode = WKS_FORMULA;
  wk.length = 16;
  ASSERT_EQ(WKSGETCELL(&wk, &cell), 0);
  EXPECT_EQ(cell.code, wk.body + 13);
  EXPECT_EQ(cell.codelen, 3u);
  // The hostile length word "xx" runs past the record: the bounded decoder
  // reads the one code byte there and says so.
  char text[128];
  EXPECT_EQ(WKSDECODEN(cell.code, cell.codelen, text, sizeof text), WKSE_FORMLEN);
  EXPECT_STREQ(text, "len=30840: @SYD ?\?(truncated) EOF\n");  // 78h is @SYD
  EXPECT_EQ(WKSGETCELL(&wk, nullptr), -1);
  EXPECT_EQ(WKSGETCELL(nullptr, &cell), -1);
}

}  // namespace
