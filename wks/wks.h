/* wks/wks.h: Lotus 1-2-3 release 1A worksheets: the handle and record
 * stream, the cell and sheet-setting records, the formatted cell writer,
 * the typed view of a cell record, cell address text and the library's
 * status messages. Includes wks/formula/formula.h (compiler, decoders,
 * function and range names, status codes).
 *
 * Failures. The record layer (WKSOPEN, WKSNEXTR, WKSWREC, WKSCLOSE, the
 * record writers, WKSACOL, WKSAROW) prints one line when it fails, beginning
 * "*** " and the routine's name ("*** WKSCLOSE: error closing file"), or a
 * system error as perror writes it ("text: description"), and returns -1 or
 * a null handle. The lines go to standard error, or to the caller's
 * receiver (WKSSETSINK). The formula routines print nothing and return
 * status codes; wkser and wksmsg give their messages. Memory that the host
 * lacks is one of these failures: no C++ exception leaves a routine.
 *
 * Threads. Separate handles may be used on separate threads at once; a
 * handle is used by one thread at a time (it may pass to another between
 * calls, as any caller's data does). Each thread has its own range-name
 * table (formula.h) and its own wksformstatus; the compiler and the
 * decoders keep no state between calls. One sink (WKSSETSINK) serves every
 * thread, and WKSWERR tells a failed close on any thread. The library
 * allocates no handle: the caller's storage holds it. What a handle that
 * computes formula values keeps (from its first WKSFORM to WKSCLOSE) the
 * library holds for that handle alone, in a registry under a lock.
 *
 * File names. A program that uses the library on its own gets the host's
 * names exactly as given ("report.wks" is report.wks, "a\b.wks" a name with
 * a backslash). Inside the emulated PC (the tabsheet program) names follow
 * DOS: "\" separates folders and a name that does not exist as typed is
 * found without regard to case. */
#ifndef TABSHEET_WKS_WKS_H
#define TABSHEET_WKS_WKS_H

#include <stddef.h>
#include <stdint.h>

#include "cp/cp.h"
#include "wks/formula/formula.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version: these macros give the one a program was built
 * with, wksversion the one it runs with (the shared library may be newer;
 * its major version is the 1 of libtabsheet.so.1). The build checks the
 * macros against the project's version. */
#define TABSHEET_VERSION_MAJOR 1
#define TABSHEET_VERSION_MINOR 1
#define TABSHEET_VERSION_PATCH 0
#define TABSHEET_VERSION_STRING "1.1.0"
/* 10000 * major + 100 * minor + patch: 10100 for 1.1.0. */
#define TABSHEET_VERSION \
  (TABSHEET_VERSION_MAJOR * 10000 + TABSHEET_VERSION_MINOR * 100 + TABSHEET_VERSION_PATCH)

enum { WKS_BODYMAX = 2073 }; /* room for the largest record the library builds */
/* Every record begins with a header of its 16-bit opcode and 16-bit body
 * length; the library writes the BOF body of release 1A. A sheet without a
 * window record shows its columns 9 characters wide. */
enum { WKS_HEADSIZE = 4, WKS_RELEASE1A = 0x0404, WKS_DEFWIDTH = 9 };

/* Record types. */
enum {
  WKS_BOF = 0,     /* body: 16-bit release, 0404h for release 1A */
  WKS_EOF = 1,     /* no body */
  WKS_WINDOW1 = 7, /* 31 bytes: cursor, default format and width, titles */
  WKS_COLW1 = 8,   /* 16-bit column, 8-bit width */
  WKS_NAME = 11,   /* 16-byte name NUL-padded, four 16-bit corners */
  WKS_INTEGER = 13,
  WKS_NUMBER = 14,
  WKS_LABEL = 15,
  WKS_FORMULA = 16,
  WKS_NNAME = 71 /* as NAME, and more bytes after the first 24 */
};

/* The sheet: columns 0 (A) to 255 (IV), rows 0 (row 1) to 8191 (row 8192). */
enum { WKS_MAXCOL = 255, WKS_MAXROW = 8191 };

