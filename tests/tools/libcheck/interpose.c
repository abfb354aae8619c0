/* tests/tools/libcheck/interpose.c: a program with functions of its own
 * that bear the library's names (rnfirst, rnnext, wkser), linked with the
 * shared library. The library's own calls must still reach the library's
 * functions: rnclear walks the table with its rnfirst and rnnext, WKSFORM
 * takes its message from its wkser. Status 0 when they do.
 *
 * Usage: interpose FOLDER */
#include <stdio.h>
#include <string.h>

#include "wks/wks.h"

static int mine = 0;

RNENTRY* rnfirst(void) {
  ++mine;
  return NULL;
}

RNENTRY* rnnext(void) {
  ++mine;
  return NULL;
}

const char* wkser(int16_t code) {
  (void)code;
  ++mine;
  return "the program's own wkser";
}

static char last[256];

static void keep(const char* line, void* data) {
  (void)data;
  snprintf(last, sizeof last, "%s", line);
}

int main(int argc, char** argv) {
  static WKSFILE wk;
  char name[4096];
  if (argc != 2) return 2;
  snprintf(name, sizeof name, "%s/interpose.wks", argv[1]);
  WKSSETSINK(keep, NULL);
  if (WKSOPEN(&wk, "", name) == NULL) return 1;
  if (WKSNAME(&wk, "FIRST", 0, 0, 1, 1) != 0 || WKSNAME(&wk, "SECOND", 2, 2, 3, 3) != 0) return 1;
  rnclear(); /* the library's pass over its table frees both entries */
  if (rnfind("FIRST") != NULL || rnfind("SECOND") != NULL) {
    fprintf(stderr, "interpose: rnclear left entries: it called the program's rnfirst\n");
    return 1;
  }
  if (WKSFORM(&wk, WKSF_DEFAULT, 0, 0, "1+") != -1 ||
      strcmp(last, "*** WKSFORM: cell A1, \"1+\": Syntax error: the text ends too soon\n") != 0) {
    fprintf(stderr, "interpose: WKSFORM said \"%s\"\n", last);
    return 1;
  }
  if (WKSCLOSE(&wk) != 0) return 1;
  if (mine != 0) {
    fprintf(stderr, "interpose: the library called the program's functions %d times\n", mine);
    return 1;
  }
  return 0;
}
