/* tests/tools/libcheck/libcheck.c: the worksheet library from C, through
 * the installed headers alone: writes every cell kind (a date with its day
 * number) and a named range, reads them back through the typed view,
 * round-trips formula texts through WKSFTEXT and WKSENCODE, and decodes a
 * hostile FORMULA record with the bounded decoder.
 *
 * Usage: libcheck FOLDER FORMULAS   (FORMULAS: one formula text a line)
 * Prints what fails on standard error; status 0 when nothing does. */
#include <stdio.h>
#include <string.h>

#include "cp/cp.h"
#include "wks/wks.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "libcheck: %s\n", what);
    ++failures;
  }
}

static void path(char* out, size_t size, const char* folder, const char* name) {
  snprintf(out, size, "%s/%s", folder, name);
}

/* Every cell kind, a column width, the window, a named range and a formula
 * that uses it. */
static void write_cells(const char* name) {
  static WKSFILE wk;
  const int comma2 = WKSF_PROTECT | WKSF_COMMA | 2;
  check(WKSOPEN(&wk, "", name) == &wk, "WKSOPEN for writing");
  check(WKSWIN1(&wk, 10, WKSF_FIXED | 2, 0, 1, 0, 1) == 0, "WKSWIN1");
  check(WPARM11(&wk, 0, 14) == 0, "WPARM11");
  check(WKSLABEL(&wk, WKSF_DEFAULT, 0, 0, "^Item") == 0, "WKSLABEL");
  check(WKSCHAR(&wk, WKSF_DEFAULT, 1, 0, 'Y') == 0, "WKSCHAR");
  check(WKSINT(&wk, WKSF_DEFAULT, 1, 1, -7) == 0, "WKSINT");
  check(WKSNUM(&wk, comma2, 1, 2, 12.5) == 0, "WKSNUM");
  check(WKSNUM(&wk, comma2, 1, 3, 30.25) == 0, "WKSNUM");
  check(WKSNAME(&wk, "AMOUNTS", 1, 1, 1, 3) == 0, "WKSNAME");
  check(WKSFORM(&wk, comma2, 1, 4, "@SUM(AMOUNTS)") == 0, "WKSFORM with the name");
  check(WKSFORMV(&wk, WKSF_SPECIAL | WKSF_DMY, 2, 4, "@DATE(87,6,11)", WKSDAYNUM(1987, 6, 11)) == 0,
        "WKSFORMV with the day number");
  /* Refused, and nothing written. */
  check(WKSNUM(&wk, comma2, 300, 0, 1.0) == -1, "WKSNUM at column 300");
  check(WKSFORM(&wk, comma2, 0, 9000, "1") == -1, "WKSFORM at row 9000");
  check(WKSNAME(&wk, "AMOUNTS", 0, 0, 0, 0) == -1, "WKSNAME of a duplicate");
  check(WKSNAME(&wk, "SIXTEEN_LETTERS_", 0, 0, 0, 0) == -1, "WKSNAME of 16 characters");
  check(WKSCLOSE(&wk) == 0, "WKSCLOSE");
}

static void read_cells(const char* name) {
  static WKSFILE wk;
  WKSCELL c;
  char text[256];
  int seen = 0;
  check(WKSOPEN(&wk, name, "") == &wk, "WKSOPEN for reading");
  while (WKSNEXTR(&wk) == 0) {
    if (wk.opcode == WKS_NAME) {
      check(wk.length == 24 && memcmp(wk.body, "AMOUNTS\0\0\0\0\0\0\0\0\0", 16) == 0,
            "the NAME record");
      seen |= 1 << 6;
    }
    if (WKSGETCELL(&wk, &c) != 0) continue;
    switch (c.kind) {
      case WKSK_LABEL:
        if (c.col == 0) {
          check(c.textlen == 5 && memcmp(c.text, "^Item", 5) == 0 && c.format == 0xFF, "the label");
          seen |= 1 << 0;
        } else {
          check(c.textlen == 2 && memcmp(c.text, "'Y", 2) == 0, "the character label");
          seen |= 1 << 1;
        }
        break;
      case WKSK_INTEGER:
        check(c.col == 1 && c.row == 1 && c.integer == -7, "the integer");
        seen |= 1 << 2;
        break;
      case WKSK_NUMBER:
        check(c.col == 1 && (c.number == 12.5 || c.number == 30.25) && c.format == 0xC2,
              "a number");
        seen |= 1 << 3;
        break;
      case WKSK_FORMULA:
        check(WKSFTEXT(c.col, c.row, c.code, c.codelen, text, (int16_t)sizeof text) == WKS_OK,
              "WKSFTEXT of a stored formula");
        if (c.col == 1) {
          check(strcmp(text, "@SUM(B2.B4)") == 0, "the total's text");
          seen |= 1 << 4;
        } else {
          int y = 0, m = 0, d = 0;
          check(strcmp(text, "@DATE(87,6,11)") == 0 && c.format == 0x72, "the date's text");
          check(c.number == 31939 && WKSDAYDATE((int32_t)c.number, &y, &m, &d) == 0 && y == 1987 &&
                    m == 6 && d == 11,
                "the date's stored day number");
          seen |= 1 << 5;
        }
        break;
      default:
        check(0, "an unknown cell kind");
    }
  }
  check(wk.opcode == WKS_EOF, "the worksheet ends with EOF");
  check(seen == 0x7F, "every cell kind and the name were read back");
  check(WKSCLOSE(&wk) == 0, "WKSCLOSE after reading");
}