/* ---- The format byte: bit 7 protection, bits 6-4 the type, bits 3-0 the
 * decimals (0-15) of types fixed to comma, or the special format of type
 * special. WKSF_PROTECT | WKSF_COMMA | 2 is 0xC2, protected comma with two
 * decimals; WKSF_SPECIAL | WKSF_DMY is 0x72, an unprotected date.
 *
 * WKSF_DEFAULT (0x20) as a format argument stands for the default format:
 * the cell writers store 0xFF (protected, the sheet's default) and WKSWIN1
 * stores 0xF1 (protected, general). So 0x20 itself, unprotected currency
 * with no decimals, can never be written; use 0xA0, protected, instead. */
enum {
  WKSF_PROTECT = 0x80,
  WKSF_TYPEMASK = 0x70,
  WKSF_LOWMASK = 0x0F,
  /* types */
  WKSF_FIXED = 0x00,
  WKSF_SCIENTIFIC = 0x10,
  WKSF_CURRENCY = 0x20,
  WKSF_PERCENT = 0x30,
  WKSF_COMMA = 0x40,
  WKSF_SPECIAL = 0x70,
  /* special formats, with WKSF_SPECIAL */
  WKSF_PLUSMINUS = 0x00, /* a bar chart of + or - */
  WKSF_GENERAL = 0x01,
  WKSF_DMY = 0x02, /* day-month-year */
  WKSF_DM = 0x03,  /* day-month */
  WKSF_MY = 0x04,  /* month-year */
  WKSF_TEXT = 0x05,
  WKSF_SHEET = 0x0F, /* the sheet's default format */
  /* the format argument for the default */
  WKSF_DEFAULT = 0x20
};

/* The format byte of a type (WKSF_FIXED to WKSF_COMMA, or WKSF_SPECIAL,
 * with WKSF_PROTECT or'ed in for a protected cell) and its decimals (0-15),
 * or for WKSF_SPECIAL its special format (WKSF_PLUSMINUS to WKSF_TEXT, or
 * WKSF_SHEET): wksfmt(WKSF_PROTECT | WKSF_COMMA, 2) is 0xC2,
 * wksfmt(WKSF_SPECIAL, WKSF_DMY) 0x72. -1 for any other type or decimals,
 * and for unprotected currency with no decimals (0x20), which the writers
 * take for WKSF_DEFAULT. Prints nothing. */
int wksfmt(int type, int decimals);
/* The words for a format byte (the low byte of format), as wksdump shows
 * them: "protected, comma 2 decimals", "unprotected, date D-M-Y",
 * "protected, default", "unprotected, unknown format 6/3"; into out (size
 * bytes with the NUL, cut to fit: WKS_FMTTEXTMAX holds any). Returns out. */
enum { WKS_FMTTEXTMAX = 40 };
char* wksfmttext(int format, char* out, size_t size);

/* The worksheet handle. opcode, length and body are the current record
 * exactly as in the file: one write of 4 + length bytes from opcode on.
 * After WKSOPEN for reading, it holds the first record; after WKSNEXTR,
 * the record just read; after a writer, the record just written. */
typedef struct WKSFILE {
  int16_t fd;
  char mode; /* 'r' or 'w' */
  uint16_t opcode;
  uint16_t length;
  uint8_t body[WKS_BODYMAX];
} WKSFILE;

/* ---- Record stream
 *
 * WKSOPEN fills the caller's storage and returns it, or null on failure
 * (with a line on standard error; nothing stays open). input and output are
 * file names, "" (or null) meaning none:
 *   input only:  opens a worksheet for reading; the handle holds its first
 *                record (a file whose first record cannot be read, or is
 *                EOF, is refused).
 *   output only: creates a worksheet; its BOF record (release 1A) is written.
 *   both:        creates output as a copy of input without its EOF record,
 *                ready for more records. Every NAME and NNAME record is also
 *                added to the thread's range-name table (formula.h), which WKSOPEN
 *                never clears; a name it refuses (a duplicate) is reported
 *                with "*** WKSOPEN: message" and its record copied all the
 *                same. A copy onto the input (same name, a link, another
 *                spelling) is refused before the output is touched.
 * Both empty is refused.
 *
 * Writing is all or nothing: the worksheet is written under a temporary
 * name in the output's folder (created exclusively, never through a link)
 * and given its name only by a successful WKSCLOSE, after the EOF record is
 * written and the file flushed to disk and closed. A run that fails or is
 * stopped leaves the previous file under that name untouched. A name that
 * is a symbolic link to a regular file replaces the link's target, which
 * keeps its permission bits; a target that is no regular file (a device, a
 * FIFO) is written directly.
 *
 * The handle's life: WKSOPEN, then any number of WKSNEXTR (reading) or
 * writes (writing), then WKSCLOSE once. The handle owns its file from a
 * successful WKSOPEN to WKSCLOSE. */
