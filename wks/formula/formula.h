/* wks/formula/formula.h: the formula compiler (1-2-3 formula text into the
 * encoded formula of a formula cell), the decoder and the rebuilding of
 * formula text from code, the status codes, the function-name table and the
 * range-name table.
 *
 * Threads. The compiler, the decoders, WKSFTEXT and WKSEVAL keep no state
 * between calls (each compilation has its own), so any thread may call them
 * at any time. The range-name table is each thread's own (see below). Nothing
 * here prints; failures come back as status codes, whose messages wkser
 * (wks/wks.h) gives. */
#ifndef TABSHEET_WKS_FORMULA_FORMULA_H
#define TABSHEET_WKS_FORMULA_FORMULA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes; wkser (wks/wks.h) gives their messages. 0 is success;
 * every value outside 1 to 20 is an invalid code. */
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
  WKSE_RANGE2 = 9,     /* Internal error 2: range symbol table error (never raised) */
  WKSE_NOSTRING = 10,  /* No room to malloc string */
  WKSE_LONGSTR = 11,   /* String is too long */
  WKSE_BADREAL = 12,   /* Real is too long, or has invalid format */
  WKSE_EXHAUSTED = 13, /* Output buffer exhausted (never raised) */
  WKSE_SYNTAX = 14,    /* Syntax error */
  WKSE_BADFUNC = 15,   /* Bad function name */
  WKSE_NOSPACE = 16,   /* Out of space in output buffer */
  WKSE_NARGS = 17,     /* Function has wrong number of arguments */
  WKSE_DECODE = 18,    /* No room in decode output buffer */
  WKSE_FORMLEN = 19,   /* Encoded formula runs past the bytes given */
  WKSE_NOTEXT = 20     /* No formula text compiles to this code */
};

/* ---- Opcodes of the encoded formula; each is followed by its operands.
 * Column and row operands are 16-bit address words: bit 15 clear, an
 * absolute index (column 0-255, row 0-8191); bit 15 set, an offset from the
 * formula's own cell, a 14-bit two's-complement number in bits 13-0. */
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

/* ---- Compiler and decoders */

/* The work buffer WKSFORM compiles a formula into, in bytes: a formula
 * cell holds at most WKS_FORMSIZE - 2 code bytes, so a buffer of this size
 * takes the code of any formula a worksheet can hold. */
enum { WKS_FORMSIZE = 2048 };

/* WKSENCODE compiles the NUL-terminated formula text for the formula cell
 * (col, row), 0-based, into buffer: a 16-bit little-endian code length n,
 * then n bytes of postfix code ending with WKSOP_EOF. Relative references
 * are encoded against (col, row). size is the buffer's size in bytes; the
 * code may take size - 2 bytes (WKSFORM gives WKS_FORMSIZE).
 *
 * The text has no blanks between tokens (a blank begins a name or a
 * reference). Words are looked up in the range-name table first: "SALES"
 * and "$SALES" (corners as stored) are named ranges, so a one-character
 * name A makes "A1" read as that name followed by 1; text that only begins
 * like a name is read as a cell reference. Function names are matched
 * without regard to case ("@sum").
 *
 * Returns 0, or a status code: 4, 5, 6, 8, 10, 11, 12, 14, 15, 17 for text
 * that does not compile, 16 when the code does not fit (or size is below 2:
 * then nothing is touched). On failure the buffer's first two bytes read 0.
 * Prints nothing. A string constant takes one heap block while it is read,
 * released on every way out. */
int16_t WKSENCODE(int16_t col, int16_t row, const char* text, uint8_t* buffer, int16_t size);

/* WKSDATECODE writes into buffer what WKSENCODE writes for the text
 * "@DATE(year,month,day)" of the three numbers in decimal, at any cell:
 * the date call's code has one shape (three integers, the call, the end),
 * which is filled in here without the lexer and the parser. Numbers below
 * 0, whose text reads as a minus and a number, go through WKSENCODE. Returns
 * 0, or 16 when the code does not fit (the first two bytes then read 0, and
 * with size below 2 nothing is touched). Prints nothing. */
int16_t WKSDATECODE(int16_t year, int16_t month, int16_t day, uint8_t* buffer, int16_t size);

/* WKSDECODE renders an encoded formula (its length word first) as one line
 * of text, one item per opcode with every operand, for inspection:
 *   "len=8: int<1> int<2> plus EOF\n"
 * into buffer, size places, the closing NUL included. The walk is bounded by
 * the length word: code that ends early shows " ??(truncated)" and " EOF\n".
 * Returns 0, or 18 when the text does not fit (the buffer then holds its
 * first size characters and no NUL).
 *
 * WKSDECODE trusts the length word: it reads 2 + that many bytes from
 * formula. For code from a file, whose length word nobody has checked
 * against the record, use WKSDECODEN. */
int16_t WKSDECODE(const uint8_t* formula, char* buffer, int16_t size);

