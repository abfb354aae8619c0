#!/usr/bin/env bash
# Makes the Debian packages with cpack -G DEB from the build folder (the
# library libtabsheet1, its development files libtabsheet-dev, the programs
# tabsheet), checks their control fields and files, runs lintian on each
# (no errors), unpacks them together with dpkg-deb -x into a scratch folder
# and builds and runs the C examples and libcheck against that tree.
# Exit 77 means a tool is missing.
#
# deb_package.sh CMAKE CPACK BUILD_DIR SOURCE_DIR CC LIBDIR MANDIR SHARED NAMES LINTIAN [FLAGS...]
# LINTIAN is ON in the main build, the one whose packages lintian checks.
set -euo pipefail
cmake=$1 cpack=$2 build=$3 src=$4 cc=$5 libdir=$6 mandir=$7 shared=$8 names=$9 lint=${10}
shift 10
flags=("$@")

tools=(dpkg-deb dpkg-shlibdeps pkg-config nm readelf ldd)
[ "$lint" = ON ] && tools+=(lintian)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null ||
    { echo "skipped: $tool (dpkg-dev, binutils, libc-bin, lintian) is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; exit 1; }
want=(libtabsheet-dev tabsheet)
[ "$shared" = ON ] && want=(libtabsheet1 "${want[@]}")
debs=()
for name in "${want[@]}"; do
  deb=$(echo "$tmp"/out/"${name}"_*.deb)
  [ -f "$deb" ] || { echo "cpack made no package $name: $(ls "$tmp/out")"; exit 1; }
  debs+=("$deb")
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "TABSHEET developers <developers@tabsheet.org>" ] ||
    { echo "$name: maintainer $(dpkg-deb -f "$deb" Maintainer)"; exit 1; }
  # Each carries the licence and a changelog where Debian puts them.
  contents=$(dpkg-deb -c "$deb")
  for f in copyright changelog.Debian.gz; do
    grep -q "./usr/share/doc/$name/$f\$" <<<"$contents" || { echo "$name lacks $f"; exit 1; }
  done
done
[ "$(ls "$tmp"/out/*.deb | wc -l)" -eq ${#debs[@]} ] || { echo "cpack made: $(ls "$tmp/out")"; exit 1; }

# The dependencies are computed from the binaries: the C and C++ run-times;
# the development files go with the library of the same version.
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  depends=$(dpkg-deb -f "$deb" Depends)
  case $name in
    libtabsheet-dev) needs=(libc6-dev) ;;
    *) needs=(libc6 libstdc++6) ;;
  esac
  [ "$name" = libtabsheet-dev ] && [ "$shared" = ON ] && needs+=("libtabsheet1 (= ")
  for need in "${needs[@]}"; do
    [[ $depends == *"$need"* ]] || { echo "$name: Depends lacks $need: $depends"; exit 1; }
  done
done
if [ "$shared" = ON ]; then
  lib=$(echo "$tmp"/out/libtabsheet1_*.deb)
  [[ $(dpkg-deb -I "$lib" shlibs) == "libtabsheet 1 libtabsheet1 "* ]] || { echo "no shlibs file"; exit 1; }
  [[ $(dpkg-deb -I "$lib" triggers) == *"activate-noawait ldconfig"* ]] ||
    { echo "no ldconfig trigger"; exit 1; }
fi

# lintian: no errors on any package. The warnings kept, and why, are listed
# in docs/library.md (Debian packages).
if [ "$lint" = ON ]; then
  lintian --tag-display-limit 0 "${debs[@]}" >"$tmp/lintian" 2>&1 || true
  if grep -q '^E: ' "$tmp/lintian"; then
    cat "$tmp/lintian"; exit 1
  fi
fi

tree=$tmp/tree
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$tree"; done
# The binaries are stripped.
binaries=("$tree/usr/bin/tabsheet" "$tree/usr/bin/wksdump")
[ "$shared" = ON ] && binaries+=("$tree/usr/$libdir/libtabsheet.so.1")
for f in "${binaries[@]}"; do
  sections=$(readelf -S "$(readlink -f "$f")")
  [[ $sections != *.debug_info* && $sections != *.symtab* ]] || { echo "$f is not stripped"; exit 1; }
done
# shellcheck source=tests/tools/c_programs.sh
. "$src/tests/tools/c_programs.sh"
check_package "$tree/usr" "$libdir" "$mandir"
build_and_run "$tree/usr" "$libdir" "$tmp/programs"
"$tree/usr/bin/wksdump" "$tmp/programs/CMAKE.WKS" >/dev/null
echo "made ${#debs[@]} packages, lintian found no error, built the C programs against them"