WKSFILE* WKSOPEN(WKSFILE* storage, const char* input, const char* output);

/* Reads the next record into the handle. Returns 0 for a record other than
 * EOF, -1 at the EOF record (opcode then reads WKS_EOF; its body is not
 * read) or on failure, with a line that names the file as WKSOPEN was given
 * it: a file that ends inside a record ("*** WKSNEXTR: A.WKS ends inside a
 * record (body request 13 bytes; read 6 bytes)") or before its EOF record,
 * a read error ("*** WKSNEXTR: error reading A.WKS: reason"), a length above
 * WKS_BODYMAX, refused before anything is read ("*** WKSNEXTR: A.WKS is
 * damaged: record length N exceeds 2073 bytes"; for the first record, which
 * WKSOPEN reads, "is not a worksheet", as for an empty file), a handle not
 * open for reading ("*** WKSNEXTR: the handle is not open"). The EOF record
 * prints nothing. After a failed read opcode never reads WKS_EOF (a header
 * cut after its bytes 01 00 is no end): it holds 0xFFFF for a short header. */
int WKSNEXTR(WKSFILE* wk);

/* Writes the handle's current record (4 + length bytes from opcode) to the
 * file. Returns 0, or -1 with a line on standard error: a length above
 * WKS_BODYMAX (nothing written), a failed or short write, a handle not open
 * for writing ("*** WKSWREC: the handle is not open"). After a failed
 * write the stream is in an error state: every further write fails too,
 * and the worksheet is not given its name at WKSCLOSE. The return values
 * are how a caller learns of a failed write. */
int WKSWREC(WKSFILE* wk);

/* Closes the handle. Open for writing: writes the EOF record, flushes and
 * closes the file, and gives it its name. Returns 0, or -1 with a line on
 * standard error ("*** WKSCLOSE: error writing eof record", "*** WKSCLOSE:
 * error closing file: reason"), also when an earlier write had failed; the
 * previous file under the name is then left as it was. The name is given
 * only while it still holds the file it held at WKSOPEN (or is still free):
 * otherwise nothing is replaced and the reason is "File exists" (EEXIST).
 * After the rename the name must hold the file written: when another process
 * had put a file of its own under the temporary's name, the names are put
 * back as they were, that file is left, and the reason is "Temporary file
 * replaced" (WKS_ETEMPREPLACED, an error number of the library's own). A failed
 * fsync of the folder after the rename also fails the close, though the file
 * is in place. Afterwards the handle holds no file; a second WKSCLOSE, or one
 * after a failed WKSOPEN, fails with "*** WKSCLOSE: the handle is not open",
 * and WKSWERR gives the cause of a failed close until the storage is opened
 * again. */
int WKSCLOSE(WKSFILE* wk);
enum { WKS_ETEMPREPLACED = 0x5754 }; /* WKSWERR: the temporary was replaced during the run */
/* The system's error number (errno) of the first failed write of a worksheet
 * open for writing (or WKS_ETEMPREPLACED after WKSCLOSE), 0 while every
 * write has succeeded. A failed write is
 * sticky: every later write fails with it and WKSCLOSE fails, leaving the
 * file of the output's name as it was. Writers also return -1 for what they
 * refuse (a formula that does not compile, say); this tells the two apart. */
int WKSWERR(const WKSFILE* wk);

/* ---- Cell and sheet-setting records
 *
 * Every writer takes a handle open for writing, builds its record in the
 * handle and writes it at once with WKSWREC: 0 when written, -1 otherwise
 * (with a line on standard error). Records go to the file in call order;
 * nothing is sorted or remembered. Only the low byte of a format argument
 * counts; WKSF_DEFAULT stands for the default format.
 *
 * The cell writers refuse a column outside 0-255 or a row outside 0-8191
 * with "*** WKSNUM: Column (300) out of range" or "*** WKSNUM: Row (9000)
 * out of range" (the routine's own name), and write nothing. */

/* The label prefix characters: ' left, " right, ^ centred, \ repeated, |.
 *
 * Labels are text in code page 850: every reader of a release 1A worksheet
 * of today (LibreOffice, Gnumeric, libwps) reads a label's bytes in it.
 * WKSLABEL, WKSCHAR, WKSTEXT and WKSPRINTF store the bytes they are given
 * as they are; WKSLABELU8 takes UTF-8 text and converts it. */
