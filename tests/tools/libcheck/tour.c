/* tests/tools/libcheck/tour.c: the worksheet library's failures and helpers
 * as a C programmer meets them through the installed headers alone: each
 * failure line names the cell, the text and what is wrong, the status of a
 * formula writer comes back per thread, WKSDATE refuses what @DATE refuses,
 * a file that is no worksheet or is cut short is named and a closed handle
 * said to be so, and format bytes are built and named.
 *
 * Usage: tour FOLDER
 * Prints what fails on standard error; status 0 when nothing does. */
#include <stdio.h>
#include <string.h>

#include "wks/wks.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "tour: %s\n", what);
    ++failures;
  }
}

/* The last failure line the library gave, without its line end. */
static char last[1024];

static void keep(const char* line, void* data) {
  (void)data;
  snprintf(last, sizeof last, "%s", line);
  last[strcspn(last, "\n")] = '\0';
}

/* The call failed with exactly this line. */
static void said(int result, const char* line) {
  if (result != -1 || strcmp(last, line) != 0) {
    fprintf(stderr, "tour: got %d, \"%s\"\n  want -1, \"%s\"\n", result, last, line);
    ++failures;
  }
  last[0] = '\0';
}

/* Formula failures: the cell, the text, the message and the detail; the
 * status from wksformstatus. */
static void formulas(WKSFILE* wk) {
  said(WKSFORM(wk, WKSF_DEFAULT, 2, 0, "+A1 + B1"),
       "*** WKSFORM: cell C1, \"+A1 + B1\": Bad column specified in formula: a blank at "
       "character 4 (a formula has no blanks between tokens)");
  check(wksformstatus() == WKSE_BADCOL, "the status of a blank");
  said(WKSFORM(wk, WKSF_DEFAULT, 0, 8, "@SUM(A1:A3)"),
       "*** WKSFORM: cell A9, \"@SUM(A1:A3)\": Bad column specified in formula: a colon at "
       "character 8 (a range is written A1.A3, not A1:A3)");
  said(WKSFORMV(wk, WKSF_DEFAULT, 1, 1, "NOSUCHNAME+1", 1.0),
       "*** WKSFORMV: cell B2, \"NOSUCHNAME+1\": Bad column specified in formula: NOSUCHNAME at "
       "character 1 is neither a cell nor a range name");
  said(WKSFORM(wk, WKSF_DEFAULT, 3, 3, "@DATE(87,6)"),
       "*** WKSFORM: cell D4, \"@DATE(87,6)\": Function has wrong number of arguments: @DATE "
       "takes 3 arguments, not 2");
  check(wksformstatus() == WKSE_NARGS, "the status of a wrong count");
  check(WKSFORM(wk, WKSF_DEFAULT, 3, 3, "@SUM(A1.A3)") == 0, "a formula that compiles");
  check(wksformstatus() == WKS_OK, "the status of a formula that compiles");
}

/* WKSDATE: what @DATE refuses writes nothing; a real date is WKSFORMV's
 * record. */
static void dates(WKSFILE* wk) {
  uint8_t want[64];
  said(WKSDATE(wk, WKSF_SPECIAL | WKSF_DMY, 0, 0, 300, 13, 40, 0.0),
       "*** WKSDATE: cell A1, \"@DATE(300,13,40)\": not a date of 1900-2099: year 300 is outside "
       "0-199 (1900-2099)");
  check(wksformstatus() == -1, "the status of a refused date");
  said(WKSDATE(wk, WKSF_SPECIAL | WKSF_DMY, 0, 0, 87, 2, 29, 0.0),
       "*** WKSDATE: cell A1, \"@DATE(87,2,29)\": not a date of 1900-2099: month 2 of 1987 has "
       "no day 29");
  check(WKSFORMV(wk, 0x72, 4, 4, "@DATE(0,2,29)", 60.0) == 0 && wk->length < sizeof want,
        "WKSFORMV of 29 February 1900");
  memcpy(want, wk->body, wk->length);
  check(WKSDATE(wk, 0x72, 4, 4, 0, 2, 29, 60.0) == 0 && memcmp(want, wk->body, wk->length) == 0,
        "WKSDATE of 29 February 1900 is WKSFORMV's record");
}

/* The record layer's lines: a file that is no worksheet and one cut short
 * are named, a closed handle is said to be so. */