/* WKSDECODEN is WKSDECODE reading no byte at or beyond formula + avail
 * (avail counts the length word). A length word that runs past avail is
 * decoded as far as the bytes go, shown truncated, and reported as 19 once
 * the text is complete. Returns 0, 18 (the text does not fit; wins over 19)
 * or 19. With avail below 2 the text is "len=?: ??(truncated) EOF\n". */
int16_t WKSDECODEN(const uint8_t* formula, size_t avail, char* buffer, int16_t size);

/* WKSFTEXT rebuilds 1-2-3 formula text from an encoded formula (its length
 * word first; no byte at or beyond formula + avail is read) for the formula
 * cell (col, row): "@SUM(B2.B6)", "+B3*$C$4-1.5", "" for the empty formula.
 * Relative references are resolved against (col, row); named ranges come
 * back as their cells; 114 and 55 come back as @APP and @NOW.
 *
 * Its domain: for every code that WKSENCODE produces at (col, row), a cell
 * of the sheet (column 0-255, row 0-8191), with the range-name table as it
 * stands, the text compiles back to the same bytes, and the result is 0. Each
 * reference is spelled on its own so that no range name takes it: in
 * capitals, else in lower case, else in mixed case ("+x1<A1" with the names
 * X and a); when a name takes every spelling, the result is 20. The result
 * is 0 only when WKSENCODE of the text gives exactly the code back: WKSFTEXT
 * checks it.
 *
 * Code that no formula text produces gets the best text and a non-zero
 * result: a negative literal ("-5", which compiles as a minus and 5), an
 * unknown opcode ("??(0x07)"), an operator without operands ("??"), postfix
 * code without the parenthesis opcodes that its grouping needs (the text
 * gets the parentheses), a string holding bytes outside 20h-7Eh ("?" stands
 * for each) or over 1023 characters, a NaN ("??"), a reference outside the
 * sheet ("??"), code without its end opcode: all 20. A length word that runs
 * past avail gives the text of the bytes there and 19. A text (with its NUL)
 * longer than size places gives 18 and a buffer that is no text.
 *
 * Uses the compiler (and so its state and the range-name table); prints
 * nothing. */
int16_t WKSFTEXT(int16_t col, int16_t row, const uint8_t* formula, size_t avail, char* buffer,
                 int16_t size);

/* ---- Values of formulas
 *
 * WKSEVAL computes the value 1-2-3 gives the encoded formula (its length
 * word first; no byte at or beyond formula + avail is read) of the formula
 * cell (col, row), asking cells(data, col, row, &value) for each cell it
 * refers to (once for each cell of a range a function reads) and storing
 * the value in *value. The function fills value and returns 0, or returns
 * non-zero to abandon the evaluation (WKSEVAL then returns -1); a null
 * function makes every cell blank. A label's text is given without its
 * prefix; it needs to stay valid only until the function is called again.
 *
 * The rules are 1-2-3's: a label or a blank cell counts 0 in arithmetic
 * (a string constant there is ERR); @COUNT counts the non-blank cells of
 * its ranges (labels too) and every other argument, @AVG divides by that
 * count, @MIN and @MAX take a label as 0 (and give 0 for no cell); @STD and @VAR are the
 * population's; ERR and NA pass through every operator and function
 * (@ISERR and @ISNA aside; ERR wins over NA); a division by 0, a function
 * outside its domain and every result that is no finite number are ERR;
 * @INT cuts toward zero and @MOD keeps the dividend's sign; @ROUND rounds
 * half away from zero; @DATE takes the years 0 (1900) to 199 (2099) and
 * gives the day numbers of WKSDAYNUM (wks.h), @TIME a fraction of a day;
 * @VLOOKUP and @HLOOKUP find a number by the last key not above it (an
 * ascending table) and a text exactly, without regard to case; the
 * database functions match a record when any criteria row matches all its
 * non-blank cells (a number exactly, a text without regard to case, ?
 * for one character, * at the end for the rest). Comparisons of two texts
 * ignore case. The text functions of later releases compute (@LENGTH,
 * @FIND, @UPPER ...), but a cell holds a number only, so a formula whose
 * value is a text stores ERR, as do @DATEVALUE, @TIMEVALUE, @CELL,
 * @CELLPOINTER, @@, @N, @S, @APP and @CALL. @NOW is the local time of the
 * evaluation, @RAND a number drawn then (0 to below 1).
 *
 * ERR is stored as the bytes 00 00 00 00 00 00 F0 FF (WKS_ERRBITS, an
 * infinity: Gnumeric shows #VALUE!, libwps and wks2csv "nan"), NA as
 * 00 00 00 00 00 00 F8 FF (WKS_NABITS, a quiet NaN: Gnumeric shows
 * #NUM!, having no stored #N/A; libwps "nan"). LibreOffice computes every
 * formula whose stored value is no number itself.
 *
 * Returns 0; 19 (value ERR) for a length word past avail; 14 (value ERR)
 * for code the compiler never writes (an unknown opcode, a missing
 * operand); 10 (ERR) when memory is lacking; -1 (ERR) when cells
 * abandoned it. A formula that would read more than 16 times every cell of
 * the sheet (33554432 cells, counting a range's cells each time a function
 * reads them) is ERR: its reading stops there. Keeps no state: reentrant
 * as the cells function is.
 * wksvalkind tells a stored value's kind: WKSV_NA for NA's bytes,
 * WKSV_ERR for any other infinity or NaN, else WKSV_NUMBER. */