/* Each formula compiles, its code gives back text with status 0, and that
 * text compiles to the same bytes, at three formula cells. */
static void round_trip(const char* list) {
  static const int16_t cells[3][2] = {{0, 0}, {3, 20}, {255, 8191}};
  char line[4096];
  uint8_t first[WKS_FORMSIZE];
  uint8_t again[WKS_FORMSIZE];
  char text[8192];
  int formulas = 0;
  FILE* f = fopen(list, "r");
  check(f != NULL, "the list of formulas opens");
  if (f == NULL) return;
  check(rnadd("SALES", 0, 0, 0, 4) == WKS_OK && rnadd("ABC", 1, 1, 2, 2) == WKS_OK,
        "rnadd of the test names");
  while (fgets(line, sizeof line, f) != NULL) {
    size_t i;
    line[strcspn(line, "\n")] = '\0';
    for (i = 0; i < 3; ++i) {
      const int16_t col = cells[i][0];
      const int16_t row = cells[i][1];
      size_t n;
      /* A relative reference may leave the sheet from a far cell. */
      if (WKSENCODE(col, row, line, first, (int16_t)sizeof first) != WKS_OK) {
        check(i > 0, line);
        continue;
      }
      n = 2 + (size_t)(first[0] | first[1] << 8);
      if (WKSFTEXT(col, row, first, n, text, (int16_t)sizeof text) != WKS_OK ||
          WKSENCODE(col, row, text, again, (int16_t)sizeof again) != WKS_OK ||
          memcmp(first, again, n) != 0) {
        fprintf(stderr, "libcheck: %s at %s%d gave %s\n", line, wkscolnames[col], row + 1, text);
        ++failures;
      }
    }
    ++formulas;
  }
  fclose(f);
  check(formulas > 50, "the list holds the formulas");
  rnclear();
}

/* A FORMULA record whose code length word (FFFFh) runs far past the
 * record, which holds three code bytes. */
static void hostile(const char* name) {
  static const uint8_t file[] = {
      0x00, 0x00, 0x02, 0x00, 0x04, 0x04,                                     /* BOF */
      0x10, 0x00, 0x12, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00,                   /* FORMULA A1 */
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x05, 0x01, /* the code */
      0x00, 0x01, 0x00, 0x00, 0x00};                                          /* EOF */
  static WKSFILE wk;
  WKSCELL c;
  char text[512];
  FILE* f = fopen(name, "wb");
  check(f != NULL && fwrite(file, 1, sizeof file, f) == sizeof file && fclose(f) == 0,
        "the hostile file is written");
  check(WKSOPEN(&wk, name, "") == &wk, "WKSOPEN of the hostile file");
  check(WKSNEXTR(&wk) == 0, "the FORMULA record is read");
  check(WKSGETCELL(&wk, &c) == 0 && c.kind == WKSK_FORMULA && c.codelen == 5,
        "the typed view holds the code the record holds");
  check(WKSDECODEN(c.code, c.codelen, text, (int16_t)sizeof text) == WKSE_FORMLEN,
        "WKSDECODEN reports the length word that runs past the record");
  check(strcmp(text, "len=-1: int<1> ?\?(truncated) EOF\n") == 0, "the bounded decoder's text");
  check(WKSFTEXT(c.col, c.row, c.code, c.codelen, text, (int16_t)sizeof text) == WKSE_FORMLEN,
        "WKSFTEXT reports it too");
  check(strcmp(wkser(WKSE_FORMLEN), "Encoded formula runs past the bytes given") == 0,
        "the message of status 19");
  check(WKSCLOSE(&wk) == 0, "WKSCLOSE of the hostile file");
}

/* A Windows-1252 text into code page 850 and a UTF-8 one with a letter
 * 850 lacks, with the count of what was replaced. */
static void code_pages(void) {
  char out[32];
  CPCOUNT count = {0, 0};
  check(cpconvert(CP_1252, CP_850, "Bratislavsk\xFD", 12, out, sizeof out, &count) == 12 &&
            strcmp(out, "Bratislavsk\xEC") == 0,
        "cpconvert from 1252");
  check(cpconvert(CP_UTF8, CP_850,
                  "\xC5\x81\xC3\xB3"
                  "d\xC5\xBA",
                  7, out, sizeof out, &count) == 4 &&
            strcmp(out,
                   "L\xA2"
                   "dz") == 0 &&
            count.nearest == 2 && count.unknown == 0,
        "cpconvert from UTF-8");
  check(cpnamed("UTF-8\r\n", 7) == CP_UTF8 && cplangid(0xC8) == CP_1250, "cpnamed, cplangid");
}

int main(int argc, char** argv) {
  char name[4096];
  if (argc != 3) {
    fprintf(stderr, "usage: libcheck FOLDER FORMULAS\n");
    return 2;
  }
  path(name, sizeof name, argv[1], "CELLS.WKS");
  write_cells(name);
  read_cells(name);
  round_trip(argv[2]);
  path(name, sizeof name, argv[1], "HOSTILE.WKS");
  hostile(name);
  code_pages();
  if (failures == 0) printf("libcheck: all well\n");
  return failures == 0 ? 0 : 1;
}
