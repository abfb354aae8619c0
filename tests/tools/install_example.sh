#!/usr/bin/env bash
# Installs the built project into a temporary prefix, builds the C example
# against the installed package twice (CMake's find_package, and one
# pkg-config command line), runs both builds, and checks the worksheet they
# write with the installed wksdump. Exit 77 means a tool is missing.
#
# install_example.sh CMAKE BUILD_DIR SOURCE_DIR CC LIBDIR MANDIR EXPECTED_DUMP [FLAGS...]
# FLAGS go to the example's compile and link (the sanitizers of the build).
set -euo pipefail
cmake=$1 build=$2 src=$3 cc=$4 libdir=$5 mandir=$6 expected=$7
shift 7
flags=("$@")

command -v pkg-config >/dev/null || { echo "skipped: pkg-config is not installed"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# What the package holds.
for f in bin/tabsheet bin/wksdump \
    include/tabsheet/wks/wks.h include/tabsheet/wks/formula/formula.h \
    include/tabsheet/dbf/dbf.h include/tabsheet/screen/screen.h \
    include/tabsheet/pc/pc.h include/tabsheet/pc/machine.h \
    "$libdir/libtabsheet-wks.a" "$libdir/libtabsheet-formula.a" "$libdir/libtabsheet-pc.a" \
    "$libdir/libtabsheet-dbf.a" "$libdir/libtabsheet-screen.a" \
    "$libdir/cmake/tabsheet/tabsheetConfig.cmake" \
    "$libdir/cmake/tabsheet/tabsheetConfigVersion.cmake" \
    "$libdir/pkgconfig/tabsheet.pc" "$mandir/man1/tabsheet.1" "$mandir/man1/wksdump.1"; do
  [ -e "$prefix/$f" ] || { echo "the installation lacks $f"; exit 1; }
done

# The CMake package names every library.
for lib in wks formula dbf screen pc; do
  grep -q "add_library(tabsheet::$lib STATIC IMPORTED)" \
    "$prefix/$libdir/cmake/tabsheet/tabsheetTargets.cmake" ||
    { echo "the CMake package lacks tabsheet::$lib"; exit 1; }
done

# The manual pages render without a warning.
if command -v man >/dev/null; then
  for page in tabsheet wksdump; do
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/$mandir/man1/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
  done
fi

# CMake: find_package(tabsheet) in a project of the C language only.
"$cmake" -S "$src/examples/c" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${flags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
"$cmake" --build "$tmp/cmake" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
"$tmp/cmake/example" "$tmp/CMAKE.WKS"

# pkg-config: the command line that example.c gives, warnings as errors, so
# that the public headers are clean C99.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror "${flags[@]}" \
  "$src/examples/c/example.c" $(pkg-config --cflags --libs tabsheet) -o "$tmp/pkg-example"
"$tmp/pkg-example" "$tmp/PKG.WKS"

cmp "$tmp/CMAKE.WKS" "$tmp/PKG.WKS"
"$prefix/bin/wksdump" "$tmp/CMAKE.WKS" >"$tmp/dump"
diff -u "$expected" "$tmp/dump"
echo "installed, built the C example both ways, and its worksheet lists as expected"