#define WKS_ERRBITS 0xFFF0000000000000ULL
#define WKS_NABITS 0xFFF8000000000000ULL
enum { WKSV_BLANK = 0, WKSV_NUMBER = 1, WKSV_LABEL = 2, WKSV_ERR = 3, WKSV_NA = 4 };

typedef struct WKSVALUE {
  int kind;         /* WKSV_... */
  double number;    /* WKSV_NUMBER */
  const char* text; /* WKSV_LABEL: the text without its prefix */
  size_t textlen;
} WKSVALUE;

typedef int (*WKSCELLS)(void* data, int16_t col, int16_t row, WKSVALUE* value);

int16_t WKSEVAL(int16_t col, int16_t row, const uint8_t* formula, size_t avail, WKSCELLS cells,
                void* data, double* value);
int wksvalkind(double value);

/* ---- Function-name table: 93 rows sorted by name, constant */

enum { WKS_NFUNCS = 93, WKS_ANYARGS = 255 };

typedef struct WKSFUNC {
  char name[20];  /* "@SUM": capitals, NUL-padded */
  uint8_t opcode; /* the function's code in an encoded formula */
  uint8_t nargs;  /* number of arguments; 255 means any number */
} WKSFUNC;

extern const WKSFUNC wksfuncs[WKS_NFUNCS];
extern const int16_t wksnfuncs; /* 93 */
/* The row whose name equals name exactly ("@" included, capitals), or null.
 * A binary search; name may be null (no row). */
const WKSFUNC* wksfuncbyname(const char* name);
/* The first row in table order with this opcode, or null: 114 gives @APP
 * (not @CALL), 55 gives @NOW (not @TODAY). */
const WKSFUNC* wksfuncbyop(unsigned opcode);

/* ---- Range-name table
 *
 * One table for each thread: a thread's rnadd, WKSNAME and WKSOPEN add to
 * its own table, and its compilations, rnfind, rnprefix, rnfirst, rnnext
 * and rnclear see that table alone, so that worksheets written on separate
 * threads never take each other's names, and no call waits for a lock. A
 * name the main thread adds is not seen by another thread: a program that
 * compiles on worker threads adds its names there. A thread's table is
 * released when the thread ends (its entries then become invalid). Within
 * a thread it starts empty and only grows: WKSOPEN
 * adds the NAME and NNAME records of every worksheet it copies, WKSNAME
 * every name it writes, and neither ever clears it, so a second copied
 * worksheet adds its names to the first one's (a name both hold is a
 * duplicate). Only rnclear empties it: a program that writes several
 * worksheets calls it before each, so that a formula of the second never
 * compiles to the cells of a name the first defined,
 *   rnclear(); WKSOPEN(&wk, "", "second.wks"); WKSNAME(&wk, "DATA", ...);
 * and before copying a worksheet, to collect that worksheet's names alone.
 * The compiler reads it for every formula. Names are compared byte for byte (case matters) and may
 * be of any length; the lexer looks at most 15 characters far. Entries live in the emulated heap;
 * lookups are by a hash index beside the 128 chains, so they take the same time however many names
 * there are. */

typedef struct RNENTRY {
  struct RNENTRY* next; /* next entry of the same chain */
  char* name;           /* the entry's own copy of the name */
  int16_t startcol;
  int16_t startrow;
  int16_t endcol;
  int16_t endrow;
} RNENTRY;

/* rnadd adds a named range; the table keeps its own copy of name, and the
 * corners as given (unchecked). Returns 0; 7 for an empty or null name, and
 * also for a name whose first or second character lies outside 32-126 (that
 * name is added, but the lexer can never read it); 1 when the name is there
 * already (the first one's cells stay); 2 or 3 when memory is lacking (the
 * table is then unchanged). */
int16_t rnadd(const char* name, int16_t startcol, int16_t startrow, int16_t endcol, int16_t endrow);
/* The entry whose name equals name, or null. The entry belongs to the table
 * and stays valid until rnclear; read it, never change or free it. */
RNENTRY* rnfind(const char* name);
/* A pass over the calling thread's table: rnfirst starts it and gives the
 * first entry, rnnext each following one; null at the end (and from rnnext
 * with no pass in progress). One cursor for each thread, which passes on
 * other threads never move: a second rnfirst on the thread starts its pass
 * again, and its rnclear ends it. */
RNENTRY* rnfirst(void);
RNENTRY* rnnext(void);
/* Releases every entry and its name and empties the table. Pointers from
 * rnfind, rnfirst and rnnext become invalid. */
void rnclear(void);
/* 2: some name of two or more characters begins with text's first two
 * characters; else 1: text's first character is a one-character name;
 * else 0 (also for an empty or null text). */
int16_t rnprefix(const char* text);

#ifdef __cplusplus
}
#endif

#endif
