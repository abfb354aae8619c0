/* bench/shared/sheetwrite.c: a worksheet of N rows written through the
 * shared library, as a C program that adopts it would: each row a label,
 * two numbers, a formula with its value and a date, then the totals.
 *
 *   sheetwrite N OUT.WKS
 *
 * shared_bench.sh counts its instructions for N and for 1 row. */
#include <stdio.h>
#include <stdlib.h>

#include "wks/wks.h"

int main(int argc, char** argv) {
  WKSFILE wk;
  char label[32];
  char formula[32];
  long n;
  int16_t row;
  if (argc != 3 || (n = strtol(argv[1], NULL, 10)) < 1 || n > 8000) {
    fprintf(stderr, "usage: sheetwrite N OUT.WKS (N from 1 to 8000)\n");
    return 2;
  }
  if (WKSOPEN(&wk, "", argv[2]) == NULL) return 1;
  for (row = 0; row < (int16_t)n; ++row) {
    const double price = 1.25 * row;
    snprintf(label, sizeof label, "item %d", row);
    snprintf(formula, sizeof formula, "+B%d*C%d", row + 1, row + 1);
    if (WKSLABEL(&wk, WKSF_DEFAULT, 0, row, label) != 0 ||
        WKSNUM(&wk, WKSF_DEFAULT, 1, row, price) != 0 ||
        WKSINT(&wk, WKSF_DEFAULT, 2, row, (int16_t)(row % 7)) != 0 ||
        WKSFORMV(&wk, WKSF_DEFAULT, 3, row, formula, price * (row % 7)) != 0 ||
        WKSDATE(&wk, WKSF_DEFAULT, 4, row, 87, (int16_t)(1 + row % 12), 11, 0) != 0) {
      return 1;
    }
  }
  snprintf(formula, sizeof formula, "@SUM(D1.D%ld)", n);
  if (WKSFORMV(&wk, WKSF_DEFAULT, 3, row, formula, 0) != 0) return 1;
  return WKSCLOSE(&wk) == 0 ? 0 : 1;
}
