/* wks/formula/formula.h: the formula compiler (1-2-3 formula text into the
 * encoded formula of a formula cell) and its decoder, the status codes, the
 * function-name table and the range-name table. */
#ifndef TABSHEET_WKS_FORMULA_FORMULA_H
#define TABSHEET_WKS_FORMULA_FORMULA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes; wkser (wks/wks.h) gives their messages. */
enum {
  WKS_OK = 0,
  WKSE_DUPNAME = 1,    /* Duplicate range name */
  WKSE_NOENTRY = 2,    /* No space for new symbol entry (malloc) */
  WKSE_NONAME = 3,     /* No space for range name (malloc) */
  WKSE_BADCHAR = 4,    /* Bad character in formula */
  WKSE_BADCOL = 5,     /* Bad column specified in formula */
  WKSE_BADROW = 6,     /* Bad row specified in formula */
  WKSE_BADRANGE = 7,   /* Invalid range name */
  WKSE_RANGE1 = 8,     /* Internal error 1: range symbol table error */
  WKSE_RANGE2 = 9,     /* Internal error 2: range symbol table error */
  WKSE_NOSTRING = 10,  /* No room to malloc string */
  WKSE_LONGSTR = 11,   /* String is too long */
  WKSE_BADREAL = 12,   /* Real is too long, or has invalid format */
  WKSE_EXHAUSTED = 13, /* Output buffer exhausted */
  WKSE_SYNTAX = 14,    /* Syntax error */
  WKSE_BADFUNC = 15,   /* Bad function name */
  WKSE_NOSPACE = 16,   /* Out of space in output buffer */
  WKSE_NARGS = 17,     /* Function has wrong number of arguments */
  WKSE_DECODE = 18     /* No room in decode output buffer */
};

/* ---- Opcodes of the encoded formula; each is followed by its operands. */
enum {
  WKSOP_REAL = 0x00,   /* an IEEE 754 double, 8 bytes little-endian */
  WKSOP_CELL = 0x01,   /* column word, row word */
  WKSOP_RANGE = 0x02,  /* first column, first row, last column, last row words */
  WKSOP_EOF = 0x03,    /* the end of every formula's code */
  WKSOP_PAREN = 0x04,  /* after a parenthesised expression */
  WKSOP_INT = 0x05,    /* a 16-bit signed integer */
  WKSOP_STRING = 0x06, /* the text's bytes and a NUL */
  WKSOP_UMINUS = 0x08,
  WKSOP_PLUS = 0x09,
  WKSOP_MINUS = 0x0A,
  WKSOP_STAR = 0x0B,
  WKSOP_DIV = 0x0C,
  WKSOP_EXP = 0x0D,
  WKSOP_EQ = 0x0E,
  WKSOP_NE = 0x0F,
  WKSOP_LE = 0x10,
  WKSOP_GE = 0x11,
  WKSOP_LT = 0x12,
  WKSOP_GT = 0x13,
  WKSOP_AND = 0x14,
  WKSOP_OR = 0x15,
  WKSOP_NOT = 0x16,
  WKSOP_UPLUS = 0x17,
  WKSOP_CONCAT = 0x18
  /* 1Fh to 79h: functions (wksfuncs); an any-count one is followed by a
   * count byte */
};

/* ---- Compiler and decoder */

/* Compiles text for the formula cell (col, row) into buffer: a 16-bit code
 * length, then the postfix code ending with opcode 03h. size is the
 * buffer's size, at least 2. Returns 0 or a status code; on failure the
 * buffer's first two bytes read 0. */
int16_t WKSENCODE(int16_t col, int16_t row, const char* text, uint8_t* buffer, int16_t size);

/* Renders an encoded formula as one line of text into buffer (size places,
 * the closing NUL included). Returns 0, or 18 when the text does not fit. */
int16_t WKSDECODE(const uint8_t* formula, char* buffer, int16_t size);

/* ---- Function-name table: 93 rows sorted by name */

enum { WKS_NFUNCS = 93, WKS_ANYARGS = 255 };

typedef struct WKSFUNC {
  char name[20];  /* "@SUM": capitals, NUL-padded */
  uint8_t opcode; /* the function's code in an encoded formula */
  uint8_t nargs;  /* number of arguments; 255 means any number */
} WKSFUNC;

extern const WKSFUNC wksfuncs[WKS_NFUNCS];
extern const int16_t wksnfuncs;
/* The row whose name equals name exactly ("@" included, capitals), or null. */
const WKSFUNC* wksfuncbyname(const char* name);
/* The first row in table order with this opcode, or null. */
const WKSFUNC* wksfuncbyop(unsigned opcode);

/* ---- Range-name table */

typedef struct RNENTRY {
  struct RNENTRY* next; /* next entry of the same chain */
  char* name;           /* the entry's own copy of the name */
  int16_t startcol;
  int16_t startrow;
  int16_t endcol;
  int16_t endrow;
} RNENTRY;

int16_t rnadd(const char* name, int16_t startcol, int16_t startrow, int16_t endcol, int16_t endrow);
RNENTRY* rnfind(const char* name);
RNENTRY* rnfirst(void);
RNENTRY* rnnext(void);
void rnclear(void);
/* 2: some name of two or more characters begins with text's first two
 * characters; else 1: text's first character is a one-character name;
 * else 0. */
int16_t rnprefix(const char* text);

#ifdef __cplusplus
}
#endif

#endif
