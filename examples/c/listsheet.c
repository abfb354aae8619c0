/* examples/c/listsheet.c: lists every cell, column width, window setting
 * and named range of any worksheet, one a line, through the library's typed
 * views; formulas as their 1-2-3 text. The library's own failure lines are
 * sent through a sink of this program, which puts its name in front.
 *
 *   cc -std=c99 listsheet.c $(pkg-config --cflags --libs tabsheet) -o listsheet
 *
 * Usage: listsheet WORKSHEET */
#include <stdio.h>

#include "wks/wks.h"

static void to_stderr(const char* line, void* data) {
  fprintf(stderr, "%s: %s", (const char*)data, line);
}

/* "B7": the column's letters and the row's number. */
static const char* cell_name(int16_t col, int16_t row) {
  static char text[16];
  text[0] = '\0';
  if (WKSACOL(text, col) != 0 || WKSAROW(text, row) != 0) snprintf(text, sizeof text, "?");
  return text;
}

static void list_record(const WKSFILE* wk) {
  WKSCELL cell;
  WKSWINDOW win;
  WKSCOLW colw;
  WKSRANGE range;
  char formula[WKS_FORMSIZE];

  if (WKSGETCELL(wk, &cell) == 0) {
    printf("%s ", cell_name(cell.col, cell.row));
    switch (cell.kind) {
      case WKSK_INTEGER:
        printf("integer %d\n", cell.integer);
        break;
      case WKSK_NUMBER:
        printf("number %.15g\n", cell.number);
        break;
      case WKSK_LABEL:
        printf("label %.*s\n", (int)cell.textlen, cell.text);
        break;
      default:
        /* Code that no formula text gives still gets its nearest text. */
        if (WKSFTEXT(cell.col, cell.row, cell.code, cell.codelen, formula,
                     (int16_t)sizeof formula) == WKSE_DECODE) {
          snprintf(formula, sizeof formula, "(too long)");
        }
        printf("formula %s value %.15g\n", formula, cell.number);
        break;
    }
  } else if (WKSGETWIN(wk, &win) == 0) {
    printf("window width %d titles %d columns %d rows\n", win.colwidth, win.titlecols,
           win.titlerows);
  } else if (WKSGETCOLW(wk, &colw) == 0) {
    printf("column %d width %d\n", colw.col, colw.width);
  } else if (WKSGETNAME(wk, &range) == 0) {
    printf("name %.*s %s", (int)range.namelen, range.name,
           cell_name(range.startcol, range.startrow));
    printf(".%s\n", cell_name(range.endcol, range.endrow));
  }
}

int main(int argc, char** argv) {
  static char me[] = "listsheet";
  static WKSFILE storage;
  WKSFILE* wk;
  int status = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: listsheet WORKSHEET\n");
    return 2;
  }
  WKSSETSINK(to_stderr, me);
  wk = WKSOPEN(&storage, argv[1], "");
  if (wk == NULL) return 1;
  do {
    list_record(wk);
  } while (WKSNEXTR(wk) == 0);
  /* -1 is the end record, or a damaged file: only the end record reads so. */
  if (wk->opcode != WKS_EOF) status = 1;
  if (WKSCLOSE(wk) != 0) status = 1;
  return status;
}
