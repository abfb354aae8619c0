#!/usr/bin/env bash
# bench/convert_bench.sh: times the conversion of a generated table of 8190
# records and 32 fields against its I/O floor and, where they are installed,
# against other programs that read the same table, all in one run.
#
#   bench/convert_bench.sh BUILD_DIR
#
# run from the repository root after building the targets tabsheet and iofloor
# into BUILD_DIR. Prints records per second, tabsheet's peak memory, the ratio
# of its time to the I/O floor's, and the peers' times and ratios, with the
# goals beside them. Everything is written into a scratch folder that is
# removed at the end (kept when TABSHEET_BENCH_KEEP is set).
#
# Settings by environment: TABSHEET_BENCH_RUNS (timed runs per command,
# default 20), TABSHEET_BENCH_PEERS=0 (leave the peers out).
set -euo pipefail

RECORDS=8190
RATIO_GOAL=1.5
MEMORY_GOAL_KIB=4096
RUNS=${TABSHEET_BENCH_RUNS:-20}
PEER_RUNS=3
PEERS=${TABSHEET_BENCH_PEERS:-1}
XLSX_VERSION=0.18.5

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ $# -ne 1 ]]; then
  echo "usage: bench/convert_bench.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
tabsheet=$build/app/tabsheet
iofloor=$build/bench/iofloor
for prog in "$tabsheet" "$iofloor"; do
  if [[ ! -x $prog ]]; then
    echo "convert_bench: $prog is missing; build the targets tabsheet and iofloor first" >&2
    exit 2
  fi
done
python=$(command -v python3 || echo /usr/bin/python3)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tabsheet-bench.XXXXXX")
if [[ -z ${TABSHEET_BENCH_KEEP:-} ]]; then
  trap 'rm -rf "$scratch"' EXIT
else
  echo "scratch folder kept: $scratch"
fi
cd "$scratch"

# ---- The table and the reference worksheet

"$python" "$here/convert/make_table.py" "$scratch" "$RECORDS"
table=BENCH.DBF
sheet=BENCH.WKS
floorsheet=FLOOR.WKS

# One conversion to check that the program runs and to give the floor the
# worksheet bytes and record boundaries it must reproduce.
set +e
"$tabsheet" "$table" "$sheet" </dev/null >screen.txt 2>errors.txt
status=$?
set -e
if [[ $status -ne 0 || ! -s $sheet ]]; then
  echo "convert_bench: tabsheet ended with status $status and wrote no worksheet:" >&2
  cat errors.txt >&2
  exit 1
fi
cp "$sheet" REFERENCE.WKS
"$iofloor" "$table" REFERENCE.WKS "$floorsheet"
if ! cmp -s REFERENCE.WKS "$floorsheet"; then
  echo "convert_bench: the I/O floor did not write the program's worksheet" >&2
  exit 1
fi
cells=$("$python" - REFERENCE.WKS <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = count = 0
while at + 4 <= len(data):
    _, length = struct.unpack_from("<HH", data, at)
    at += 4 + length
    count += 1
print(count)
EOF
)

# ---- Timing

# name|command|prepare, timed together; peers are added below when present.
declare -a names commands prepares runs
add() {
  names+=("$1")
  commands+=("$2")
  prepares+=("$3")
  runs+=("$4")
}
add tabsheet "'$tabsheet' $table $sheet </dev/null >screen.txt 2>errors.txt" "rm -f $sheet" "$RUNS"
add iofloor "'$iofloor' $table REFERENCE.WKS $floorsheet" "rm -f $floorsheet" "$RUNS"

peer_notes=()
if [[ $PEERS != 0 ]]; then
  if command -v soffice >/dev/null; then
    # Its own profile folder, so that an office running elsewhere is not reused.
    profile="file://$scratch/lo-profile"
    lo="soffice -env:UserInstallation=$profile --headless --convert-to csv --outdir lo $table"
    # The first start builds the profile; that is not part of a conversion.
    $lo >/dev/null 2>&1 || true
    if [[ -s lo/BENCH.csv ]]; then
      add "LibreOffice (DBF to CSV)" "$lo >/dev/null 2>&1" "rm -rf lo" "$PEER_RUNS"
    else
      peer_notes+=("LibreOffice: soffice wrote no CSV (its dBASE driver is in libreoffice-base-drivers); left out")
    fi
  else
    peer_notes+=("LibreOffice: soffice not installed; left out")
  fi
  if command -v ssconvert >/dev/null; then
    if ssconvert "$table" gnumeric.csv >/dev/null 2>&1 && [[ -s gnumeric.csv ]]; then
      add "Gnumeric (DBF to CSV)" "ssconvert $table gnumeric.csv >/dev/null 2>&1" \
        "rm -f gnumeric.csv" "$PEER_RUNS"
    else
      peer_notes+=("Gnumeric: ssconvert could not convert the table; left out")
    fi
  else
    peer_notes+=("Gnumeric: ssconvert not installed; left out")
  fi
  if command -v node >/dev/null && command -v npm >/dev/null; then
    if (mkdir -p npm && cd npm &&
      npm install --no-audit --no-fund --silent "xlsx@$XLSX_VERSION" >/dev/null 2>&1); then
      # SheetJS writes no release 1A worksheet (no bookType "wks"); its
      # nearest Lotus format is WK1, release 2, which is what it writes here.
      cat >npm/sheetjs.js <<'EOF'
