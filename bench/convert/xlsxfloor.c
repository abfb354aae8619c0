/* bench/convert/xlsxfloor.c: the floor of a workbook conversion. It reads
 * a dBASE III table (C, N, D, L and M fields, with its .DBT) and writes the
 * cells tabsheet writes for it, with libxlsxwriter alone, in the same
 * constant-memory mode: text without its trailing blanks (bytes above 7Fh
 * taken as Latin-1), numbers in the comma format of their decimals, dates
 * as date cells, logicals as booleans, memo texts with LF line breaks,
 * bold frozen names, an autofilter and a SUM under every number column. Its
 * time is what the library alone costs for those cells.
 *
 *   xlsxfloor TABLE.DBF OUTPUT.XLSX
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xlsxwriter.h>

static unsigned char* slurp(const char* name, long* size) {
  FILE* f = fopen(name, "rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* data = malloc((size_t)*size + 1);
  if (data == NULL || fread(data, 1, (size_t)*size, f) != (size_t)*size) {
    fclose(f);
    free(data);
    return NULL;
  }
  fclose(f);
  return data;
}

/* Latin-1 bytes into UTF-8, line breaks (CR LF, a lone CR) one LF when memo. */
static size_t utf8(const unsigned char* in, size_t n, char* out, int memo) {
  size_t w = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = in[i];
    if (b == 0) break;
    if (memo && b == '\r') {
      out[w++] = '\n';
      if (i + 1 < n && in[i + 1] == '\n') ++i;
    } else if (b < 0x80) {
      out[w++] = (char)b;
    } else {
      out[w++] = (char)(0xC0 | (b >> 6));
      out[w++] = (char)(0x80 | (b & 0x3F));
    }
  }
  out[w] = '\0';
  return w;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: xlsxfloor TABLE.DBF OUTPUT.XLSX\n");
    return 2;
  }
  long size = 0, memosize = 0;
  unsigned char* t = slurp(argv[1], &size);
  char memoname[4096];
  snprintf(memoname, sizeof memoname, "%.*s.DBT", (int)strlen(argv[1]) - 4, argv[1]);
  unsigned char* memo = slurp(memoname, &memosize);
  if (t == NULL || size < 32) return 1;
  const unsigned nrecs = t[4] | t[5] << 8 | t[6] << 16 | (unsigned)t[7] << 24;
  const unsigned hdrlen = t[8] | t[9] << 8, reclen = t[10] | t[11] << 8;
  int nf = 0;
  unsigned at[1024];
  char type[1024];
  unsigned len[1024], dec[1024];
  unsigned off = 1;
  for (unsigned p = 32; p + 32 <= hdrlen && t[p] != 0x0D && nf < 1024; p += 32, ++nf) {
    type[nf] = (char)t[p + 11];
    len[nf] = t[p + 16];
    dec[nf] = t[p + 17];
    at[nf] = off;
    off += len[nf];
  }
  lxw_workbook_options opts = {.constant_memory = LXW_TRUE, .tmpdir = ".", .use_zip64 = LXW_TRUE};
  lxw_workbook* wb = workbook_new_opt(argv[2], &opts);
  lxw_worksheet* ws = workbook_add_worksheet(wb, NULL);
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "dd-mmm-yyyy");
  lxw_format* num[1024];
  char text[4 * 65536 + 1];
  for (int i = 0; i < nf; ++i) {
    char f[80] = "#,##0";
    if (dec[i] > 0) {
      strcat(f, ".");
      for (unsigned d = 0; d < dec[i] && d < 30; ++d) strcat(f, "0");
    }
    char both[170];
    snprintf(both, sizeof both, "%s;(%s)", f, f);
    num[i] = workbook_add_format(wb);
    format_set_num_format(num[i], both);
    char name[12] = {0};
    memcpy(name, t + 32 + 32 * i, 11);
    worksheet_write_string(ws, 0, (lxw_col_t)i, name, bold);
  }
  worksheet_freeze_panes(ws, 1, 0);
  double sums[1024] = {0};
  for (unsigned r = 0; r < nrecs; ++r) {
    const unsigned char* rec = t + hdrlen + (size_t)r * reclen;
    const lxw_row_t row = r + 1;
    for (int i = 0; i < nf; ++i) {
      const unsigned char* fld = rec + at[i];
      size_t n = len[i];
      switch (type[i]) {
        case 'C':
          while (n > 0 && fld[n - 1] == ' ') --n;
          if (n > 0) {
            utf8(fld, n, text, 0);
            worksheet_write_string(ws, row, (lxw_col_t)i, text, NULL);
          }
          break;
        case 'N': {
          char digits[64];
          memcpy(digits, fld, n);
          digits[n] = '\0';
          if (strspn(digits, " ") == n) break;
          const double v = strtod(digits, NULL);
          sums[i] += v;
          worksheet_write_number(ws, row, (lxw_col_t)i, v, num[i]);
          break;
        }
        case 'D': {
          int y = 0, m = 0, d = 0;
          char day[9] = {0};
          memcpy(day, fld, 8);
          if (sscanf(day, "%4d%2d%2d", &y, &m, &d) == 3 && y >= 1900) {
            lxw_datetime dt = {y, m, d, 0, 0, 0};
            worksheet_write_datetime(ws, row, (lxw_col_t)i, &dt, date);
          }
          break;
        }
        case 'L':
          if (strchr("TtYy", fld[0]) != NULL)
            worksheet_write_boolean(ws, row, (lxw_col_t)i, 1, NULL);
          if (strchr("FfNn", fld[0]) != NULL)
            worksheet_write_boolean(ws, row, (lxw_col_t)i, 0, NULL);
          break;
        case 'M': {
          char ref[16] = {0};
          memcpy(ref, fld, n < 15 ? n : 15);
          const long block = strtol(ref, NULL, 10);
          if (block <= 0 || memo == NULL || block * 512 >= memosize) break;
          const unsigned char* m0 = memo + block * 512;
          const unsigned char* end = memchr(m0, 0x1A, (size_t)(memosize - block * 512));
          size_t mn = end != NULL ? (size_t)(end - m0) : 0;
          if (mn > 65536) mn = 65536;
          if (utf8(m0, mn, text, 1) > 0) worksheet_write_string(ws, row, (lxw_col_t)i, text, NULL);
          break;
        }
      }
    }
  }
  worksheet_autofilter(ws, 0, 0, nrecs, (lxw_col_t)(nf - 1));
  for (int i = 0; i < nf; ++i) {
    if (type[i] != 'N') continue;
    char formula[64];
    const char c1 = (char)('A' + i / 26 - 1), c2 = (char)('A' + i % 26);
    if (i < 26) {
      snprintf(formula, sizeof formula, "=SUM(%c2:%c%u)", c2, c2, nrecs + 1);
    } else {
      snprintf(formula, sizeof formula, "=SUM(%c%c2:%c%c%u)", c1, c2, c1, c2, nrecs + 1);
    }
    worksheet_write_formula_num(ws, nrecs + 1, (lxw_col_t)i, formula, num[i], sums[i]);
  }
  const lxw_error e = workbook_close(wb);
  free(t);
  free(memo);
  return e == LXW_NO_ERROR ? 0 : 1;
}
