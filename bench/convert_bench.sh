#!/usr/bin/env bash
# bench/convert_bench.sh: times the conversion of a generated table of 8188
# records and 32 fields (the most whose totals still have rows) against its
# durable and its buffered limit and, where they are installed, against other programs that read the same table, all
# in one run; then 1000 small tables in one folder, one after the other and
# side by side; then the other kinds of table (UTF-8 text with a .CPG, a
# FoxPro table with five memos a record) against their own durable limits.
#
#   bench/convert_bench.sh [BUILD_DIR]
#
# run from the repository root after building the targets tabsheet, buflimit
# and durlimit into BUILD_DIR (default: build). Prints records per second,
# tabsheet's peak memory, the ratio of its time to the durable limit's (a
# program that reads the table and its memo file and writes the same
# worksheet bytes to a temporary, fsyncs it, renames it and fsyncs the
# folder, as tabsheet writes every worksheet) and to the buffered limit's
# (the same without the temporary and the fsyncs), tabsheet's instructions
# per record, the number of write calls each makes to the worksheet, the
# peers' times and ratios, and the small tables' times, with the goals
# beside them. Everything is written into a scratch folder that is removed
# at the end (kept when TABSHEET_BENCH_KEEP is set).
#
# Instructions per record are (Ir(N) - Ir(1)) / (N - 1) for the table of N
# records and one of 1: counted by the processor's counters (perf stat)
# where the machine has them, else by callgrind (valgrind), else left out.
#
# Settings by environment: TABSHEET_BENCH_RUNS (timed runs per command,
# default 30, in 3 rounds), TABSHEET_BENCH_PEERS=0 (leave the peers out),
# TABSHEET_BENCH_SMALL (small tables, default 1000; 0 leaves them out),
# TABSHEET_BENCH_KINDS=0 (leave the other kinds of table out),
# TABSHEET_BENCH_TIMER=loop (time with the shell loop even where hyperfine is).
set -euo pipefail

RECORDS=8188
RATIO_GOAL=1.3  # of the durable limit
RATIO_AIM=1.1
INSTRUCTIONS_GOAL=4500  # per record
SMALL=${TABSHEET_BENCH_SMALL:-1000}
SMALL_RECORDS=20
SMALL_GOAL=1.5  # of the durable limit run the same way, in both ways
KINDS=${TABSHEET_BENCH_KINDS:-1}
# The other kinds of table: name, generator's kind, table, goal of the ratio.
KIND_ROWS=("UTF-8 text with a .CPG (24 C, 8 N fields)|utf8|UTF8.DBF|1.2"
  "FoxPro, an .FPT of 5 memos a record|foxpro|FOX.DBF|1.1")
WRITES_GOAL=200
MEMORY_GOAL_KIB=4096
RUNS=${TABSHEET_BENCH_RUNS:-30}
ROUNDS=3
PEER_RUNS=3
PEERS=${TABSHEET_BENCH_PEERS:-1}
XLSX_VERSION=0.18.5

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ $# -gt 1 ]]; then
  echo "usage: bench/convert_bench.sh [BUILD_DIR]" >&2
  exit 2
fi
build=$(cd "${1:-build}" && pwd)
tabsheet=$build/app/tabsheet
limit=$build/bench/buflimit
durable=$build/bench/durlimit
for prog in "$tabsheet" "$limit" "$durable"; do
  if [[ ! -x $prog ]]; then
    echo "convert_bench: $prog is missing; build the targets tabsheet, buflimit and durlimit first" >&2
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
limitsheet=LIMIT.WKS
durablesheet=DURABLE.WKS

# One conversion to check that the program runs and to give the limit the
# worksheet bytes it must reproduce.
set +e
"$tabsheet" "$table" "$sheet" </dev/null >screen.txt 2>errors.txt
status=$?
set -e
# Status 2 is a whole worksheet with a count on the screen: the field of 254
# characters holds texts longer than a label's 239.
if [[ ($status -ne 0 && $status -ne 2) || ! -s $sheet ]]; then
  echo "convert_bench: tabsheet ended with status $status and wrote no worksheet:" >&2
  cat errors.txt >&2
  exit 1
fi
cp "$sheet" REFERENCE.WKS
"$limit" "$table" REFERENCE.WKS "$limitsheet"
if ! cmp -s REFERENCE.WKS "$limitsheet"; then
  echo "convert_bench: the buffered limit did not write the program's worksheet" >&2
  exit 1
