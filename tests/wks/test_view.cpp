// The typed views of the record just read: every cell kind and every sheet
// setting as the writers store it reads back as written, and records too
// short for their kind are refused without a read past their length.
#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>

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
  EXPECT_EQ(c.number, 31939.0);  // computed by WKSFORM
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

// The BOF, window, column-width and named-range records read back with the
// values they were written with, within a copy too (where NNAME records
// come from other writers).
TEST_F(ViewTest, EverySheetSettingReadsBackAsWritten) {
  ASSERT_EQ(WKSOPEN(&wk_, "", path("settings.wks").c_str()), &wk_);
  ASSERT_EQ(WKSWIN1(&wk_, 12, WKSF_PROTECT | WKSF_COMMA | 2, 1, 2, 0, 0), 0);
  ASSERT_EQ(WKSWIN1(&wk_, 0, WKSF_DEFAULT, 0, 0, 7, 9), 0);
  ASSERT_EQ(WPARM11(&wk_, 255, 0), 0);
  ASSERT_EQ(WPARM11(&wk_, 3, 255), 0);
  ASSERT_EQ(WKSNAME(&wk_, "SALES 1987", 1, 2, 3, 8191), 0);
  ASSERT_EQ(WKSNAME(&wk_, "ABCDEFGHIJKLMNO", 255, 0, 0, 0), 0);
  ASSERT_EQ(WKSCLOSE(&wk_), 0);
  rnclear();

  ASSERT_EQ(WKSOPEN(&wk_, path("settings.wks").c_str(), ""), &wk_);
  std::uint16_t release = 0;
  ASSERT_EQ(WKSGETBOF(&wk_, &release), 0);
  EXPECT_EQ(release, WKS_RELEASE1A);

  // colwidth 12 shows 72 / 12 columns; the cursor goes after the titles.
  const WKSWINDOW windows[] = {
      {1, 2, 0xC2, 12, 6, 20, 1, 2, 1, 2, 0, 0, 4, 4, 72, {0, 0}},
      {7, 9, 0xF1, WKS_DEFWIDTH, 8, 20, 0, 0, 0, 0, 0, 0, 4, 4, 72, {0, 0}},
  };
  for (const WKSWINDOW& want : windows) {
    ASSERT_EQ(WKSNEXTR(&wk_), 0);
    WKSWINDOW w;
    ASSERT_EQ(WKSGETWIN(&wk_, &w), 0);
    auto fields = [](const WKSWINDOW& v) {
      return std::tuple(v.curcol, v.currow, v.format, v.colwidth, v.screencols, v.screenrows,
                        v.leftcol, v.toprow, v.titlecols, v.titlerows, v.titlecol, v.titlerow,
                        v.bordercols, v.borderrows, v.winwidth, v.reserved[0], v.reserved[1]);
    };
    EXPECT_EQ(fields(w), fields(want));
    WKSCELL cell;
    EXPECT_EQ(WKSGETCELL(&wk_, &cell), -1);
  }
  const WKSCOLW widths[] = {{255, 0}, {3, 255}};
  for (const WKSCOLW& want : widths) {
    ASSERT_EQ(WKSNEXTR(&wk_), 0);
    WKSCOLW colw;
    ASSERT_EQ(WKSGETCOLW(&wk_, &colw), 0);
    EXPECT_EQ(colw.col, want.col);
    EXPECT_EQ(colw.width, want.width);
    WKSWINDOW w;
    EXPECT_EQ(WKSGETWIN(&wk_, &w), -1);
  }
  const struct {
    std::string_view name;
    std::int16_t corners[4];
  } names[] = {{"SALES 1987", {1, 2, 3, 8191}}, {"ABCDEFGHIJKLMNO", {255, 0, 0, 0}}};
  for (const auto& want : names) {
    ASSERT_EQ(WKSNEXTR(&wk_), 0);
    WKSRANGE r;
    ASSERT_EQ(WKSGETNAME(&wk_, &r), 0);
    EXPECT_EQ(std::string_view(r.name, r.namelen), want.name);
    EXPECT_EQ(r.terminated, 1);
    EXPECT_EQ(r.startcol, want.corners[0]);
    EXPECT_EQ(r.startrow, want.corners[1]);
    EXPECT_EQ(r.endcol, want.corners[2]);
    EXPECT_EQ(r.endrow, want.corners[3]);
    EXPECT_EQ(r.extra, 0u);
  }
  EXPECT_EQ(WKSNEXTR(&wk_), -1);
  EXPECT_EQ(WKSCLOSE(&wk_), 0);
}

// Each view refuses a record of another type or one too short for it, reads
// nothing behind the length, and an NNAME's 16 name bytes without a NUL and
// its further bytes are reported as such.
TEST_F(ViewTest, SettingViewsAreReadWithinTheirLength) {
  WKSFILE wk{};
  std::fill(wk.body, wk.body + WKS_BODYMAX, 'x');
  WKSWINDOW w;
  WKSCOLW colw;
  WKSRANGE r;
  std::uint16_t release = 1;
  const struct {
    std::uint16_t opcode;
    std::uint16_t enough;  // the shortest body the view takes
  } kinds[] = {{WKS_BOF, 2}, {WKS_WINDOW1, 31}, {WKS_COLW1, 3}, {WKS_NAME, 24}, {WKS_NNAME, 24}};
  for (const auto& k : kinds) {
    wk.opcode = k.opcode;
    for (const std::uint16_t length : {std::uint16_t(k.enough - 1), k.enough}) {
      wk.length = length;
      const int want = length == k.enough ? 0 : -1;
      EXPECT_EQ(WKSGETBOF(&wk, &release), k.opcode == WKS_BOF ? want : -1) << k.opcode;
      EXPECT_EQ(release, k.opcode == WKS_BOF && want == 0 ? 0x7878 : 0);
      EXPECT_EQ(WKSGETWIN(&wk, &w), k.opcode == WKS_WINDOW1 ? want : -1) << k.opcode;
      EXPECT_EQ(WKSGETCOLW(&wk, &colw), k.opcode == WKS_COLW1 ? want : -1) << k.opcode;
      const bool name = k.opcode == WKS_NAME || k.opcode == WKS_NNAME;
      EXPECT_EQ(WKSGETNAME(&wk, &r), name ? want : -1) << k.opcode;
    }
  }
  wk.opcode = WKS_NNAME;
  wk.length = 30;
  ASSERT_EQ(WKSGETNAME(&wk, &r), 0);
  EXPECT_EQ(r.namelen, 16u);
  EXPECT_EQ(r.terminated, 0);
  EXPECT_EQ(r.extra, 6u);
  // A refused record leaves the view zeroed.
  wk.opcode = WKS_LABEL;
  EXPECT_EQ(WKSGETNAME(&wk, &r), -1);
  EXPECT_EQ(r.name, nullptr);
  EXPECT_EQ(WKSGETWIN(nullptr, &w), -1);
  EXPECT_EQ(WKSGETWIN(&wk, nullptr), -1);
  EXPECT_EQ(WKSGETCOLW(nullptr, &colw), -1);
  EXPECT_EQ(WKSGETNAME(nullptr, &r), -1);
  EXPECT_EQ(WKSGETBOF(nullptr, &release), -1);
}

}  // namespace
