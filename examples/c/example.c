/* examples/c/example.c: writes a small worksheet from C through the TABSHEET
 * worksheet library: a title row, three items with their amounts in a
 * named range, and a formula that totals the range by its name, stored with
 * its value.
 *
 * Against the installed packages (libtabsheet1 and libtabsheet-dev), with
 * pkg-config (tabsheet-static for the static archives):
 *   cc -std=c99 example.c $(pkg-config --cflags --libs tabsheet) -o example
 *
 * Usage: example [WORKSHEET]   (EXAMPLE.WKS when none is named) */
#include <stdio.h>

#include "wks/wks.h"

/* Format bytes: protection, the type, and the decimals or special format. */
#define FMT_DEFAULT WKSF_DEFAULT                   /* the sheet's default */
#define FMT_COMMA2 (WKSF_PROTECT | WKSF_COMMA | 2) /* protected, comma, 2 decimals */
#define FMT_FIXED2 (WKSF_FIXED | 2)                /* unprotected, fixed, 2 decimals */

struct item {
  const char* name;
  double amount;
};

static const struct item items[] = {
    {"Paper", 12.5},
    {"Ink", 30.25},
    {"Stamps", 7.0},
};
#define NITEMS ((int16_t)(sizeof items / sizeof items[0]))

int main(int argc, char** argv) {
  static WKSFILE storage; /* the library never allocates a handle */
  const char* name = argc > 1 ? argv[1] : "EXAMPLE.WKS";
  WKSFILE* wk;
  int16_t row;
  double total = 0;
  int failed = 0;

  /* Range names live in one table for the whole library, filled by every
   * WKSNAME and by every worksheet WKSOPEN copies. A program that writes
   * several worksheets starts each without the names of the one before. */
  rnclear();

  /* No worksheet to copy: a new one, its BOF record already written. */
  wk = WKSOPEN(&storage, "", name);
  if (wk == NULL) return 1; /* the library has said why on standard error */

  /* Columns 10 wide, the first row kept as a title, the cursor below it. */
  failed |= WKSWIN1(wk, 10, FMT_FIXED2, 0, 1, 0, 1) != 0;
  failed |= WPARM11(wk, 0, 14) != 0;
  failed |= WKSLABEL(wk, FMT_DEFAULT, 0, 0, "^Item") != 0;    /* ^ centres */
  failed |= WKSLABEL(wk, FMT_DEFAULT, 1, 0, "\"Amount") != 0; /* " aligns right */

  for (row = 0; row < NITEMS; ++row) {
    failed |= WKSLABEL(wk, FMT_DEFAULT, 0, (int16_t)(row + 1), items[row].name) != 0;
    failed |= WKSNUM(wk, FMT_COMMA2, 1, (int16_t)(row + 1), items[row].amount) != 0;
    total += items[row].amount;
  }
  /* The amounts as the range ITEMS; formulas written after it may name it. */
  failed |= WKSNAME(wk, "ITEMS", 1, 1, 1, NITEMS) != 0;
  failed |= WKSLABEL(wk, FMT_DEFAULT, 0, (int16_t)(NITEMS + 1), "Total") != 0;
  /* The formula with the value it has: readers that show stored values
   * (wks2csv, Gnumeric) show the total too; 1-2-3 computes it again. */
  failed |= WKSFORMV(wk, FMT_COMMA2, 1, (int16_t)(NITEMS + 1), "@SUM(ITEMS)", total) != 0;

  /* Closing writes the EOF record; only then is the worksheet complete. */
  if (WKSCLOSE(wk) != 0 || failed) return 1;
  printf("wrote %s\n", name);
  return 0;
}