const XLSX = require("xlsx");
const wb = XLSX.readFile(process.argv[2]);
XLSX.writeFile(wb, process.argv[3], { bookType: "wk1" });
EOF
      js="node npm/sheetjs.js $table SHEETJS.WK1"
      if $js >/dev/null 2>&1 && [[ -s SHEETJS.WK1 ]]; then
        add "SheetJS xlsx $XLSX_VERSION (DBF to WK1)" "$js" "rm -f SHEETJS.WK1" "$PEER_RUNS"
        peer_notes+=("SheetJS: writes no .WKS (release 1A); it wrote a WK1 (release 2) worksheet")
      else
        peer_notes+=("SheetJS: the conversion failed; left out")
      fi
    else
      peer_notes+=("SheetJS: npm could not install xlsx; left out")
    fi
  else
    peer_notes+=("SheetJS: node or npm not installed; left out")
  fi
fi

# Mean and standard deviation in seconds of each command, into times.txt.
: >times.txt
if command -v hyperfine >/dev/null; then
  timer="hyperfine"
  for i in "${!names[@]}"; do
    hyperfine --style none --warmup 2 --runs "${runs[$i]}" --prepare "${prepares[$i]}" \
      --export-json "run$i.json" "${commands[$i]}" >/dev/null
    "$python" - "run$i.json" >>times.txt <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(r["mean"], r["stddev"] or 0.0)
EOF
  done
else
  timer="a timing loop (hyperfine not installed)"
  for i in "${!names[@]}"; do
    samples=()
    for ((r = 0; r < runs[i] + 2; r++)); do
      sh -c "${prepares[$i]}"
      t0=$(date +%s%N)
      sh -c "${commands[$i]}"
      t1=$(date +%s%N)
      ((r >= 2)) && samples+=($((t1 - t0)))
    done
    "$python" -c '
import statistics, sys
s = [int(x) / 1e9 for x in sys.argv[1:]]
print(statistics.mean(s), statistics.stdev(s) if len(s) > 1 else 0.0)' "${samples[@]}" >>times.txt
  done
fi

# Peak memory: the largest resident set of a few runs.
peak_kib=0
if [[ -x /usr/bin/time ]]; then
  for _ in 1 2 3; do
    rm -f "$sheet"
    /usr/bin/time -f %M -o rss.txt "$tabsheet" "$table" "$sheet" </dev/null >screen.txt 2>errors.txt || true
    kib=$(tail -n 1 rss.txt)
    ((kib > peak_kib)) && peak_kib=$kib
  done
  memory_from="/usr/bin/time, maximum resident set size"
else
  memory_from="not measured (/usr/bin/time missing)"
fi

# ---- Report

"$python" - times.txt "$RECORDS" "$cells" "$RATIO_GOAL" "$MEMORY_GOAL_KIB" "$peak_kib" "$timer" \
  "$memory_from" "$(printf '%s\n' "${names[@]}")" "$(printf '%s\n' "${peer_notes[@]+"${peer_notes[@]}"}")" \
  <<'EOF'
import sys
records, cells, ratio_goal, memory_goal, peak = (
    int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
timer, memory_from = sys.argv[7], sys.argv[8]
names = sys.argv[9].splitlines()
notes = [n for n in sys.argv[10].splitlines() if n]
times = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
ts, floor = times[0][0], times[1][0]

def met(ok):
    return "met" if ok else "MISSED"

print()
print(f"Conversion of {records} records x 32 fields ({cells} worksheet records), timed with {timer}")
print()
print(f"{'program':40} {'mean ms':>10} {'+/- ms':>8} {'records/s':>11} {'/ floor':>9} {'/ tabsheet':>11}")
for name, (mean, sd) in zip(names, times):
    print(f"{name:40} {mean * 1e3:10.1f} {sd * 1e3:8.1f} {records / mean:11.0f} "
          f"{mean / floor:9.2f} {mean / ts:11.2f}")
print()
ratio = ts / floor
print(f"tabsheet records per second: {records / ts:.0f}")
print(f"tabsheet / I/O floor:        {ratio:.2f}   goal at most {ratio_goal}: {met(ratio <= ratio_goal)}")
if peak:
    print(f"tabsheet peak memory:        {peak} KiB ({peak / 1024:.2f} MiB)   "
          f"goal under {memory_goal // 1024} MiB: {met(peak < memory_goal)}   [{memory_from}]")
else:
    print(f"tabsheet peak memory:        {memory_from}")
for n in notes:
    print(f"note: {n}")
EOF
