#!/usr/bin/env bash
# Installs the built project into a temporary prefix and checks what a C
# programmer gets: only C headers, each of which compiles as C on its own;
# libraries and a program without the PC stand-in's test controls; a shared
# library that exports the C API alone; a manual page for every declared
# name, rendering cleanly. Then builds the C examples and libcheck against
# the package with CMake's find_package and with pkg-config, static and
# shared, runs them, and lists the example's worksheet with the installed
# wksdump.
# Exit 77 means a tool is missing.
#
# install_example.sh CMAKE BUILD_DIR SOURCE_DIR CC LIBDIR MANDIR EXPECTED_DUMP SHARED NAMES [FLAGS...]
# SHARED is ON when the build made the shared library; NAMES the file of the
# C names the headers declare. FLAGS go to the C programs' compile and link
# (the sanitizers of the build).
set -euo pipefail
cmake=$1 build=$2 src=$3 cc=$4 libdir=$5 mandir=$6 expected=$7 shared=$8 names=$9
shift 9
flags=("$@")

command -v pkg-config >/dev/null || { echo "skipped: pkg-config is not installed"; exit 77; }
for tool in nm readelf ldd; do
  command -v $tool >/dev/null || { echo "skipped: $tool (binutils, libc-bin) is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
# shellcheck source=tests/tools/c_programs.sh
. "$src/tests/tools/c_programs.sh"

check_package "$prefix" "$libdir" "$mandir"
# The program itself holds no test controls either.
no_test_controls "$build/app/tabsheet" "the tabsheet program"
build_and_run "$prefix" "$libdir" "$tmp/programs"
"$prefix/bin/wksdump" "$tmp/programs/CMAKE.WKS" >"$tmp/dump"
diff -u "$expected" "$tmp/dump"
echo "installed, built the C programs both ways, and they ran as expected"
