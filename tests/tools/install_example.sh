#!/usr/bin/env bash
# Installs the built project into a temporary prefix and checks what a C
# programmer gets: only C headers, each of which compiles as C on its own;
# libraries and a program without the PC stand-in's test controls; manual
# pages that render cleanly. Then builds the C example and libcheck against
# the package twice (CMake's find_package, and one pkg-config command line),
# runs them, and lists the example's worksheet with the installed wksdump.
# Exit 77 means a tool is missing.
#
# install_example.sh CMAKE BUILD_DIR SOURCE_DIR CC LIBDIR MANDIR EXPECTED_DUMP [FLAGS...]
# FLAGS go to the C programs' compile and link (the sanitizers of the build).
set -euo pipefail
cmake=$1 build=$2 src=$3 cc=$4 libdir=$5 mandir=$6 expected=$7
shift 7
flags=("$@")

command -v pkg-config >/dev/null || { echo "skipped: pkg-config is not installed"; exit 77; }
command -v nm >/dev/null || { echo "skipped: nm (binutils) is not installed"; exit 77; }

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
