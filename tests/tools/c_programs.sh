# tests/tools/c_programs.sh: what the install and the Debian package tests
# check in an installed tree, sourced by both. Needs cmake, cc, src, flags
# and tmp set by the caller.

# no_test_controls FILE WHAT: FILE holds none of the PC stand-in's test
# controls.
no_test_controls() {
  if nm -C "$1" 2>/dev/null | grep -q 'pc::test::'; then
    echo "$2 holds the test controls"; return 1
  fi
}

# check_package PREFIX LIBDIR MANDIR: the files of the package, its C
# headers alone, and no test controls in its libraries.
check_package() {
  local prefix=$1 libdir=$2 mandir=$3 f lib page header
  for f in bin/tabsheet bin/wksdump \
      "$libdir/libtabsheet-wks.a" "$libdir/libtabsheet-formula.a" "$libdir/libtabsheet-pc.a" \
      "$libdir/libtabsheet-dbf.a" "$libdir/libtabsheet-screen.a" "$libdir/libtabsheet-cp.a" \
      "$libdir/cmake/tabsheet/tabsheetConfig.cmake" \
      "$libdir/cmake/tabsheet/tabsheetConfigVersion.cmake" \
      "$libdir/pkgconfig/tabsheet.pc" "$mandir/man1/tabsheet.1" "$mandir/man1/wksdump.1" \
      "$mandir/man3/libtabsheet-wks.3" "$mandir/man3/libtabsheet-dbf.3" \
      "$mandir/man3/libtabsheet-cp.3"; do
    [ -e "$prefix/$f" ] || { echo "the package lacks $f"; return 1; }
  done
  [ ! -e "$prefix/bin/scrshot" ] || { echo "scrshot, a developer tool, is in the package"; return 1; }

  # The include folder holds the five C headers and nothing else.
  local headers
  headers=$(cd "$prefix/include/tabsheet" && find . -type f | sort | tr '\n' ' ')
  [ "$headers" = "./cp/cp.h ./dbf/dbf.h ./screen/screen.h ./wks/formula/formula.h ./wks/wks.h " ] ||
    { echo "the include folder holds: $headers"; return 1; }
  # Each compiles as C on its own, warnings as errors.
  for header in wks/wks.h wks/formula/formula.h dbf/dbf.h screen/screen.h cp/cp.h; do
    echo "#include <$header>" | "$cc" -std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
      -Werror -fsyntax-only -I"$prefix/include/tabsheet" -x c - ||
      { echo "$header does not compile as C"; return 1; }
  done

  # The CMake package names every library.
  for lib in wks formula dbf screen cp pc; do
    grep -q "add_library(tabsheet::$lib STATIC IMPORTED)" \
      "$prefix/$libdir/cmake/tabsheet/tabsheetTargets.cmake" ||
      { echo "the CMake package lacks tabsheet::$lib"; return 1; }
  done
  # The test controls stay out of the libraries.
  no_test_controls "$prefix/$libdir/libtabsheet-pc.a" libtabsheet-pc.a || return 1

  # The manual pages render without a warning.
  if command -v man >/dev/null; then
    for page in man1/tabsheet.1 man1/wksdump.1 man3/libtabsheet-wks.3 man3/libtabsheet-dbf.3 \
        man3/libtabsheet-cp.3; do
      local warnings
      warnings=$(MANWIDTH=80 man --warnings -l "$prefix/$mandir/$page" 2>&1 >/dev/null)
      [ -z "$warnings" ] || { echo "$page: $warnings"; return 1; }
    done
  fi
}

# build_and_run PREFIX LIBDIR OUT: the C example and libcheck, built with
# CMake's find_package and with pkg-config, run in OUT; the example's
# worksheets are OUT/CMAKE.WKS and OUT/PKG.WKS, and must be alike.
build_and_run() {
  local prefix=$1 libdir=$2 out=$3 prog
  mkdir -p "$out"
  for prog in examples/c tests/tools/libcheck; do
    local dir
    dir=$tmp/cmake-$(basename "$prog")
    "$cmake" -S "$src/$prog" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${flags[*]}" \
      -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$tmp/log" 2>&1 || { cat "$tmp/log"; return 1; }
    "$cmake" --build "$dir" >"$tmp/log" 2>&1 || { cat "$tmp/log"; return 1; }
  done
  "$tmp/cmake-c/example" "$out/CMAKE.WKS"
  mkdir -p "$out/cmake" "$out/pkg"
  "$tmp/cmake-libcheck/libcheck" "$out/cmake" "$src/tests/formula/formulas.txt"

  # pkg-config: the command lines the sources give, warnings as errors, so
  # that the public headers are clean C99.
  local pcflags
  pcflags=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs tabsheet)
  # shellcheck disable=SC2086
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror "${flags[@]}" \
    "$src/examples/c/example.c" $pcflags -o "$tmp/pkg-example"
  # shellcheck disable=SC2086
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror "${flags[@]}" \
    "$src/tests/tools/libcheck/libcheck.c" $pcflags -o "$tmp/pkg-libcheck"
  "$tmp/pkg-example" "$out/PKG.WKS"
  "$tmp/pkg-libcheck" "$out/pkg" "$src/tests/formula/formulas.txt"
  cmp "$out/CMAKE.WKS" "$out/PKG.WKS"
}