#define WKS_LABEL_PREFIXES "'\"\\^|"
/* The longest label text a cell holds, in characters, its prefix included:
 * the label writers cut longer text to it. */
enum { WKS_LABELMAX = 240 };
/* A label: text that begins with a prefix (WKS_LABEL_PREFIXES) is stored as
 * it is, any other gets ' in front; the stored text is cut to 240
 * characters (WKS_LABELMAX), prefix included. A null text is "". The bytes
 * are stored as they are, and read as code page 850. */
int WKSLABEL(WKSFILE* wk, int format, int16_t col, int16_t row, const char* text);
/* As WKSLABEL, for NUL-terminated UTF-8 text ("Gr\xC3\xBC\xC3\x9Fe \xE2\x82\xAC",
 * Gruesse with u umlaut and sharp s, and the euro sign): the text is converted into code page
 * 850 with cpconvert (cp/cp.h), a character 850 lacks becoming its nearest
 * letter where one is obvious and "?" otherwise, as is every byte that is
 * not UTF-8. The cut to 240 characters, prefix included, comes after the
 * conversion, so it never falls inside a character. The characters stored
 * as their nearest letter and as "?" are added to *count when count is not
 * null (those of a cell refused for its place are not). Refuses a cell off
 * the sheet as the other cell writers do ("*** WKSLABELU8: Column (300) out
 * of range"). */
int WKSLABELU8(WKSFILE* wk, int format, int16_t col, int16_t row, const char* text, CPCOUNT* count);
/* A left-aligned label of the one character ch (its low byte, whatever it is). */
int WKSCHAR(WKSFILE* wk, int format, int16_t col, int16_t row, int ch);
/* A left-aligned label of text's first len bytes exactly as they are (a
 * NUL among them ends the text), whatever its first character: ' and the
 * text, cut to 240 characters with the prefix. text may be null when len
 * is 0. For text that is not NUL-terminated, such as a field read in place. */
int WKSTEXT(WKSFILE* wk, int format, int16_t col, int16_t row, const char* text, size_t len);
int WKSINT(WKSFILE* wk, int format, int16_t col, int16_t row, int16_t value);
int WKSNUM(WKSFILE* wk, int format, int16_t col, int16_t row, double value);
/* A formula cell: text is compiled by WKSENCODE for this cell (at most 2046
 * code bytes) and stored with the value 1-2-3 computes for it (WKSEVAL,
 * formula.h: ERR and NA as WKS_ERRBITS and WKS_NABITS). Text that does not
 * compile writes nothing and returns -1; its line names the cell and the
 * text, the status code's message (wkser) and what in the text is wrong:
 * "*** WKSFORM: cell C1, \"+A1 + B1\": Bad column specified in formula: a
 * blank at character 4 (a formula has no blanks between tokens)".
 * wksformstatus gives the status code.
 *
 * The cells a formula reads are those written to the handle before it, by
 * any writer, WKSWREC and the copy of WKSOPEN included (the last record of
 * a cell counts; a formula written with a value, by WKSFORMV or WKSDATE,
 * counts with that value). A formula that reads a cell not written yet (a
 * blank in a range is one) is stored with 0 and gets its value at WKSCLOSE,
 * written in place before the EOF record, when the cells it reads are all
 * known: a cell never written is blank then. A formula that reaches itself
 * through others (a circle; 1-2-3 flags CIRC) reads itself as ERR.
 *
 * What it costs: nothing until the first WKSFORM on a handle. From then
 * on the library keeps, for that handle alone, every cell written to it
 * (a label with its text, a waiting formula with its code: about 120 bytes
 * a cell and the text), reading back from the output what was written
 * before; WKSCLOSE, whatever its result, releases it. An output that cannot
 * be read back (a pipe, a device, standard output not open for reading)
 * keeps nothing: there a formula that reads no cell gets its value and any
 * other is stored with 0. */
int WKSFORM(WKSFILE* wk, int format, int16_t col, int16_t row, const char* text);
/* As WKSFORM, with value as the cell's stored value, its eight bytes as
 * given (a NaN or an infinity too). 1-2-3 computes every formula again when
 * it loads a worksheet, but other readers show the stored value, or compute
 * only a formula whose value is 0 (LibreOffice): give the value the formula
 * has, @DATE's day number (WKSDAYNUM) or a total's sum. Its failure lines
 * begin "*** WKSFORMV: ". */