fi
"$durable" "$table" REFERENCE.WKS "$durablesheet"
if ! cmp -s REFERENCE.WKS "$durablesheet"; then
  echo "convert_bench: the durable limit did not write the program's worksheet" >&2
  exit 1
fi
# The worksheet's records, and the table's records marked as deleted (which
# the program copies like any other).
read -r cells deleted < <("$python" - REFERENCE.WKS "$table" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = count = 0
while at + 4 <= len(data):
    _, length = struct.unpack_from("<HH", data, at)
    at += 4 + length
    count += 1
table = open(sys.argv[2], "rb").read()
nrecs, hdrlen, reclen = struct.unpack_from("<IHH", table, 4)
print(count, sum(table[hdrlen + i * reclen] == ord("*") for i in range(nrecs)))
EOF
)

# The system calls each program makes on the two files, counted with strace:
# writes to the worksheet (tabsheet writes a temporary beside it, ".NAME.*",
# renamed at the end), and the table's seeks and reads, following the
# descriptors from the open through any copies to other numbers.
syscalls=()
write_calls=0
count_calls() {  # name worksheet command...: runs the command under strace
  local name=$1 out=$2 line
  shift 2
  rm -f "$out"
  strace -o trace.txt -e trace=openat,fcntl,dup,dup2,dup3,lseek,read,write,pread64,pwrite64 "$@" \
    </dev/null >screen.txt 2>errors.txt || true
  line=$("$python" - trace.txt "$table" "$out" <<'EOF'
import os, re, sys
fds = {}
counts = {"write": 0, "lseek": 0, "read": 0}
sheet = os.path.basename(sys.argv[3])
def kind(path):
    base = os.path.basename(path or "")
    if base == sheet or base.startswith("." + sheet + "."):
        return "sheet"
    return "table" if base == os.path.basename(sys.argv[2]) else None
for line in open(sys.argv[1]):
    m = re.match(r'openat\((?:AT_FDCWD|\d+), "([^"]*)", [^)]*\)\s+=\s+(\d+)', line)
    if m:
        fds[int(m.group(2))] = kind(m.group(1))
        continue
    # A descriptor copied to another number names the same file.
    m = re.match(r"(?:fcntl\((\d+), F_DUPFD\w*, \d+|dup[23]?\((\d+)[^)]*)\)\s+=\s+(\d+)", line)
    if m:
        fds[int(m.group(3))] = fds.get(int(m.group(1) or m.group(2)))
        continue
    m = re.match(r"(p?write|lseek|p?read)(?:64)?\((\d+),", line)
    if m:
        call = m.group(1).lstrip("p")
        what = fds.get(int(m.group(2)))
        if (call == "write" and what == "sheet") or (call != "write" and what == "table"):
            counts[call] += 1
print(f"{counts['write']} {counts['write']} worksheet writes, {counts['lseek']} table seeks, "
      f"{counts['read']} table reads")
EOF
)
  syscalls+=("$name: ${line#* }")
  if [[ $name == tabsheet ]]; then write_calls=${line%% *}; fi
}
if command -v strace >/dev/null; then
  count_calls tabsheet "$sheet" "$tabsheet" "$table" "$sheet"
  count_calls "buffered limit" "$limitsheet" "$limit" "$table" REFERENCE.WKS "$limitsheet"
fi

# ---- Timing

# What is timed: a name, the command, what prepares each run, how many runs.
# The program and its limit come first; the peers follow where present.
declare -a names commands prepares runs
add() {
  names+=("$1")
  commands+=("$2")
  prepares+=("$3")
  runs+=("$4")
}
add tabsheet "'$tabsheet' $table $sheet </dev/null >screen.txt 2>errors.txt || test \$? -eq 2" \
  "rm -f $sheet" "$RUNS"
add "buffered limit" "'$limit' $table REFERENCE.WKS $limitsheet" "rm -f $limitsheet" "$RUNS"
add "durable limit" "'$durable' $table REFERENCE.WKS $durablesheet" "rm -f $durablesheet" "$RUNS"

peer_notes=()
if [[ $PEERS != 0 ]]; then
  peer_notes+=("the peers leave out the $deleted records marked as deleted; records/s counts all $RECORDS for every program")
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

