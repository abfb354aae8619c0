// bench/bench_ranges.cpp: copying a worksheet that holds n NAME records
// (WKSOPEN with input and output), for 10 000 and 100 000 names. The names
// are permutations of the same nine letters, so they all share one of the
// 128 hash chains of the range-name table: the time must still grow with n,
// not with its square (the fitted complexity is reported as O(N)).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "wks/wks.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNameSize = 16;  // NUL-padded, then the four corners

fs::path folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("bench-ranges-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// BOF, n NAME records, EOF; written once for each n.
fs::path worksheet(std::int64_t n) {
  const fs::path file = folder() / ("names-" + std::to_string(n) + ".wks");
  if (fs::exists(file)) return file;
  std::string bytes = {0, 0, 2, 0, 4, 4};
  std::string name = "ABCDEFGHI";
  for (std::int64_t i = 0; i < n; ++i) {
    put16(bytes, WKS_NAME);
    put16(bytes, kNameSize + 8);
    bytes += name;
    bytes.append(kNameSize - name.size(), '\0');
    for (int corner = 0; corner < 4; ++corner) put16(bytes, static_cast<unsigned>(i % 100));
    std::next_permutation(name.begin(), name.end());
  }
  bytes += std::string{1, 0, 0, 0};
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

void BM_CopyRangeNames(benchmark::State& state) {
  const std::string input = worksheet(state.range(0)).string();
  const std::string output = (folder() / "copy.wks").string();
  WKSFILE wk;
  for (auto _ : state) {
    rnclear();  // the table is never cleared by WKSOPEN
    if (WKSOPEN(&wk, input.c_str(), output.c_str()) == nullptr || WKSCLOSE(&wk) != 0) {
      state.SkipWithError("the copy failed");
      break;
    }
  }
  if (rnfind("ABCDEFGHI") == nullptr) state.SkipWithError("the names were not collected");
  rnclear();
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_CopyRangeNames)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(folder(), ignored);
  return 0;
}
