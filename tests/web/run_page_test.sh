#!/usr/bin/env bash
# tests/web/run_page_test.sh SITE BUILD SOURCE: runs page_test.mjs, or skips
# (status 77) with the reason when a tool it needs is missing.
set -euo pipefail
site=$1 build=$2 source=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
skip() {
  echo "skipped: $*"
  exit 77
}
[[ -f $site/tabsheet.wasm ]] || skip "the page is not built (emscripten not found, or a sanitizer or fuzz build)"
command -v node >/dev/null || skip "node is not installed"
command -v python3 >/dev/null || skip "python3 is not installed"
[[ -x ${TABSHEET_CHROMIUM:-/usr/bin/chromium} ]] || skip "chromium is not installed"
[[ -d $here/node_modules/puppeteer-core ]] || skip "puppeteer-core is missing: run npm ci in tests/web"
[[ -d $here/node_modules/axe-core ]] || skip "axe-core is missing: run npm ci in tests/web"
exec node "$here/page_test.mjs" "$site" "$build" "$source"