int WKSFORMV(WKSFILE* wk, int format, int16_t col, int16_t row, const char* text, double value);
/* The formula cell of @DATE(year,month,day) (year counted from 1900, as
 * @DATE takes it) with value as its stored value (the day number,
 * WKSDAYNUM, for a date readers show): byte for byte the record WKSFORMV
 * writes for that text and value, the code built by WKSDATECODE without the
 * compiler. Parts that @DATE refuses, a year outside 0-199, a month outside
 * 1-12 or a day its month lacks (29 February 1900 is day 60, as 1-2-3
 * counts it), write nothing and return -1: "*** WKSDATE: cell A1,
 * \"@DATE(300,6,11)\": not a date of 1900-2099: year 300 is outside 0-199
 * (1900-2099)". Its failure lines begin "*** WKSDATE: ". */
int WKSDATE(WKSFILE* wk, int format, int16_t col, int16_t row, int16_t year, int16_t month,
            int16_t day, double value);
/* The status of this thread's last WKSFORM, WKSFORMV or WKSDATE call: 0
 * when its formula compiled (whether or not the record was then written:
 * WKSWERR tells a failed write), the compiler's status code (1-20, as
 * WKSENCODE returns it; wkser gives its message) when it did not, -1 when
 * the call refused its cell or its date parts before compiling. 0 before
 * the thread's first call. Each thread has its own. */
int16_t wksformstatus(void);
/* The widest column, in characters: a width is stored in one byte. */
enum { WKS_WIDTHMAX = 255 };
/* A column's width, 0-255 characters (WKS_WIDTHMAX; "*** WPARM11: Column
 * (%d) out of range", "*** WPARM11: width (%d) out of range"). */
int WPARM11(WKSFILE* wk, int16_t col, int16_t width);
/* The window settings: default column width (0: 9), default format (0x20:
 * 0xF1), title columns and rows kept in view, the cursor (0: just after the
 * titles). */
int WKSWIN1(WKSFILE* wk, int16_t colwidth, int format, int16_t titlecols, int16_t titlerows,
            int16_t curcol, int16_t currow);
/* A named range: a NAME record of the name (at most 15 characters of codes
 * 32-126, NUL-padded to 16 bytes) and its first and last cell. The name is
 * also added to the range-name table, so that later formulas can use it.
 * Refused, with a line and nothing written: a name that is empty, longer
 * than 15 characters or holds other codes ("*** WKSNAME: Invalid range
 * name"), a corner outside the sheet, a name the table holds already
 * ("*** WKSNAME: Duplicate range name"), no memory. A name stays in the
 * table even if its record then fails to be written. */
int WKSNAME(WKSFILE* wk, const char* name, int16_t startcol, int16_t startrow, int16_t endcol,
            int16_t endrow);

/* ---- The record just read, as a cell
 *
 * WKSGETCELL fills cell from the handle's current record when it is an
 * INTEGER, NUMBER, LABEL or FORMULA record long enough for its kind, and
 * returns 0; otherwise kind is WKSK_NONE and it returns -1. Only bytes
 * within the record's length are read. text and code point into the
 * handle's body: valid until the next read or write with the handle. */
enum { WKSK_NONE = 0, WKSK_INTEGER = 1, WKSK_NUMBER = 2, WKSK_LABEL = 3, WKSK_FORMULA = 4 };

typedef struct WKSCELL {
  int kind;    /* WKSK_... */
  int16_t col; /* as stored; not checked against the sheet */
  int16_t row;
  uint8_t format;      /* the format byte as stored */
  int16_t integer;     /* INTEGER: the value */
  double number;       /* NUMBER: the value; FORMULA: the stored value */
  const char* text;    /* LABEL: the text, its prefix first, not NUL-terminated */
  size_t textlen;      /* its length: up to the NUL, or to the record's end */
  int terminated;      /* LABEL: 1 when the record holds the text's NUL */
  const uint8_t* code; /* FORMULA: the encoded formula, its length word first */
  size_t codelen;      /* bytes of it the record holds, the length word included:
                          the avail of WKSDECODEN and WKSFTEXT */
} WKSCELL;

int WKSGETCELL(const WKSFILE* wk, WKSCELL* cell);

