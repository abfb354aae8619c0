// bench/bench_values.cpp: formula values. WKSEVAL per second for the
// conversion's date and total (the total over 4097 cells a function gives)
// and a 40-operator expression; and a worksheet of 4096 numbers with a
// formula beside each written by WKSFORM (which computes every value and
// keeps the handle's cells) against the same written by WKSFORMV, in
// worksheets per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "wks/formula/sheet.h"
#include "wks/wks.h"

namespace {

constexpr int kCodeBuffer = wks::kFormulaBuffer;
constexpr int kRows = 4096;

int numbered(void*, std::int16_t, std::int16_t row, WKSVALUE* v) {
  v->kind = WKSV_NUMBER;
  v->number = row;
  return 0;
}

std::string expression() {
  std::string text = "A1";
  for (int i = 0; i < 40; ++i) {
    text += "+*-/"[i % 4];
    text += static_cast<char>('A' + i % 26);
    text += std::to_string(i + 2);
  }
  return text;
}

void BM_Eval(benchmark::State& state) {
  static const std::array<std::string, 3> kTexts = {"@DATE(87,6,11)", "@SUM(B2.B4098)",
                                                    expression()};
  static const char* const kNames[] = {"date", "sum4097", "expression40"};
  state.SetLabel(kNames[state.range(0)]);
  std::array<std::uint8_t, kCodeBuffer> code{};
  if (WKSENCODE(3, 4, kTexts[static_cast<std::size_t>(state.range(0))].c_str(), code.data(),
                kCodeBuffer) != WKS_OK) {
    state.SkipWithError("the formula does not compile");
    return;
  }
  for (auto _ : state) {
    double v = 0;
    benchmark::DoNotOptimize(WKSEVAL(3, 4, code.data(), kCodeBuffer, numbered, nullptr, &v));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}

// 4096 rows of a number and "+A<row>*2" beside it, then a total of them all.
void BM_Worksheet(benchmark::State& state) {
  const bool computing = state.range(0) == 1;
  state.SetLabel(computing ? "WKSFORM" : "WKSFORMV");
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("bench_values_" + std::to_string(::getpid()) + ".wks"))
                               .string();
  for (auto _ : state) {
    WKSFILE wk;
    if (WKSOPEN(&wk, "", file.c_str()) == nullptr) {
      state.SkipWithError("no worksheet");
      return;
    }
    char text[32];
    for (std::int16_t r = 0; r < kRows; ++r) {
      WKSNUM(&wk, WKSF_DEFAULT, 0, r, r);
      std::snprintf(text, sizeof text, "+A%d*2", r + 1);
      if (computing) {
        WKSFORM(&wk, WKSF_DEFAULT, 1, r, text);
      } else {
        WKSFORMV(&wk, WKSF_DEFAULT, 1, r, text, r * 2.0);
      }
    }
    if (computing) {
      WKSFORM(&wk, WKSF_DEFAULT, 1, kRows, "@SUM(B1.B4096)");
    } else {
      WKSFORMV(&wk, WKSF_DEFAULT, 1, kRows, "@SUM(B1.B4096)", kRows * (kRows - 1.0));
    }
    WKSCLOSE(&wk);
  }
  std::filesystem::remove(file);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Eval)->DenseRange(0, 2);
BENCHMARK(BM_Worksheet)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
