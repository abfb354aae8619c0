#!/usr/bin/env bash
# Writes the seeds of fuzz_eval (fuzz/corpus/eval) from formula texts
# compiled by wksdump for the cell E5, behind the 16 cell bytes of A1 to D4.
# Usage: fuzz/eval_seeds.sh WKSDUMP
set -euo pipefail
cd "$(dirname "$0")"
wksdump=$1
cells='09 11 02 00 19 03 04 29 0a 21 31 05 41 12 01 00'
seed() {
  local name=$1 text=$2
  { echo "$cells"; "$wksdump" --compile "$text" --cell E5 | head -n 1; } | xxd -r -p >"corpus/eval/$name"
}
seed arithmetic '(A1+B1*2-C1)/D1^2'
seed errors '@ISERR(A2)+@ISNA(B2)+@IF(A3,B3,C3)'
seed stats '@SUM(A1.D4)+@AVG(A1.D2)+@COUNT(A1.D4)+@STD(A1.B4)'
seed dates '@YEAR(@DATE(87,6,11))+@HOUR(@TIME(1,2,3))'
seed lookup '@VLOOKUP(2,A1.D4,1)+@HLOOKUP(3,A1.D4,2)+@INDEX(A1.D4,1,1)'
seed database '@DSUM(A1.D4,1,A1.B2)+@DCOUNT(A1.D4,0,C1.C2)'
seed finance '@PMT(1000,0.1,12)+@NPV(0.1,A1.A4)+@IRR(0.1,B1.B4)+@DDB(1000,100,5,2)'
seed text '@LENGTH(@UPPER("ab")&C1)+@FIND("b","abc",0)'