/* ---- The record just read, as sheet settings
 *
 * Each fills its view from the handle's current record when it is of its
 * type and long enough, and returns 0; otherwise the view is zeroed and it
 * returns -1. Only bytes within the record's length are read; values are
 * as stored, not checked against the sheet. They read what the writers
 * write: the views of a record written with WKSWIN1, WPARM11 or WKSNAME
 * give back the values it was written with. */

/* BOF: the release word (WKS_RELEASE1A from this library). */
int WKSGETBOF(const WKSFILE* wk, uint16_t* release);

/* WINDOW1, 31 bytes: what WKSWIN1 writes. */
typedef struct WKSWINDOW {
  int16_t curcol; /* the cursor */
  int16_t currow;
  uint8_t format;     /* the default format byte as stored */
  int16_t colwidth;   /* the default column width */
  int16_t screencols; /* columns and rows on the screen */
  int16_t screenrows;
  int16_t leftcol; /* the first column and row the window shows */
  int16_t toprow;
  int16_t titlecols; /* title columns and rows kept in view */
  int16_t titlerows;
  int16_t titlecol; /* where the titles begin */
  int16_t titlerow;
  int16_t bordercols; /* the borders' width and height */
  int16_t borderrows;
  int16_t winwidth;    /* the window's width in characters */
  uint8_t reserved[2]; /* bytes 5 and 30, 0 as this library writes them */
} WKSWINDOW;

int WKSGETWIN(const WKSFILE* wk, WKSWINDOW* win);

/* COLW1, 3 bytes: a column's width, as WPARM11 writes it. */
typedef struct WKSCOLW {
  int16_t col;
  uint8_t width;
} WKSCOLW;

int WKSGETCOLW(const WKSFILE* wk, WKSCOLW* colw);

/* NAME (24 bytes) or NNAME (24 bytes and more): a named range. name points
 * into the handle's body, valid until the next read or write with it. */
typedef struct WKSRANGE {
  const char* name; /* the name's bytes, not NUL-terminated */
  size_t namelen;   /* up to the NUL, at most 16 */
  int terminated;   /* 1 when the 16 name bytes hold the NUL */
  int16_t startcol; /* the first and last cell */
  int16_t startrow;
  int16_t endcol;
  int16_t endrow;
  size_t extra; /* bytes after the first 24 (an NNAME's) */
} WKSRANGE;

int WKSGETNAME(const WKSFILE* wk, WKSRANGE* range);

/* ---- Computed values of a worksheet read
 *
 * A WKSCALC holds the cells of the records given to it with WKSCALCPUT (the
 * handle's current record: every cell record counts, others are passed
 * over; the last record of a cell counts) and computes every formula cell
 * among them from its code, as WKSFORM's values are computed, when
 * WKSCALCVAL first asks: a cell never given is blank, a circle reads as
 * ERR. WKSCALCVAL gives the computed value of the formula cell (col, row)
 * and returns 0, or -1 when no formula cell is there. A record put after
 * that has every formula computed again at the next WKSCALCVAL. It keeps
 * about 120 bytes a cell, the labels' text and the formulas' code; null
 * from WKSCALCNEW and -1 from WKSCALCPUT when memory is lacking.
 * WKSCALCFREE releases it (null is allowed). One WKSCALC is for one thread
 * at a time.
 *
 * WKSRECALC reads the worksheet input and writes output (which may be
 * input itself: the file is replaced whole) as its copy, record for
 * record, each formula cell holding its computed value. Returns 0, or -1
 * with a line ("*** WKSRECALC: name: damaged worksheet", or WKSOPEN's and
 * WKSCLOSE's); the output is then left as it was. */
typedef struct WKSCALC WKSCALC;
WKSCALC* WKSCALCNEW(void);
int WKSCALCPUT(WKSCALC* calc, const WKSFILE* wk);
int WKSCALCVAL(WKSCALC* calc, int16_t col, int16_t row, double* value);
void WKSCALCFREE(WKSCALC* calc);
int WKSRECALC(const char* input, const char* output);

/* ---- Formatted cell writer
 *
 * WKSPRINTF writes one cell per conversion of format at (*col, *row) and
 * moves *col one to the right; a newline in format moves to startcol of the
 * next row. %s writes a right-aligned label ("%-s" the text as given), %c a
 * one-character label, %d and %i an integer cell (%ld: the low 16 bits),
 * %f a number (%.Nf, N 0-15: protected fixed with N decimals, else the
 * default format). Literal text writes nothing. Any other conversion writes
 * the label "x: UNRECOGNIZED TYPE" and ends the call. Returns 0 always; a
 * failed cell has printed its line and the next goes on. */
