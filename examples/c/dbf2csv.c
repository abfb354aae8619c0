/* examples/c/dbf2csv.c: writes a dBASE III table as CSV on standard output:
 * a line of field names, then one line per record, each field's text
 * without the blanks around it, in double quotes where it needs them.
 *
 *   cc -std=c99 dbf2csv.c $(pkg-config --cflags --libs tabsheet) -o dbf2csv
 *
 * Usage: dbf2csv TABLE.DBF */
#include <stdio.h>
#include <string.h>

#include "dbf/dbf.h"

/* One field: blanks cut at both ends (numbers are stored right-aligned,
 * texts left-aligned), quoted when it holds a comma, a quote or a line end
 * (a quote inside written twice). */
static void put_field(const char* text, int first) {
  size_t n;
  size_t i;
  while (*text == ' ') ++text;
  n = strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  if (!first) putchar(',');
  if (strcspn(text, ",\"\r\n") >= n) {
    fwrite(text, 1, n, stdout);
    return;
  }
  putchar('"');
  for (i = 0; i < n; ++i) {
    if (text[i] == '"') putchar('"');
    putchar(text[i]);
  }
  putchar('"');
}

int main(int argc, char** argv) {
  static DBFFILE db;           /* the handle lives in the caller's storage */
  char field[DBF_TEXTMAX + 1]; /* a field's text and its NUL */
  int16_t code;
  uint32_t record;
  int i;

  if (argc != 2 || strlen(argv[1]) >= sizeof db.name) {
    fprintf(stderr, "usage: dbf2csv TABLE.DBF\n");
    return 2;
  }
  strcpy(db.name, argv[1]);
  code = dbfopen(&db);
  if (code != DBF_OK) {
    fprintf(stderr, "dbf2csv: %s: %s\n", argv[1], dbfer(code));
    return 1;
  }
  for (i = 0; i < db.nfields; ++i) put_field(db.fields[i].name, i == 0);
  putchar('\n');
  for (record = 1; record <= db.hdr.nrecs; ++record) {
    code = dbfgoto(&db, record);
    if (code != DBF_OK) {
      fprintf(stderr, "dbf2csv: record %lu: %s\n", (unsigned long)record, dbfer(code));
      break;
    }
    for (i = 1; i <= db.nfields; ++i) {
      dbffield(&db, (int16_t)i, field);
      put_field(field, i == 1);
    }
    putchar('\n');
  }
  return dbfclose(&db) == 0 && code == DBF_OK ? 0 : 1;
}