# Each timing appends "index mean stddev min" (seconds) to times.txt. The
# program and its limits are timed side by side in rounds, so that a load
# that comes and goes on the machine weighs on all alike; a peer is timed once.
: >times.txt
summarise() {
  "$python" - "$@" >>times.txt <<'EOF'
import json, sys
for index, result in zip(sys.argv[2:], json.load(open(sys.argv[1]))["results"]):
    print(index, result["mean"], result["stddev"] or 0.0, result["min"])
EOF
}
loop_time() {  # index runs: the fallback without hyperfine
  local i=$1 samples=() r t0 t1
  for ((r = 0; r < $2 + 2; r++)); do
    sh -c "${prepares[$i]}"
    t0=$(date +%s%N)
    sh -c "${commands[$i]}"
    t1=$(date +%s%N)
    if ((r >= 2)); then samples+=($((t1 - t0))); fi
  done
  "$python" - "$i" "${samples[@]}" >>times.txt <<'EOF'
import statistics, sys
s = [int(x) / 1e9 for x in sys.argv[2:]]
print(sys.argv[1], statistics.mean(s), statistics.stdev(s) if len(s) > 1 else 0.0, min(s))
EOF
}
if command -v hyperfine >/dev/null && [[ ${TABSHEET_BENCH_TIMER:-} != loop ]]; then
  timer="hyperfine"
else
  timer="a shell timing loop (date +%s%N around each run)"
fi
per_round=$(((RUNS + ROUNDS - 1) / ROUNDS))
for ((round = 1; round <= ROUNDS; round++)); do
  echo "timing tabsheet and its limits, round $round of $ROUNDS" >&2
  if [[ $timer == hyperfine ]]; then
    hyperfine --style none --warmup 2 --runs "$per_round" \
      --prepare "${prepares[0]}" --prepare "${prepares[1]}" --prepare "${prepares[2]}" \
      --export-json round$round.json "${commands[0]}" "${commands[1]}" "${commands[2]}" \
      >/dev/null 2>hyperfine.log || { cat hyperfine.log >&2; exit 1; }
    summarise round$round.json 0 1 2
  else
    loop_time 0 "$per_round"
    loop_time 1 "$per_round"
    loop_time 2 "$per_round"
  fi
done
for ((i = 3; i < ${#names[@]}; i++)); do
  echo "timing ${names[$i]}" >&2
  if [[ $timer == hyperfine ]]; then
    hyperfine --style none --warmup 1 --runs "${runs[$i]}" --prepare "${prepares[$i]}" \
      --export-json peer$i.json "${commands[$i]}" >/dev/null 2>hyperfine.log ||
      { cat hyperfine.log >&2; exit 1; }
    summarise peer$i.json "$i"
  else
    loop_time "$i" "${runs[$i]}"
  fi
done

# Peak memory: the largest resident set of a few runs.
peak_kib=0
if [[ -x /usr/bin/time ]]; then
  for _ in 1 2 3; do
    rm -f "$sheet"
    /usr/bin/time -f %M -o rss.txt "$tabsheet" "$table" "$sheet" </dev/null >screen.txt 2>errors.txt || true
    kib=$(tail -n 1 rss.txt)
    if ((kib > peak_kib)); then peak_kib=$kib; fi
  done
  memory_from="/usr/bin/time, maximum resident set size"
else
  memory_from="not measured (/usr/bin/time missing)"
fi

# ---- Instructions per record: the conversion of N records less that of one,
# over N - 1, so that the start and the end drop out.

mkdir one
"$python" "$here/convert/make_table.py" one 1
count_with=""
if command -v perf >/dev/null &&
  perf stat -x, -e instructions:u true 2>&1 >/dev/null | grep -q '^[0-9]'; then
  count_with=perf
elif command -v valgrind >/dev/null; then
  count_with=callgrind
fi
instructions() {  # folder [table]: the instructions of converting its table (BENCH.DBF)
  local table=${2:-BENCH.DBF}
  (
    cd "$1"
    rm -f COUNTED.WKS
    if [[ $count_with == perf ]]; then
      perf stat -x, -e instructions:u -o counted.txt "$tabsheet" "$table" COUNTED.WKS \
        </dev/null >/dev/null 2>&1 || true
      grep instructions counted.txt | cut -d, -f1
    else
      valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file=counted.txt \
        "$tabsheet" "$table" COUNTED.WKS </dev/null >/dev/null 2>&1 || true
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p' counted.txt
    fi
  )
}
per_record=0
if [[ -n $count_with ]]; then
  echo "counting instructions with $count_with" >&2
  ir_many=$(instructions .)
  ir_one=$(instructions one)
  if [[ -n $ir_many && -n $ir_one ]]; then per_record=$(((ir_many - ir_one) / (RECORDS - 1))); fi
fi
case $count_with in
  perf) counted_by="the processor's counters (perf stat, instructions:u)" ;;
  callgrind) counted_by="callgrind (valgrind), the machine having no instruction counters" ;;
  *) counted_by="not counted (neither perf with counters nor valgrind)" ;;
