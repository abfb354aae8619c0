#!/usr/bin/env bash
# bench/formats_bench.sh: times the conversion of a generated table into a
# workbook and into CSV against their floors and against the peers a user
# would pick instead, and measures tabsheet's peak memory at two sizes.
#
#   bench/formats_bench.sh [BUILD_DIR]
#
# run from the repository root after building the targets tabsheet,
# buflimit and xlsxfloor into BUILD_DIR (default: build). The table is the
# conversion benchmark's (bench/convert/make_table.py: 32 fields of every
# dBASE III type, with memos), of RECORDS records. XLSX is compared with
# xlsxfloor (the same cells written by libxlsxwriter alone: the floor for
# the format), GDAL's ogr2ogr -f XLSX, LibreOffice (soffice --convert-to
# xlsx) and python3-dbfread with python3-openpyxl (write-only mode); CSV
# with the buffered limit (the table read and the same CSV bytes written in
# 64 KiB blocks) and python3-dbfread with Python's csv module. Each command
# runs RUNS times; the median is printed with records per second and the
# ratio to the floor. Peers that are not installed are left out and said.
# Everything is written into a scratch folder that is removed at the end.
#
# Settings by environment: TABSHEET_BENCH_RECORDS (default 50000),
# TABSHEET_BENCH_RUNS (default 5), TABSHEET_BENCH_PEERS=0 (leave the peers
# out).
set -euo pipefail

RECORDS=${TABSHEET_BENCH_RECORDS:-50000}
RUNS=${TABSHEET_BENCH_RUNS:-5}
PEERS=${TABSHEET_BENCH_PEERS:-1}
XLSX_GOAL=1.3
CSV_GOAL=1.2

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd)
tabsheet=$build/app/tabsheet
limit=$build/bench/buflimit
floor=$build/bench/xlsxfloor
for prog in "$tabsheet" "$limit" "$floor"; do
  if [[ ! -x $prog ]]; then
    echo "formats_bench: $prog is missing; build tabsheet, buflimit and xlsxfloor first" >&2
    exit 2
  fi
done
python=/usr/bin/python3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tabsheet-formats.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$python" "$here/convert/make_table.py" "$scratch" "$RECORDS" >/dev/null

# The median wall time of a command over RUNS runs, in seconds; `prepare`
# runs before each.
median() {
  local prepare=$1 command=$2 times=() i start end
  for ((i = 0; i < RUNS; i++)); do
    eval "$prepare"
    start=$(date +%s.%N)
    eval "$command" >/dev/null 2>&1 </dev/null || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p"
}

row() {  # name seconds floor
  printf '  %-34s %8.3f s %10.0f records/s %6.2f x\n' "$1" "$2" "$(echo "$RECORDS / $2" | bc -l)" \
    "$(echo "$2 / $3" | bc -l)"
}

echo "table: $RECORDS records, 32 fields, with memos"
echo
echo "XLSX (goal: within $XLSX_GOAL x the floor)"
t_floor=$(median "rm -f F.XLSX" "'$floor' BENCH.DBF F.XLSX")
t_xlsx=$(median "rm -f BENCH.XLSX" "'$tabsheet' BENCH BENCH.XLSX")
row "libxlsxwriter alone (the floor)" "$t_floor" "$t_floor"
row "tabsheet" "$t_xlsx" "$t_floor"
if [[ $PEERS != 0 ]]; then
  if command -v ogr2ogr >/dev/null; then
    row "GDAL ogr2ogr -f XLSX" "$(median "rm -f O.xlsx" "ogr2ogr -f XLSX O.xlsx BENCH.DBF")" "$t_floor"
  else
    echo "  GDAL: ogr2ogr not installed; left out"
  fi
  if command -v soffice >/dev/null; then
    profile="file://$scratch/lo-profile"
    lo="soffice -env:UserInstallation=$profile --headless --convert-to xlsx --outdir lo BENCH.DBF"
    $lo >/dev/null 2>&1 || true  # the first start builds the profile
    if [[ -s lo/BENCH.xlsx ]]; then
      row "LibreOffice (soffice --convert-to)" "$(median "rm -rf lo" "$lo")" "$t_floor"
    else
      echo "  LibreOffice: soffice wrote no workbook (its dBASE driver is in libreoffice-base-drivers); left out"
    fi
  else
    echo "  LibreOffice: soffice not installed; left out"
  fi
  if "$python" -c "import dbfread, openpyxl" 2>/dev/null; then
    cat >peer_xlsx.py <<'PY'
import sys
import openpyxl
from dbfread import DBF
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet()
table = DBF(sys.argv[1], encoding="cp850")
ws.append(table.field_names)
for rec in table:
    ws.append(list(rec.values()))
wb.save(sys.argv[2])
PY
    row "python3-dbfread + openpyxl" "$(median "rm -f P.xlsx" "$python peer_xlsx.py BENCH.DBF P.xlsx")" "$t_floor"
  else
    echo "  python3-dbfread with python3-openpyxl: not installed; left out"
  fi
fi

echo
echo "CSV (goal: within $CSV_GOAL x the buffered limit)"
"$tabsheet" BENCH BENCH.CSV </dev/null >/dev/null 2>&1
cp BENCH.CSV REFERENCE.CSV
t_limit=$(median "rm -f L.CSV" "'$limit' BENCH.DBF REFERENCE.CSV L.CSV")
t_csv=$(median "rm -f BENCH.CSV" "'$tabsheet' BENCH BENCH.CSV")
row "buffered limit" "$t_limit" "$t_limit"
row "tabsheet" "$t_csv" "$t_limit"
if [[ $PEERS != 0 ]] && "$python" -c "import dbfread" 2>/dev/null; then
  cat >peer_csv.py <<'PY'
import csv, sys
from dbfread import DBF
table = DBF(sys.argv[1], encoding="cp850")
with open(sys.argv[2], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(table.field_names)
    for rec in table:
        w.writerow(rec.values())
PY
  row "python3-dbfread + csv" "$(median "rm -f P.csv" "$python peer_csv.py BENCH.DBF P.csv")" "$t_limit"
fi

echo
echo "peak memory of tabsheet (goal: flat in records)"
for n in $((RECORDS / 10)) "$RECORDS"; do
  mkdir -p "m$n"
  "$python" "$here/convert/make_table.py" "m$n" "$n" >/dev/null
  for fmt in XLSX CSV; do
    /usr/bin/time -o mem.txt -f "%M" "$tabsheet" "m$n/BENCH" "m$n/OUT.$fmt" </dev/null >/dev/null 2>&1
    kib=$(tail -1 mem.txt)
    printf '  %-6s %8d records: %6d KiB\n' "$fmt" "$n" "$kib"
  done
done
