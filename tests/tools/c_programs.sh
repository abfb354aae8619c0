# tests/tools/c_programs.sh: what the install and the Debian package tests
# check in an installed tree, sourced by both. Needs cmake, cc, src, flags,
# shared (ON when the build made the shared library), names (the file of the
# C names the public headers declare) and tmp set by the caller.

# no_test_controls FILE WHAT: FILE holds none of the PC stand-in's test
# controls.
no_test_controls() {
  if nm -C "$1" 2>/dev/null | grep -q 'pc::test::'; then
    echo "$2 holds the test controls"; return 1
  fi
}

# check_package PREFIX LIBDIR MANDIR: the files of the package, its C
# headers alone, its manual pages, its shared library's exports, and no
# test controls in its libraries. The rooms and their headers are the
# build's (public-rooms.txt and public-headers.txt beside the names).
check_package() {
  local prefix=$1 libdir=$2 mandir=$3 f lib page header name
  local facts rooms=() headers_want=()
  facts=$(dirname "$names")
  mapfile -t rooms <"$facts/public-rooms.txt"
  mapfile -t headers_want <"$facts/public-headers.txt"
  local want=(bin/tabsheet bin/wksdump
      "$libdir/cmake/tabsheet/tabsheetConfig.cmake"
      "$libdir/cmake/tabsheet/tabsheetConfigVersion.cmake"
      "$libdir/pkgconfig/tabsheet-static.pc" "$mandir/man1/tabsheet.1.gz"
      "$mandir/man1/wksdump.1.gz" "$mandir/man3/libtabsheet-wks.3.gz"
      "$mandir/man3/libtabsheet-dbf.3.gz")
  if [ "$shared" = ON ]; then
    want+=("$libdir/libtabsheet.so.1" "$libdir/libtabsheet.so" "$libdir/pkgconfig/tabsheet.pc")
  fi
  for lib in "${rooms[@]}"; do want+=("$libdir/libtabsheet-$lib.a"); done
  for f in "${want[@]}"; do
    [ -e "$prefix/$f" ] || { echo "the package lacks $f"; return 1; }
  done
  [ ! -e "$prefix/bin/scrshot" ] || { echo "scrshot, a developer tool, is in the package"; return 1; }

  # The include folder holds the C headers and nothing else.
  local headers
  headers=$(cd "$prefix/include/tabsheet" && find . -type f | sed 's|^\./||' | sort)
  [ "$headers" = "$(printf '%s\n' "${headers_want[@]}" | sort)" ] ||
    { echo "the include folder holds: $headers"; return 1; }
  # Each compiles as C on its own, warnings as errors.
  for header in "${headers_want[@]}"; do
    echo "#include <$header>" | "$cc" -std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
      -Werror -fsyntax-only -I"$prefix/include/tabsheet" -x c - ||
      { echo "$header does not compile as C"; return 1; }
  done

  # The CMake package names every library.
  for lib in "${rooms[@]}"; do
    grep -q "add_library(tabsheet::$lib STATIC IMPORTED)" \
      "$prefix/$libdir/cmake/tabsheet/tabsheetTargets.cmake" ||
      { echo "the CMake package lacks tabsheet::$lib"; return 1; }
  done
  # The test controls stay out of the libraries.
  no_test_controls "$prefix/$libdir/libtabsheet-pc.a" libtabsheet-pc.a || return 1

  if [ "$shared" = ON ]; then
    grep -q "add_library(tabsheet::tabsheet SHARED IMPORTED)" \
      "$prefix/$libdir/cmake/tabsheet/tabsheetTargets.cmake" ||
      { echo "the CMake package lacks tabsheet::tabsheet"; return 1; }
    local so=$prefix/$libdir/libtabsheet.so.1
    no_test_controls "$so" libtabsheet.so.1 || return 1
    [[ $(readelf -d "$so") == *"Library soname: [libtabsheet.so.1]"* ]] ||
      { echo "libtabsheet.so.1 has no SONAME libtabsheet.so.1"; return 1; }
    # It exports the C names of the headers, each of them, and nothing else.
    local exported declared
    exported=$(nm -D --defined-only "$so" | awk '$2 != "A" {sub(/@.*/, "", $3); print $3}' | sort -u)
    declared=$(sort -u "$names")
    [ "$exported" = "$declared" ] || {
      echo "libtabsheet.so.1 exports other names than the headers declare:"
      diff <(echo "$declared") <(echo "$exported"); return 1; }
  fi

  # Every declared name has a section-3 page of its own (no link to
  # another's); every page renders without a warning.
  for name in $(cat "$names"); do
    [ -f "$prefix/$mandir/man3/$name.3.gz" ] && [ ! -L "$prefix/$mandir/man3/$name.3.gz" ] ||
      { echo "no manual page of its own for $name"; return 1; }
  done
  if command -v man >/dev/null; then
    for page in "$prefix/$mandir"/man1/*.gz "$prefix/$mandir"/man3/*.gz; do
      local warnings
      warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
      [ -z "$warnings" ] || { echo "$page: $warnings"; return 1; }
    done
  fi

  # The C examples, as they are in the sources, with the table they read.
  local examples=$prefix/share/doc/libtabsheet-dev/examples
  for f in "$src"/examples/c/*.c "$src/examples/c/CMakeLists.txt" "$src/examples/SALES.DBF"; do
    cmp "$f" "$examples/$(basename "$f")" || { echo "the examples lack $(basename "$f")"; return 1; }
  done
}

# build_c PREFIX LIBDIR DIR PROGRAM STATIC: one of the C projects (a folder
# of the sources) built with CMake's find_package into DIR.
build_c() {
  local prefix=$1 libdir=$2 dir=$3 prog=$4 static=$5
  "$cmake" -S "$src/$prog" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -DTABSHEET_STATIC="$static" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${flags[*]}" \
    -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$tmp/log" 2>&1 || { cat "$tmp/log"; return 1; }
  "$cmake" --build "$dir" >"$tmp/log" 2>&1 || { cat "$tmp/log"; return 1; }
}

# run_programs BIN OUT FILE: the examples and libcheck of BIN (a folder, or
# a prefix of names) run in OUT; the example's worksheet is OUT/FILE.
run_programs() {
  local bin=$1 out=$2 file=$3
  mkdir -p "$out/libcheck"
  "$bin"example "$out/$file" >/dev/null || return 1
  "$bin"listsheet "$out/$file" >"$out/$file.list" || return 1
  diff -u "$src/tests/tools/example.list" "$out/$file.list" || return 1
  "$bin"dbf2csv "$src/examples/SALES.DBF" >"$out/$file.csv" || return 1
  diff -u "$src/tests/tools/sales.csv" "$out/$file.csv" || return 1
  "$bin"libcheck "$out/libcheck" "$src/tests/formula/formulas.txt" >/dev/null || return 1
  "$bin"tour "$out/libcheck" >/dev/null || return 1
  { "$bin"values "$src/tests/fixtures/conversion/VFP.DBF" &&
    "$bin"values "$src/tests/fixtures/conversion/DBASE4.DBF"; } >"$out/$file.values" || return 1
  diff -u "$src/tests/tools/values.txt" "$out/$file.values" || return 1
}

# build_and_run PREFIX LIBDIR OUT: the C examples and libcheck, built with
# CMake's find_package and with pkg-config, against the static archives
# and, when there is one, the shared library; all run in OUT and their
# example worksheets (OUT/*.WKS) must be alike. OUT/CMAKE.WKS is the one
# built with CMake against the archives.
build_and_run() {
  local prefix=$1 libdir=$2 out=$3 prog ways=(static) way pcname
  [ "$shared" = ON ] && ways+=(shared)
  mkdir -p "$out"
  for way in "${ways[@]}"; do
    local static=OFF
    [ "$way" = static ] && static=ON
    for prog in examples/c tests/tools/libcheck; do
      build_c "$prefix" "$libdir" "$tmp/cmake-$way-$(basename "$prog")" "$prog" "$static" || return 1
    done
    # The shared way runs with the installed library found first.
    local env=(TABSHEET_WAY="$way")
    [ "$way" = shared ] && env+=(LD_LIBRARY_PATH="$prefix/$libdir")
    # A shared build finds the installed library, and no archive is in it.
    if [ "$way" = shared ]; then
      [[ $(env "${env[@]}" ldd "$tmp/cmake-shared-c/example") == \
         *"libtabsheet.so.1 => $prefix/$libdir/"* ]] ||
        { echo "the example does not load the installed libtabsheet.so.1"; return 1; }
      env "${env[@]}" "$tmp/cmake-shared-libcheck/interpose" "$out" ||
        { echo "a program's own functions took the library's calls"; return 1; }
    fi
    mkdir -p "$out/cmake-$way"
    for p in example listsheet dbf2csv; do ln -sf "$tmp/cmake-$way-c/$p" "$out/cmake-$way/$p"; done
    ln -sf "$tmp/cmake-$way-libcheck/libcheck" "$out/cmake-$way/libcheck"
    ln -sf "$tmp/cmake-$way-libcheck/tour" "$out/cmake-$way/tour"
    ln -sf "$tmp/cmake-$way-libcheck/values" "$out/cmake-$way/values"
    (export "${env[@]}"; run_programs "$out/cmake-$way/" "$out" "CMAKE-$way.WKS") || return 1

    # pkg-config: the command lines the sources give, warnings as errors, so
    # that the public headers are clean C99.
    pcname=tabsheet
    [ "$way" = static ] && pcname=tabsheet-static
    local pcflags
    pcflags=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs $pcname)
    mkdir -p "$out/pkg-$way"
    for p in examples/c/example examples/c/listsheet examples/c/dbf2csv tests/tools/libcheck/libcheck \
      tests/tools/libcheck/tour tests/tools/libcheck/values; do
      # shellcheck disable=SC2086
      "$cc" -std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror "${flags[@]}" \
        "$src/$p.c" $pcflags -o "$out/pkg-$way/$(basename "$p")" || return 1
    done
    (export "${env[@]}"; run_programs "$out/pkg-$way/" "$out" "PKG-$way.WKS") || return 1
    cmp "$out/CMAKE-static.WKS" "$out/CMAKE-$way.WKS" || return 1
    cmp "$out/CMAKE-static.WKS" "$out/PKG-$way.WKS" || return 1
  done
  cp "$out/CMAKE-static.WKS" "$out/CMAKE.WKS"
}