static void records(const char* folder) {
  static WKSFILE wk;
  char name[4096], line[4200];
  FILE* f;
  snprintf(name, sizeof name, "%s/NOTES.TXT", folder);
  f = fopen(name, "wb");
  check(f != NULL && fputs("Name,Qty\n", f) >= 0 && fclose(f) == 0, "the text file is written");
  check(WKSOPEN(&wk, name, "") == NULL, "WKSOPEN of a text file");
  snprintf(line, sizeof line,
           "*** WKSNEXTR: %s is not a worksheet: record length 25965 exceeds 2073 bytes", name);
  check(strcmp(last, line) == 0, last);
  snprintf(name, sizeof name, "%s/CUT.WKS", folder);
  f = fopen(name, "wb");
  check(f != NULL && fwrite("\0\0\2\0\4\4\15\0\7\0\377", 1, 11, f) == 11 && fclose(f) == 0,
        "the cut worksheet is written");
  check(WKSOPEN(&wk, name, "") == &wk, "WKSOPEN of the cut worksheet");
  snprintf(line, sizeof line,
           "*** WKSNEXTR: %s ends inside a record (body request 7 bytes; read 1 bytes)", name);
  said(WKSNEXTR(&wk), line);
  check(WKSCLOSE(&wk) == 0, "WKSCLOSE of the cut worksheet");
  said(WKSCLOSE(&wk), "*** WKSCLOSE: the handle is not open");
  said(WKSNEXTR(&wk), "*** WKSNEXTR: the handle is not open");
}

/* A label of UTF-8 text, in code page 850, with what was replaced counted;
 * the code-page library comes with the worksheet library. */
static void labels(WKSFILE* wk) {
  CPCOUNT count = {0, 0};
  check(WKSLABELU8(wk, WKSF_DEFAULT, 0, 6,
                   "Gr\xC3\xBC\xC3\x9F"
                   "e \xE2\x82\xAC",
                   &count) == 0,
        "WKSLABELU8");
  check(wk->length == 14 && memcmp(wk->body + 5,
                                   "'Gr\x81\xE1"
                                   "e ?",
                                   9) == 0,
        "the label's bytes in code page 850");
  check(count.nearest == 0 && count.unknown == 1, "the euro sign is counted");
  check(WKSLABELU8(wk, WKSF_DEFAULT, 0, 7,
                   "\xC5\x81\xC3\xB3"
                   "d\xC5\xBA",
                   &count) == 0 &&
            count.nearest == 2 && count.unknown == 1,
        "nearest letters are counted and added");
}

/* Format bytes built from their parts and named as wksdump names them. */
static void formats(WKSFILE* wk) {
  char words[WKS_FMTTEXTMAX];
  const int comma2 = wksfmt(WKSF_PROTECT | WKSF_COMMA, 2);
  check(comma2 == 0xC2 && wksfmt(WKSF_SPECIAL, WKSF_DMY) == 0x72, "wksfmt");
  check(wksfmt(WKSF_CURRENCY, 0) == -1 && wksfmt(WKSF_FIXED, 16) == -1 &&
            wksfmt(WKSF_SPECIAL, 9) == -1 && wksfmt(0x50, 0) == -1,
        "wksfmt refuses what names no format, and the default's byte");
  check(strcmp(wksfmttext(comma2, words, sizeof words), "protected, comma 2 decimals") == 0,
        "wksfmttext of 0xC2");
  check(strcmp(wksfmttext(0x72, words, sizeof words), "unprotected, date D-M-Y") == 0,
        "wksfmttext of 0x72");
  check(WKSNUM(wk, comma2, 5, 5, 1234.5) == 0 && wk->body[0] == 0xC2, "the byte as stored");
}

int main(int argc, char** argv) {
  static WKSFILE wk;
  char name[4096];
  if (argc != 2) {
    fprintf(stderr, "usage: tour FOLDER\n");
    return 2;
  }
  WKSSETSINK(keep, NULL);
  snprintf(name, sizeof name, "%s/TOUR.WKS", argv[1]);
  check(WKSOPEN(&wk, "", name) == &wk, "WKSOPEN for writing");
  formulas(&wk);
  dates(&wk);
  formats(&wk);
  labels(&wk);
  check(WKSCLOSE(&wk) == 0, "WKSCLOSE");
  records(argv[1]);
  if (failures == 0) printf("tour: all well\n");
  return failures == 0 ? 0 : 1;
}
