// bench/bench_formula.cpp: formulas compiled (WKSENCODE) and decoded
// (WKSDECODE) per second, for the conversion's date formula and total, a long
// expression of references and a string concatenation. The counter
// heap_allocs tells how many heap blocks one compilation takes: only string
// constants take any.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "pc/testctl.h"
#include "wks/formula/formula.h"
#include "wks/formula/sheet.h"

namespace {

constexpr int kCodeBuffer = wks::kFormulaBuffer;  // as WKSFORM hands it over
constexpr int kTextBuffer = 8192;                 // decoded text
constexpr int kOperators = 40;

std::string long_expression() {
  static constexpr std::array<const char*, 4> kOps = {"+", "*", "-", "/"};
  std::string text = "A1";
  for (int i = 0; i < kOperators; ++i) {
    text += kOps[static_cast<std::size_t>(i) % kOps.size()];
    text += static_cast<char>('A' + i % 26);
    text += std::to_string(i + 2);
  }
  return text;
}

const std::string& formula(int which) {
  static const std::array<std::string, 4> kFormulas = {
      "@DATE(87,6,11)",
      "@SUM(B2.B4098)",
      long_expression(),
      "\"Total of \"&A1&\" units, \"&B1&\" crates\"",
  };
  return kFormulas[static_cast<std::size_t>(which)];
}

const char* const kNames[] = {"date", "sum", "expression40", "concatenation"};

// Heap blocks one compilation takes: the smallest n for which making the
// n-th allocation fail leaves the compilation unharmed, less one.
int heap_allocations(const std::string& text) {
  std::array<std::uint8_t, kCodeBuffer> code{};
  for (int n = 1;; ++n) {
    pc::test::heap_fail_at(n);
    const int status = WKSENCODE(0, 0, text.c_str(), code.data(), kCodeBuffer);
    pc::test::heap_fail_at(0);
    if (status != WKSE_NOSTRING) return n - 1;
  }
}

void BM_Encode(benchmark::State& state) {
  const std::string& text = formula(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  std::array<std::uint8_t, kCodeBuffer> code{};
  for (auto _ : state) {
    const int status = WKSENCODE(3, 4, text.c_str(), code.data(), kCodeBuffer);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(code.data());
    benchmark::ClobberMemory();
  }
  if (WKSENCODE(3, 4, text.c_str(), code.data(), kCodeBuffer) != WKS_OK) {
    state.SkipWithError("the formula does not compile");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["heap_allocs"] = heap_allocations(text);
  state.counters["code_bytes"] = wks::getu16(code.data());
}

void BM_Decode(benchmark::State& state) {
  const std::string& text = formula(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  std::array<std::uint8_t, kCodeBuffer> code{};
  if (WKSENCODE(3, 4, text.c_str(), code.data(), kCodeBuffer) != WKS_OK) {
    state.SkipWithError("the formula does not compile");
    return;
  }
  std::array<char, kTextBuffer> out{};
  for (auto _ : state) {
    const int status = WKSDECODE(code.data(), out.data(), kTextBuffer);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (WKSDECODE(code.data(), out.data(), kTextBuffer) != WKS_OK) {
    state.SkipWithError("the text does not fit");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Encode)->DenseRange(0, 3);
BENCHMARK(BM_Decode)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
