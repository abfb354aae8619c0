/* cp/cp.h: text between the code pages the programs meet: the PC's code
 * pages 437, 850, 852 and 866, the Windows pages 1250, 1251 and 1252,
 * ISO-8859-1, -2 and -15, and UTF-8. The tables are the library's own;
 * no locale or other state of the host takes part, and every call is a pure
 * function of its arguments.
 *
 * Pages are named by their numbers (the Windows numbers for the ISO pages
 * and UTF-8). Besides converting, the library reads the usual ways a dBASE
 * table names its code page: the text of a .CPG file, the header's language
 * driver byte, a dBASE 7 language driver name. */
#ifndef TABSHEET_CP_CP_H
#define TABSHEET_CP_CP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The single-byte code pages cpconvert converts, one X(NAME, NUMBER,
 * SHOWN) a page: the page's name is CP_NAME, NUMBER its number, SHOWN how
 * the screen names it (cpshown). Written by cp/make_pages.py, with the
 * pages' tables. */
#define CP_PAGES(X)               \
  X(437, 437, "code page 437")    \
  X(850, 850, "code page 850")    \
  X(852, 852, "code page 852")    \
  X(866, 866, "code page 866")    \
  X(1250, 1250, "code page 1250") \
  X(1251, 1251, "code page 1251") \
  X(1252, 1252, "code page 1252") \
  X(8859_1, 28591, "ISO-8859-1")  \
  X(8859_2, 28592, "ISO-8859-2")  \
  X(8859_15, 28605, "ISO-8859-15")
/* (the end of the list cp/make_pages.py writes) */

/* The code pages cpconvert knows: CP_437 to CP_8859_15 of CP_PAGES, and
 * UTF-8. CP_850 is the page Lotus 1-2-3 readers of today read a worksheet
 * in. */
#define CP_ENUM_(name, number, shown) CP_##name = number,
enum {
  CP_NONE = 0,       /* no code page named */
  CP_PAGES(CP_ENUM_) /* CP_437 = 437 and the others */
  CP_UTF8 = 65001
};
#undef CP_ENUM_

/* The language driver byte that says "ANSI": many writers set it whatever
 * they wrote. cplangid gives 1252 for it, as for the other Windows bytes. */
enum { CP_LDID_ANSI = 0x57 };

/* What a conversion could not write as it was. */
typedef struct CPCOUNT {
  uint32_t nearest; /* characters the target lacks, written as their nearest letter */
  uint32_t unknown; /* characters written as "?" (none near, or no character at all) */
} CPCOUNT;

/* 1 when cpconvert converts from and into page, else 0. */
int cpknown(int page);

/* The page as the screen names it: "UTF-8", "ISO-8859-2", "code page
 * 1250"; into out (size bytes with the NUL, cut to fit); returns out. */
char* cpshown(int page, char* out, size_t size);

/* Converts the n bytes at text from page `from` into page `to` (both
 * known), into out: at most size - 1 bytes and a NUL (size 0 writes
 * nothing). Returns the bytes written without the NUL. A character the
 * target lacks becomes its nearest letter where one is obvious (o with
 * double acute to o with diaeresis, l with stroke to l) and "?" otherwise;
 * a byte that is no character of `from` (undefined in a Windows page, or
 * not UTF-8 in UTF-8 text) becomes "?". Into UTF-8 nothing is written as
 * a part of a character: what would not fit whole is left out. A UTF-8
 * sequence cut short at the end of the text (as writers that count bytes
 * leave a field) is left out and not counted: its character was never
 * stored whole. The counts are added to *count when it is not null. With
 * an unknown page the text is copied as it is. Into a single-byte page
 * out may be text itself: no character takes more bytes there. */
size_t cpconvert(int from, int to, const char* text, size_t n, char* out, size_t size,
                 CPCOUNT* count);

/* How the n bytes at text read as UTF-8. */
enum {
  CPU8_ASCII = 0,   /* no byte above 7Fh */
  CPU8_MULTI = 1,   /* valid, with at least one whole multi-byte sequence */
  CPU8_CUT = 2,     /* ASCII but for a sequence cut short at the end */
  CPU8_INVALID = -1 /* not UTF-8 */
};
/* Checks the n bytes at text as UTF-8 (shortest forms, no surrogates, up
 * to U+10FFFF). A sequence cut short at the end of the text is valid but
 * is no evidence of UTF-8 by itself (CPU8_CUT when it is all there is). */
int cputf8(const char* text, size_t n);

/* The page that the text of a .CPG file names (n bytes: a byte-order mark,
 * blanks and line ends around the name are skipped; the first line only;
 * case, "-", "_" and blanks inside do not matter): "UTF-8", "UTF8" and
 * "65001" give CP_UTF8; "ISO-8859-1", "88591" and "28591" CP_8859_1 (and
 * so for -2 and -15); "1252", "CP1252", "WINDOWS-1252", "ANSI 1252" give
 * 1252 (any number gives that number, a page cpconvert may not know:
 * 932, 936); "ANSI" alone 1252, "OEM" 850, the PC's page. -1 when the
 * text names no code page. */
int cpnamed(const char* text, size_t n);

/* The page of a dBASE language driver byte (offset 29 of the header):
 * 01h 437, 02h 850, 03h 1252, 57h 1252 (CP_LDID_ANSI), 64h 852, 65h 866,
 * C8h 1250, C9h 1251, and the other bytes the dBASE and FoxPro writers
 * use (some name pages cpconvert does not know, such as 7Bh, 932).
 * CP_NONE for 00h and for bytes that name no page. */
int cplangid(uint8_t id);

/* The page of a dBASE 7 language driver name (offset 32, up to 32 bytes):
 * "DB437US0" 437, "DB850WE0" 850, "DBWINUS0" 1252 ("DBWIN" names the
 * Windows ANSI page). CP_NONE for a name it does not read. */
int cplangname(const char* name, size_t n);

#ifdef __cplusplus
}
#endif

#endif
