#!/usr/bin/env bash
# Makes the Debian package with cpack -G DEB from the build folder, unpacks
# it with dpkg-deb -x into a scratch folder, checks its control fields and
# files, and builds and runs the C example and libcheck against that tree.
# Exit 77 means a tool is missing.
#
# deb_package.sh CMAKE CPACK BUILD_DIR SOURCE_DIR CC LIBDIR MANDIR [FLAGS...]
set -euo pipefail
cmake=$1 cpack=$2 build=$3 src=$4 cc=$5 libdir=$6 mandir=$7
shift 7
flags=("$@")

for tool in dpkg-deb dpkg-shlibdeps pkg-config nm; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool (dpkg-dev, binutils) is not installed"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; exit 1; }
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single .deb"; exit 1; }
deb=${debs[0]}

# The dependencies are computed from the programs: the C and C++ run-times.
depends=$(dpkg-deb -f "$deb" Depends)
for need in libc6 libstdc++6; do
  [[ $depends == *"$need"* ]] || { echo "Depends lacks $need: $depends"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = tabsheet ] || { echo "the package is not named tabsheet"; exit 1; }

tree=$tmp/tree
dpkg-deb -x "$deb" "$tree"
# shellcheck source=tests/tools/c_programs.sh
. "$src/tests/tools/c_programs.sh"
check_package "$tree/usr" "$libdir" "$mandir"
build_and_run "$tree/usr" "$libdir" "$tmp/programs"
"$tree/usr/bin/wksdump" "$tmp/programs/CMAKE.WKS" >/dev/null
echo "made $(basename "$deb"), unpacked it and built the C programs against it"
