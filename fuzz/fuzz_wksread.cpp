// fuzz/fuzz_wksread.cpp: arbitrary bytes as a worksheet file: read record by
// record to the end, each cell through the typed view and each formula's
// code through the bounded decoder and WKSFTEXT, then copied into a second
// worksheet and closed. A copy that succeeds must hold the input's records
// up to its EOF record, then EOF. The formulas are computed from the cells
// read (WKSCALC), and a copy with a formula of WKSFORM behind them closes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/pc.h"
#include "pc/testctl.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "wks/wks.h"

namespace {

namespace ts = tabsheet_test;

// One scratch folder per fuzzing process, removed when it ends.
struct Scratch {
  ts::TempDir dir{"fuzz_wksread"};
  std::string in = (dir.path() / "in.wks").string();
  std::string out = (dir.path() / "out.wks").string();
  Scratch() {
    pc::test::reset();  // failure lines go to the capture, not the terminal
  }
};

// The typed view stays inside the record, and the code it gives is decoded
// from a block of exactly its size, so that any read past it is seen.
void view(const WKSFILE& wk) {
  WKSCELL c;
  if (WKSGETCELL(&wk, &c) != 0) return;
  const std::uint8_t* end = wk.body + wk.length;
  if (c.kind == WKSK_LABEL && reinterpret_cast<const std::uint8_t*>(c.text) + c.textlen > end)
    std::abort();
  if (c.kind != WKSK_FORMULA) return;
  if (c.codelen < 2 || c.code + c.codelen > end) std::abort();
  std::vector<std::uint8_t> code(c.code, c.code + c.codelen);
  static char text[32767];
  const std::int16_t d = WKSDECODEN(code.data(), code.size(), text, sizeof text);
  const std::int16_t t = WKSFTEXT(c.col, c.row, code.data(), code.size(), text, sizeof text);
  if ((d != WKS_OK && d != WKSE_FORMLEN) || (t != WKS_OK && t != WKSE_FORMLEN && t != WKSE_NOTEXT))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ts::writefile(scratch.in, input);

  WKSFILE wk;
  if (WKSOPEN(&wk, scratch.in.c_str(), "") == &wk) {
    // Every formula computed from the cells read: a number, ERR or NA.
    WKSCALC* calc = WKSCALCNEW();
    std::vector<std::pair<std::int16_t, std::int16_t>> formulas;
    do {
      view(wk);
      WKSCALCPUT(calc, &wk);
      WKSCELL c;
      if (WKSGETCELL(&wk, &c) == 0 && c.kind == WKSK_FORMULA) formulas.emplace_back(c.col, c.row);
    } while (WKSNEXTR(&wk) == 0);
    if (WKSCLOSE(&wk) != 0) std::abort();
    for (const auto& [col, row] : formulas) {
      double v = 0;
      if (WKSCALCVAL(calc, col, row, &v) == 0 && !std::isfinite(v) && wksvalkind(v) == WKSV_NUMBER)
        std::abort();
    }
    WKSCALCFREE(calc);
  }

  if (WKSOPEN(&wk, scratch.in.c_str(), scratch.out.c_str()) == &wk) {
    if (WKSCLOSE(&wk) != 0) std::abort();
    // The input's records up to its EOF record, then EOF.
    const std::string out = ts::readfile(scratch.out);
    const std::size_t eof = ts::kEofRecord.size();
    const std::size_t copied = out.size() - eof;
    if (out.size() < 2 * eof || copied + 2 > size || !out.ends_with(ts::kEofRecord) ||
        input.substr(0, copied) != std::string_view(out).substr(0, copied) ||
        data[copied] != 0x01 || data[copied + 1] != 0x00) {
      std::abort();
    }
  }

  // A formula written behind the copied records reads them back and gets
  // its value at the close.
  if (WKSOPEN(&wk, scratch.in.c_str(), scratch.out.c_str()) == &wk) {
    WKSFORM(&wk, WKSF_DEFAULT, 9, 9, "@SUM(A1.H8)+@COUNT(A1.Z99)+A1*B2");
    if (WKSCLOSE(&wk) != 0) std::abort();
  }

  rnclear();
  pc::test::take_stderr();
  return 0;
}
