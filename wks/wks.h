/* wks/wks.h: Lotus 1-2-3 release 1A worksheets: the handle and record
 * stream, the cell and sheet-setting records, the formatted cell writer,
 * cell address text and the library's status messages. */
#ifndef TABSHEET_WKS_WKS_H
#define TABSHEET_WKS_WKS_H

#include <stdint.h>

#include "wks/formula/formula.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { WKS_BODYMAX = 2073 }; /* room for the largest record the library builds */

/* Record types. */
enum {
  WKS_BOF = 0,
  WKS_EOF = 1,
  WKS_WINDOW1 = 7,
  WKS_COLW1 = 8,
  WKS_NAME = 11,
  WKS_INTEGER = 13,
  WKS_NUMBER = 14,
  WKS_LABEL = 15,
  WKS_FORMULA = 16,
  WKS_NNAME = 71
};

/* The worksheet handle. opcode, length and body are the current record
 * exactly as in the file: one write of 4 + length bytes from opcode on. */
typedef struct WKSFILE {
  int16_t fd;
  char mode; /* 'r' or 'w' */
  uint16_t opcode;
  uint16_t length;
  uint8_t body[WKS_BODYMAX];
} WKSFILE;

/* ---- Record stream */
WKSFILE* WKSOPEN(WKSFILE* storage, const char* input, const char* output);
int WKSNEXTR(WKSFILE* wk);
int WKSWREC(WKSFILE* wk);
int WKSCLOSE(WKSFILE* wk);
/* The system's error number (errno) of the first failed write of a worksheet
 * open for writing, 0 while every write has succeeded. A failed write is
 * sticky: every later write fails with it and WKSCLOSE fails, leaving the
 * file of the output's name as it was. Writers also return -1 for what they
 * refuse (a formula that does not compile, say); this tells the two apart. */
int WKSWERR(const WKSFILE* wk);

/* ---- Cell and sheet-setting records; a format of 0x20 is the default. */
int WKSLABEL(WKSFILE* wk, int format, int16_t col, int16_t row, const char* text);
int WKSCHAR(WKSFILE* wk, int format, int16_t col, int16_t row, int ch);
int WKSINT(WKSFILE* wk, int format, int16_t col, int16_t row, int16_t value);
int WKSNUM(WKSFILE* wk, int format, int16_t col, int16_t row, double value);
int WKSFORM(WKSFILE* wk, int format, int16_t col, int16_t row, const char* text);
int WPARM11(WKSFILE* wk, int16_t col, int16_t width);
int WKSWIN1(WKSFILE* wk, int16_t colwidth, int format, int16_t titlecols, int16_t titlerows,
            int16_t curcol, int16_t currow);

/* ---- Formatted cell writer */
int WKSPRINTF(WKSFILE* wk, int16_t* col, int16_t* row, int16_t startcol, const char* format,
              ...);
int wksnextspec(const char** cursor, char* conversion, char* flag, char* size,
                int16_t* precision);
int wksprecfmt(int16_t precision);

/* ---- Cell address text */
extern const char wkscolnames[256][3];
int WKSACOL(char* text, int16_t col);
int WKSAROW(char* text, int16_t row);

/* ---- Status messages */
const char* wkser(int16_t code);

#ifdef __cplusplus
}
#endif

#endif
