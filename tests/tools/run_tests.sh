#!/usr/bin/env bash
# tests/tools/run_tests.sh RUN_TESTS: tools/run_tests on a small project of
# its own, whose tests pass, fail and skip both ways (a GoogleTest-like skip
# message, a script's exit code 77): every skipped test is named with its
# reason after ctest's lines, and the status is ctest's.
set -euo pipefail
run_tests=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
add_test(NAME by_code COMMAND sh -c "echo 'skipped: tmux is not installed'; exit 77")
set_tests_properties(by_code PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME by_message COMMAND sh -c "printf 'a.cpp:9: Skipped\nroot & <others> differ\n[  SKIPPED ] T.by_message\n'")
set_tests_properties(by_message PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME passes COMMAND sh -c "echo fine")
PROJECT
cmake -S "$work" -B "$work/build" >/dev/null
out=$("$run_tests" "$work/build")
want=$'Skipped, and why:\n  by_code: tmux is not installed\n  by_message: root & <others> differ'
[[ $out == *"$want" ]] || { echo "the skips are not named with their reasons:"; echo "$out"; exit 1; }
echo 'add_test(NAME fails COMMAND sh -c "exit 1")' >>"$work/CMakeLists.txt"
cmake -S "$work" -B "$work/build" >/dev/null
status=0
"$run_tests" "$work/build" >/dev/null 2>&1 || status=$?
[[ $status -ne 0 ]] || { echo "a failed test gave status 0"; exit 1; }
echo "run_tests names every skip with its reason"