int WKSPRINTF(WKSFILE* wk, int16_t* col, int16_t* row, int16_t startcol, const char* format, ...);
/* The scanner of WKSPRINTF: finds the next conversion of the format text
 * at *cursor and advances *cursor past it. Returns 1 with conversion (or
 * '\n'), flag ('-' or ' '), size ('l', 'h' or ' ') and precision (-1 for
 * none) set, or 0 at the end. */
int wksnextconv(const char** cursor, char* conversion, char* flag, char* size, int16_t* precision);
/* wksnextconv by its former name, kept for programs that call it so. */
int wksnextspec(const char** cursor, char* conversion, char* flag, char* size, int16_t* precision);
/* The format byte for a %f precision: 0x80 + precision for 0-15, else 0x20. */
int wksprecfmt(int16_t precision);

/* ---- Dates: 1-2-3's day numbers, the values of @DATE
 *
 * Day 1 is 1 January 1900. 1-2-3 counts a 29 February 1900, day 60, which
 * the calendar lacks: 28 February 1900 is day 59, 1 March 1900 day 61, and
 * every later date is one more than its days since 31 December 1899
 * (11 June 1987 is 31939). The last is 31 December 2099, day 73050; @DATE
 * takes the years 1900 (0) to 2099 (199).
 *
 * WKSDAYNUM gives the day number of a date (the year in full, 1900-2099),
 * or 0 for a year outside 1900-2099, a month outside 1-12 or a day the
 * month lacks (29 February 1900 has day 60). WKSDAYDATE gives the date of
 * day number daynum in *year, *month and *day (each may be null): 0, or -1
 * for a number outside 1-73050, with the three left as they were. Neither
 * prints anything. */
enum { WKS_FIRSTYEAR = 1900, WKS_LASTYEAR = 2099, WKS_LASTDAY = 73050 };
int32_t WKSDAYNUM(int year, int month, int day);
int WKSDAYDATE(int32_t daynum, int* year, int* month, int* day);

/* ---- Cell address text
 *
 * wkscolnames[c] is the name of column c, "A" to "IV". WKSACOL appends the
 * column's letters, WKSAROW the row's number (row + 1), to the
 * NUL-terminated text, which must have room for 2 letters or 4 digits and
 * the NUL. Return 0, or -1 for a column outside 0-255 or a row outside
 * 0-8191 ("*** WKSACOL: Column (%d) out of range", "*** WKSAROW: Row (%d)
 * out of range"), the text unchanged. */
extern const char wkscolnames[256][3];
int WKSACOL(char* text, int16_t col);
int WKSAROW(char* text, int16_t row);

/* ---- Status messages: the constant message of a status code (formula.h),
 * "wkser: invalid error value" for 0 and every code outside 1-20. Never
 * null; the text belongs to the library. */
const char* wkser(int16_t code);
/* As wkser, but 0 gives "No error": the text for any status a routine
 * returns, success included. */
const char* wksmsg(int16_t code);

/* ---- Version: TABSHEET_VERSION of the library that runs; when string is
 * not null, also its TABSHEET_VERSION_STRING. */
long wksversion(const char** string);

/* ---- Failure lines
 *
 * Every failure line of the library (the record layer's "*** " lines and
 * its system-error lines, those of WKSOPEN for the names it refuses
 * included) goes to one receiver: standard error, or the function last
 * installed with WKSSETSINK. It is called once per line with the line as
 * the library would write it, NUL-terminated, its line end included, and
 * with the data pointer given at installation; the line is valid during the
 * call only. A sink that does nothing silences the library; a null sink
 * brings back standard error. WKSGETSINK gives the installed sink (null for
 * standard error) and, when data is not null, its data pointer. One sink for
 * the process: any thread may install it, and every thread's lines go to
 * the sink installed when each line is written (a sink called from several
 * threads at once takes care of its own data). The routines' results are
 * the same whichever sink receives their lines. */
typedef void (*WKSSINK)(const char* line, void* data);
void WKSSETSINK(WKSSINK sink, void* data);
WKSSINK WKSGETSINK(void** data);

#ifdef __cplusplus
}
#endif

#endif