esac

# ---- Many small tables in one folder: one conversion after the other, and
# as many side by side as the machine has cores, against the durable limit
# run the same way. Every worksheet must be there, complete, the bytes of
# the reference, and no temporary may be left beside them: a run's clean-up
# must never take a neighbour's file.

small_rows=()
if ((SMALL > 0)); then
  echo "timing $SMALL small tables" >&2
  mkdir small-source small
  "$python" "$here/convert/make_table.py" small-source "$SMALL_RECORDS"
  # Status 2 as above; each worksheet is compared with this one after a pass.
  "$tabsheet" small-source/BENCH.DBF small-source/REFERENCE.WKS </dev/null >/dev/null 2>&1 || true
  stems=()
  for ((i = 0; i < SMALL; i++)); do
    stem=$(printf 'T%04d' "$i")
    stems+=("$stem")
    cp small-source/BENCH.DBF "small/$stem.DBF"
    cp small-source/BENCH.DBT "small/$stem.DBT"
  done
  jobs=$(nproc)
  small_pass() {  # how (loop or xargs) program: prints the pass's nanoseconds
    local how=$1 prog=$2 t0 t1
    rm -f small/*.WKS
    t0=$(date +%s%N)
    if [[ $how == loop ]]; then
      for stem in "${stems[@]}"; do
        if [[ $prog == tabsheet ]]; then
          "$tabsheet" "small/$stem.DBF" "small/$stem.WKS" </dev/null >/dev/null 2>&1 || true
        else
          "$durable" "small/$stem.DBF" small-source/REFERENCE.WKS "small/$stem.WKS"
        fi
      done
    elif [[ $prog == tabsheet ]]; then
      printf '%s\n' "${stems[@]}" |
        xargs -P "$jobs" -I{} "$tabsheet" small/{}.DBF small/{}.WKS >/dev/null 2>&1 || true
    else
      printf '%s\n' "${stems[@]}" |
        xargs -P "$jobs" -I{} "$durable" small/{}.DBF small-source/REFERENCE.WKS small/{}.WKS
    fi
    t1=$(date +%s%N)
    local stem bad=0
    for stem in "${stems[@]}"; do
      cmp -s small-source/REFERENCE.WKS "small/$stem.WKS" || bad=$((bad + 1))
    done
    local extra
    extra=$(find small -type f ! -name '*.DBF' ! -name '*.DBT' ! -name '*.WKS' | wc -l)
    if ((bad > 0 || extra > 0)); then
      echo "convert_bench: $how $prog: $bad worksheets missing or not complete, $extra other files left" >&2
      exit 1
    fi
    echo $((t1 - t0))
  }
  for how in loop xargs; do
    for prog in tabsheet durable; do
      samples=()
      for _ in 1 2 3; do samples+=("$(small_pass "$how" "$prog")"); done
      small_rows+=("$how $prog ${samples[*]}")
    done
  done
fi

# ---- Other kinds of table, of as many records: each converted once for
# the reference bytes (which its durable limit must reproduce), then timed
# in rounds beside that limit; the UTF-8 table's instructions per record too.

kind_rows=()
if [[ $KINDS != 0 ]]; then
  for row in "${KIND_ROWS[@]}"; do
    IFS='|' read -r kname kind ktable kgoal <<<"$row"
    echo "timing the table: $kname" >&2
    rm -rf "kind-$kind" "kind-$kind-one"
    "$python" "$here/convert/make_kinds.py" "kind-$kind" "$kind" "$RECORDS"
    "$python" "$here/convert/make_kinds.py" "kind-$kind-one" "$kind" 1
    (
      cd "kind-$kind"
      ksheet=${ktable%.DBF}.WKS
      status=0
      "$tabsheet" "$ktable" "$ksheet" </dev/null >screen.txt 2>errors.txt || status=$?
      if [[ ($status -ne 0 && $status -ne 2) || ! -s $ksheet ]]; then
        cat errors.txt >&2
        exit 1
      fi
      mv "$ksheet" REFERENCE.WKS
      "$durable" "$ktable" REFERENCE.WKS DURABLE.WKS
      cmp -s REFERENCE.WKS DURABLE.WKS ||
        { echo "convert_bench: the durable limit did not write the $kind worksheet" >&2; exit 1; }
      for ((round = 1; round <= ROUNDS; round++)); do
        if [[ $timer == hyperfine ]]; then
          hyperfine --style none --warmup 2 --runs "$per_round" \
            --prepare "rm -f $ksheet" --prepare "rm -f DURABLE.WKS" --export-json round.json \
            "'$tabsheet' $ktable $ksheet </dev/null >screen.txt 2>errors.txt || test \$? -eq 2" \
            "'$durable' $ktable REFERENCE.WKS DURABLE.WKS" >/dev/null 2>hyperfine.log ||
            { cat hyperfine.log >&2; exit 1; }
          "$python" -c 'import json, sys
r = json.load(open("round.json"))["results"]
print(r[0]["mean"], r[1]["mean"])' >>kind-times.txt
        else
          samples=()
          for prog in tabsheet durable; do
            t=0
            for ((r = 0; r < per_round; r++)); do
              rm -f "$ksheet" DURABLE.WKS
              t0=$(date +%s%N)
              if [[ $prog == tabsheet ]]; then
                "$tabsheet" "$ktable" "$ksheet" </dev/null >screen.txt 2>errors.txt || true
              else
                "$durable" "$ktable" REFERENCE.WKS DURABLE.WKS
              fi
              t=$((t + $(date +%s%N) - t0))
            done
            samples+=("$(echo "$t / $per_round / 1000000000" | bc -l)")
          done
          echo "${samples[*]}" >>kind-times.txt
        fi
      done
      cmp -s REFERENCE.WKS "$ksheet" ||
        { echo "convert_bench: the $kind worksheet changed between runs" >&2; exit 1; }
    )
    kir=0
    if [[ $kind == utf8 && -n $count_with ]]; then
      many=$(instructions "kind-$kind" "$ktable")
      one=$(instructions "kind-$kind-one" "$ktable")
      if [[ -n $many && -n $one ]]; then kir=$(((many - one) / (RECORDS - 1))); fi
    fi
    kind_rows+=("$kname|$kgoal|$kir|$(tr '\n' ' ' <"kind-$kind/kind-times.txt")")
  done
fi

# ---- Report

"$python" - times.txt "$RECORDS" "$cells" "$RATIO_GOAL" "$MEMORY_GOAL_KIB" "$peak_kib" "$timer" \
  "$memory_from" "$(printf '%s\n' "${names[@]}")" "$(printf '%s\n' "${peer_notes[@]+"${peer_notes[@]}"}")" \
  "$(printf '%s\n' "${syscalls[@]+"${syscalls[@]}"}")" "$RATIO_AIM" "$write_calls" "$WRITES_GOAL" \
  "$per_record" "$INSTRUCTIONS_GOAL" "$counted_by" "$(printf '%s\n' "${small_rows[@]+"${small_rows[@]}"}")" \
  "$SMALL" "$SMALL_RECORDS" "$(nproc)" "$SMALL_GOAL" \
  "$(printf '%s\n' "${kind_rows[@]+"${kind_rows[@]}"}")" <<'EOF'
import statistics
import sys
records, cells, ratio_goal, memory_goal, peak = (
    int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
timer, memory_from = sys.argv[7], sys.argv[8]
names = sys.argv[9].splitlines()
notes = [n for n in sys.argv[10].splitlines() if n]
syscalls = [n for n in sys.argv[11].splitlines() if n]
ratio_aim, write_calls, writes_goal = float(sys.argv[12]), int(sys.argv[13]), int(sys.argv[14])
per_record, instructions_goal, counted_by = int(sys.argv[15]), int(sys.argv[16]), sys.argv[17]
small_rows = [r.split() for r in sys.argv[18].splitlines() if r]
small, small_records, cores = int(sys.argv[19]), int(sys.argv[20]), int(sys.argv[21])
small_goal = float(sys.argv[22])
kind_rows = [r.split("|") for r in sys.argv[23].splitlines() if r]
rows = {}
for line in open(sys.argv[1]):
    index, mean, sd, low = line.split()
    rows.setdefault(int(index), []).append((float(mean), float(sd), float(low)))
# Per program: the mean of its rounds' means, the largest spread, the least run.
times = [(sum(r[0] for r in rows[i]) / len(rows[i]), max(r[1] for r in rows[i]),
          min(r[2] for r in rows[i])) for i in sorted(rows)]
ts, buffered, durable = times[0][0], times[1][0], times[2][0]

# A ratio is taken round by round, the program against the limit timed
# beside it, and the median of the rounds is the figure.
def ratio_to(limit):
    ratios = sorted(t[0] / f[0] for t, f in zip(rows[0], rows[limit]))
    return ratios[len(ratios) // 2], " ".join(f"{r:.2f}" for r in ratios)

def met(ok):
    return "met" if ok else "MISSED"

print()
print(f"Conversion of {records} records x 32 fields ({cells} worksheet records), timed with {timer}")
print()
print(f"{'program':40} {'mean ms':>9} {'+/- ms':>7} {'min ms':>8} {'records/s':>10} "
      f"{'/ durable':>10} {'/ buffered':>11} {'/ tabsheet':>11}")
for name, (mean, sd, low) in zip(names, times):
    print(f"{name:40} {mean * 1e3:9.1f} {sd * 1e3:7.1f} {low * 1e3:8.1f} {records / mean:10.0f} "
          f"{mean / durable:10.2f} {mean / buffered:11.2f} {mean / ts:11.2f}")
print()
ratio, rounds = ratio_to(2)
print(f"tabsheet records per second: {records / ts:.0f}")
print(f"tabsheet / durable limit:    {ratio:.2f} (median of the rounds: {rounds}; of the least runs: "
      f"{times[0][2] / times[2][2]:.2f})   goal at most {ratio_goal:g}: {met(ratio <= ratio_goal)}, "
      f"aim {ratio_aim:g}: {met(ratio <= ratio_aim)}")
ratio, rounds = ratio_to(1)
print(f"tabsheet / buffered limit:   {ratio:.2f} (median of the rounds: {rounds}; of the least runs: "
      f"{times[0][2] / times[1][2]:.2f})")
if per_record:
    print(f"tabsheet instructions per record: {per_record}   goal at most {instructions_goal}: "
          f"{met(per_record <= instructions_goal)}   [{counted_by}]")
else:
    print(f"tabsheet instructions per record: {counted_by}")
if syscalls:
    print(f"tabsheet worksheet writes:   {write_calls}   goal under {writes_goal}: "
          f"{met(write_calls < writes_goal)}")
if peak:
    print(f"tabsheet peak memory:        {peak} KiB ({peak / 1024:.2f} MiB)   "
          f"goal under {memory_goal // 1024} MiB: {met(peak < memory_goal)}   [{memory_from}]")
else:
    print(f"tabsheet peak memory:        {memory_from}")
for n in syscalls:
    print(f"system calls, {n}")
for n in notes:
    print(f"note: {n}")

if small_rows:
    # The median of three passes of each way.
    medians = {(how, prog): statistics.median(int(x) for x in ns) / 1e9
               for how, prog, *ns in small_rows}
    print()
    print(f"{small} tables of {small_records} records in one folder, every worksheet complete "
          f"(medians of 3 passes)")
    print()
    print(f"{'how':44} {'tabsheet ms':>12} {'durable limit ms':>17} {'ms per table':>13} "
          f"{'/ limit':>8}")
    for how, what in (("loop", "one after the other"), ("xargs", f"xargs -P {cores}")):
        t, d = medians[(how, "tabsheet")], medians[(how, "durable")]
        print(f"{what:44} {t * 1e3:12.0f} {d * 1e3:17.0f} {t * 1e3 / small:13.2f} {t / d:8.2f}"
              f"   goal at most {small_goal:g}: {met(t / d <= small_goal)}")

if kind_rows:
    print()
    print(f"Other kinds of table, {records} records each, against their own durable limit "
          f"(rounds side by side)")
    print()
    print(f"{'table':44} {'tabsheet ms':>12} {'durable ms':>11} {'/ limit':>8}  rounds")
    for name, goal, ir, samples in kind_rows:
        pairs = [float(x) for x in samples.split()]
        rounds = sorted(a / b for a, b in zip(pairs[0::2], pairs[1::2]))
        ratio = rounds[len(rounds) // 2]
        t = statistics.mean(pairs[0::2])
        d = statistics.mean(pairs[1::2])
        print(f"{name:44} {t * 1e3:12.1f} {d * 1e3:11.1f} {ratio:8.2f}  "
              + " ".join(f"{r:.2f}" for r in rounds)
              + f"   goal at most {float(goal):g}: {met(ratio <= float(goal))}"
              + (f"; {ir} instructions a record" if int(ir) else ""))
EOF
