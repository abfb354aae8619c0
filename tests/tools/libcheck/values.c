/* tests/tools/libcheck/values.c: a table's values as a C programmer reads
 * them through the installed headers alone, typed by the reader (numbers
 * of every type, dates, date-times, nulls, deleted records, memo lengths,
 * text fields) and the code page of its text, with no byte of the table
 * decoded here.
 *
 * Usage: values TABLE
 * Prints the code page's decision, then one line a field of every record;
 * status 0 when the table opens and the page is decided. */
#include <stdio.h>
#include <string.h>

#include "dbf/dbf.h"

static DBFFILE db;

/* What the reader says a field holds, for the codes that are no value. */
static const char* nothing(int kind) {
  switch (kind) {
    case DBF_BLANK:
      return "blank";
    case DBF_NULL:
      return "null";
    case DBF_NOVALUE:
      return "no value";
    default:
      return "?";
  }
}

static void field(int16_t i) {
  char name[33];
  double number = 0;
  DBFDATE date;
  int kind;

  dbffieldname(&db, i, name);
  printf("  %s: ", name);
  if (dbfisnull(&db, i)) {
    printf("null\n");
  } else if ((kind = dbfnumber(&db, i, &number)) != DBF_NOTYPE) {
    if (kind == DBF_VALUE || kind == DBF_PARTIAL)
      printf("%.4f%s\n", number, kind == DBF_PARTIAL ? " (in part)" : "");
    else
      printf("%s\n", nothing(kind));
  } else if ((kind = dbfdate(&db, i, &date)) != DBF_NOTYPE) {
    if (kind == DBF_VALUE)
      printf("%04d-%02d-%02d %02ld:%02ld:%02ld, day %ld\n", date.year, date.month, date.day,
             (long)date.ms / 3600000, (long)date.ms / 60000 % 60, (long)date.ms / 1000 % 60,
             (long)date.daynum);
    else
      printf("%s\n", nothing(kind));
  } else if (dbftext(&db, i)) {
    char text[256];
    dbffield(&db, i, text);
    printf("\"%s\"\n", text);
  } else {
    const int64_t memo = dbfmemolen(&db, i);
    if (memo > 0)
      printf("a memo of %lld bytes\n", (long long)memo);
    else
      printf("(type %c)\n", db.fields[i - 1].type);
  }
}

int main(int argc, char** argv) {
  DBFPAGE page;
  uint32_t n;
  int16_t i;

  if (argc < 2 || strlen(argv[1]) >= sizeof db.name) return 2;
  strcpy(db.name, argv[1]);
  if (dbfopen(&db) != DBF_OK) return 1;
  if (dbfcodepage(&db, db.hdr.nrecs, &page, NULL, NULL) != DBF_OK) return 1;
  printf("%s, code page %d (sign %d)\n", dbfversion(&db), page.page, page.from);
  for (n = 1; dbfgoto(&db, n) == DBF_OK; ++n) {
    printf("record %lu%s\n", (unsigned long)n, dbfdeleted(&db) ? ", deleted" : "");
    for (i = 1; i <= db.nfields; ++i) field(i);
  }
  return dbfclose(&db) != 0;
}
