#!/usr/bin/env bash
# bench/shared_bench.sh: the instructions of a worksheet row written through
# libtabsheet.so (bench/shared/sheetwrite.c: a label, two numbers, a
# formula with its value and a date), (Ir(N) - Ir(1)) / (N - 1) by
# callgrind, so that the loader, the open and the close drop out.
#
#   bench/shared_bench.sh [BUILD_DIR] [N]
#
# run from the repository root after building the target sheetwrite into
# BUILD_DIR (default: build); N rows (default 4000).
set -euo pipefail
build=${1:-build}
rows=${2:-4000}
command -v valgrind >/dev/null || { echo "skipped: valgrind is not installed"; exit 0; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
count() {
  valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.$1" \
    "$build/bench/sheetwrite" "$1" "$scratch/OUT$1.WKS" 2>"$scratch/log.$1"
  sed -n 's/^summary: //p' "$scratch/cg.$1"
}
one=$(count 1)
many=$(count "$rows")
echo "instructions per row through libtabsheet.so: $(((many - one) / (rows - 1))) ($rows rows)"
