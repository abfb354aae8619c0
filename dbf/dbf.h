/* dbf/dbf.h: reading dBASE and FoxPro tables (dBASE II, III, IV, 5 and 7,
 * FoxBASE, FoxPro, Visual FoxPro) and their memo files: the header, the
 * field descriptors, one record at a time by its number, one field's text
 * or bytes, its memo text, its null bit. The table and memo files are opened
 * for reading only and never changed.
 *
 * The handle's life: fill name, dbfopen (0), then any number of dbfgoto and
 * dbffield, then dbfclose once. The handle lives in the caller's storage;
 * from a successful dbfopen to dbfclose it owns the open files, the
 * descriptor array, the record buffer, the memo file's name and the
 * reader's own part (taken from the emulated heap).
 * Nothing is printed: the results say what failed, and dbfer gives each
 * code's message. Memory that the host lacks is one of these failures: no
 * C++ exception leaves a routine. The reader keeps no state outside the
 * handle; a handle is used by one caller at a time.
 *
 * File names: a program that uses the library on its own gets the host's
 * name exactly as given; inside the emulated PC (the tabsheet program) the
 * name follows DOS ("\" separates folders, a name that does not exist as
 * typed is found without regard to case). */
#ifndef TABSHEET_DBF_DBF_H
#define TABSHEET_DBF_DBF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of dbfopen and dbfgoto; dbfer gives their messages. */
enum {
  DBF_OK = 0,
  DBF_ENOFILE = 2,   /* the file cannot be opened */
  DBF_ENOMEM = 8,    /* memory lacking */
  DBF_ENOTDBF = 11,  /* no table of any known version */
  DBF_EDAMAGED = 12, /* a table of a known version whose header is damaged */
  DBF_EREAD = 30,    /* the system refused a read of the table ("read fault"; errno says why) */
  DBF_ESHORT = 38,   /* the record lies past the end of the file: the table is cut short */
  DBF_ERANGE = 105   /* record number out of range */
};

/* The table formats dbfopen tells apart (DBFFILE.format); dbfversion names
 * them. Each is read by its own layout. */
enum {
  DBF_DBASE3 = 0,  /* 03h, 83h (dBASE III, and FoxPro's tables of these bytes) */
  DBF_DBASE2 = 1,  /* 02h with dBASE II's header */
  DBF_FOXBASE = 2, /* 02h with dBASE III's header, FBh */
  DBF_DBASE4 = 3,  /* 04h with 32-byte descriptors, 43h, 63h, 7Bh, 8Bh, CBh */
  DBF_DBASE5 = 4,  /* 05h */
  DBF_DBASE7 = 5,  /* 8Ch, and 04h with 48-byte descriptors */
  DBF_FOXPRO = 6,  /* F5h */
  DBF_VFP = 7      /* 30h, 31h, 32h: Visual FoxPro */
};

/* The memo file formats (DBFFILE.memoformat). */
enum {
  DBF_MEMO_NONE = 0, /* no field of the table points into a memo file */
  DBF_MEMO_DBT3 = 1, /* .DBT of dBASE III: 512-byte blocks, a memo ends at 1Ah */
  DBF_MEMO_DBT4 = 2, /* .DBT of dBASE IV and 7: block size in its header, block headers */
  DBF_MEMO_FPT = 3   /* .FPT of FoxPro: big-endian block size and block headers */
};

/* Results of dbfmemo other than a length. */
enum {
  DBF_MEMO_NOFILE = -2,   /* the memo file was not found */
  DBF_MEMO_DAMAGED = -12, /* the memo file, or this memo's block, is damaged */
  DBF_MEMO_EREAD = -30    /* a read of the memo file failed (errno says why) */
};

/* The most fields a handle delivers (DBFFILE.nfields), and the longest
 * text of a field that dbffield and dbfraw copy: a buffer of
 * DBF_TEXTMAX + 1 bytes takes any with its NUL. */
enum { DBF_FIELDSMAX = 255 };
enum { DBF_TEXTMAX = 255 };

/* The reader's own part of an open handle (full field names, null bits,
 * the memo file's block size); not for callers. */
struct DBFMORE;

/* One field descriptor, 32 bytes as in the file. */
typedef struct DBFFIELD {
  char name[11]; /* field name, NUL-padded; in memory cut to 10 characters
                    and a NUL (dbffieldname gives the whole name) */
  char type;     /* C, D, L, N, M, I, B, ..., or any byte as stored */
  uint32_t data; /* in memory: the field's offset in recbuf */
  uint8_t len;   /* field length in bytes */
  uint8_t dec;   /* decimal count; a long C field's high length byte (dbflength) */
  uint8_t reserved[14];
} DBFFIELD;

/* The first 12 bytes of the file. */
typedef struct DBFHDR {
  uint8_t version; /* the version byte: 0x03, 0x83, 0x30, ... */
  uint8_t year;    /* last update, year - 1900 */
  uint8_t month;
  uint8_t day;
  uint32_t nrecs;
  uint16_t hdrlen;
  uint16_t reclen;
} DBFHDR;

typedef struct DBFFILE {
  char name[4096]; /* the table's file name, a host path; the caller fills it */
  int fp;          /* the open table file */
  uint8_t nfields; /* the fields delivered: the first 255 at most */
  DBFHDR hdr;
  DBFFIELD* fields; /* tablefields descriptors, each with its offset */
  uint8_t* recbuf;  /* the current record, hdr.reclen bytes */
  /* The number of (visible) fields the table has, from its field list. A
   * table of more than 255 fields opens with its first 255 (nfields); the
   * others are described in fields but never delivered by dbffield. */
  uint16_t tablefields;
  uint8_t format;   /* DBF_DBASE3, DBF_VFP, ...: the layout the table was read by */
  uint8_t language; /* the language driver byte (offset 29; 0 for dBASE II) */
  /* The memo file: its format (DBF_MEMO_NONE when no field points into
   * one), its name beside the table (heap, NUL-terminated; null without a
   * memo format), the open file (-1 when not open), and memostatus: DBF_OK,
   * DBF_ENOFILE (not found: no file has its name, or a folder on the way is
   * missing), DBF_EDAMAGED (its header is damaged) or DBF_EREAD (the system
   * refused to open it for any other reason, such as no permission, a
   * folder, a loop of links or no handle left, or refused a read of its
   * header, or to tell its length). A memo file that cannot be read never
   * stops dbfopen; dbfmemo then answers so for every memo pointer that is
   * not blank. */
  uint8_t memoformat;
  int16_t memostatus;
  char* memoname;
  int memofp;
  struct DBFMORE* more; /* the reader's own part */
  const char* problem;  /* after DBF_EDAMAGED: what is damaged (dbfproblem) */
} DBFFILE;

/* Opens the table named by db->name (NUL-terminated within its 4096 bytes)
 * and reads its header and field descriptors by the layout of its version,
 * then opens its memo file when a field points into one: the name as given
 * with the suffix of its last part replaced by .DBT or .FPT (in the case of
 * the table's suffix). Returns DBF_OK; DBF_ENOFILE when the file cannot be
 * opened (missing, a folder, no access, a name without its NUL); DBF_EREAD
 * when the system refuses a read of its header or field list (an I/O
 * error), with errno telling why: never taken for a table cut short or
 * damaged; DBF_ENOTDBF for no table of a known version (fewer than 12
 * header bytes, a version byte no dBASE or FoxPro writes, month 0);
 * DBF_EDAMAGED for a table of a known version whose header or field list
 * is damaged (dbfproblem says what); DBF_ENOMEM when the heap lacks room. Every
 * failure releases and closes what it took. After it, read nfields,
 * hdr.nrecs, format and fields[i].type and len directly from the handle.
 * Visual FoxPro's hidden _NullFlags field is not among the fields: field i
 * is the table's i-th visible field. A table of more than 255 fields opens
 * with its first 255 (see tablefields). */
int16_t dbfopen(DBFFILE* db);
/* Reads record number (1 to hdr.nrecs) into recbuf. Returns DBF_OK, or
 * DBF_ERANGE for a number outside 1 to nrecs (recbuf unchanged) and for a
 * closed handle. A record that the file holds only in part, or not at all
 * (the file is shorter than its header says), gives DBF_ESHORT and reads
 * its missing bytes as spaces. A read the system refuses (an I/O error)
 * gives DBF_EREAD, with errno telling why; the bytes not read are spaces
 * too, so a caller that goes on never sees an earlier record's bytes.
 * Deleted records (flag "*") are delivered like any other. */
int16_t dbfgoto(DBFFILE* db, uint32_t number);
/* Copies field index (from 1) of the current record into buffer (at least
 * DBF_TEXTMAX + 1 bytes: at most 255 of a field's bytes, the first ones of
 * a longer field; dbflength gives its whole length) with a NUL, exactly as
 * stored (no trimming); returns its type letter, or 0 for an index out of range or a
 * closed handle (and an empty text). A NUL inside the field ends the text
 * early. Before the first dbfgoto the record reads as spaces. */
char dbffield(DBFFILE* db, int16_t index, char* buffer);
/* Copies the bytes of field index (from 1) of the current record into
 * buffer (at least DBF_TEXTMAX + 1 bytes), NULs included, and a NUL behind
 * them; returns their number, 0 for an index out of range or a closed handle. */
int dbfraw(DBFFILE* db, int16_t index, char* buffer);
/* Where field index (from 1) lies in recbuf, for reading the current
 * record's bytes in place, as dbfraw would copy them: its offset into
 * *offset, and its number of bytes (its length, clipped to the record and
 * to 255; a longer field's bytes run on for dbflength bytes) returned; 0, and *offset 0, for an
 * index out of range or a closed handle. The bytes at recbuf + *offset are the current record's
 * until the next dbfgoto or dbfclose. */
int dbfspan(const DBFFILE* db, int16_t index, uint32_t* offset);
/* The whole length of field index (from 1) in bytes, clipped to the
 * record: its length byte, or for a character field longer than 255 bytes
 * (FoxPro and Clipper keep the high byte in the decimal count, which
 * dbfopen takes so only when the record length proves it) more than
 * dbffield and dbfraw deliver. Its bytes lie from the offset dbfspan gives.
 * 0 for an index out of range or a closed handle. */
int dbflength(const DBFFILE* db, int16_t index);
/* The whole name of field index (from 1): up to 11 characters, 32 for
 * dBASE 7, into buffer (at least 33 bytes) with a NUL; returns its length,
 * 0 (and an empty text) for an index out of range. */
int dbffieldname(const DBFFILE* db, int16_t index, char* buffer);
/* 1 when field index of the current record is null by the table's
 * _NullFlags (Visual FoxPro), 0 otherwise. The bits are numbered as Visual
 * FoxPro numbers them: one for each nullable field, then one more for each
 * V or Q field (its length bit), in field order. */
int dbfisnull(const DBFFILE* db, int16_t index);
/* 1 when the length bit of V or Q field index (Visual FoxPro's varchar
 * and varbinary) is set in the current record's _NullFlags: the value is
 * shorter than the field, and the field's last byte holds its length in
 * bytes. 0 otherwise: the value fills the field, or the field is of
 * another type. */
int dbflenbit(const DBFFILE* db, int16_t index);
/* 1 when field index can be null at all: the table has null flags and a
 * bit among them for the field; 0 otherwise, and dbfisnull is then 0 for
 * every record. */
int dbfnullable(const DBFFILE* db, int16_t index);
/* The memo that field index of the current record points at: at most
 * size - 1 of its bytes into buffer with a NUL behind them (size at least
 * 1), exactly as stored. Returns the number of bytes delivered, 0 for a
 * blank pointer, an empty memo, a field that points at no memo or an index
 * out of range; DBF_MEMO_NOFILE when the memo file was not found,
 * DBF_MEMO_DAMAGED when it, the pointer or the memo's block is damaged, and
 * DBF_MEMO_EREAD when the system refuses a read of the memo file (now, or
 * when dbfopen opened it: memostatus DBF_EREAD), errno saying why
 * (each only for a pointer that is not blank). Reads no more of the memo
 * file than size bytes and a block header. */
int32_t dbfmemo(DBFFILE* db, int16_t index, char* buffer, uint32_t size);
/* The name of the table's format, "dBASE III", "Visual FoxPro", ... */
const char* dbfversion(const DBFFILE* db);
/* What is damaged in a table that dbfopen answered with DBF_EDAMAGED, as a
 * phrase ("the field list has no terminator"); "" otherwise. */
const char* dbfproblem(const DBFFILE* db);
/* Releases what the handle owns and closes the table and memo files.
 * Returns 0, or -1 when the table's close fails. A handle dbfopen never
 * opened (zeroed) or one closed already owns nothing: nothing is closed,
 * -1 with errno EBADF. The handle must not be used afterwards until it is
 * opened anew. */
int dbfclose(DBFFILE* db);
/* The constant message of a code of dbfopen, dbfgoto or dbfmemo ("Damaged
 * table", "Memo file not found"): "No error" for DBF_OK, "dbfer: invalid error value" for a value
 * that is no code. Never null; the text belongs to the library. */
const char* dbfer(int16_t code);

/* ---- Typed values of the current record
 *
 * Results of dbfnumber, dbfcurrency and dbfdate: what the field holds.
 * The value's place is filled only for DBF_VALUE and DBF_PARTIAL (a number
 * and a date are 0, every part, otherwise). */
enum {
  DBF_VALUE = 0,   /* a value */
  DBF_BLANK = 1,   /* no value stored: a numeric field of blanks, a blank date
                      (blanks, empty, 00000000), a date-time of no day, dBASE
                      7's O or I field of zero bytes (how writers store a null) */
  DBF_NULL = 2,    /* null by the table's _NullFlags (Visual FoxPro) */
  DBF_PARTIAL = 3, /* N or F text that is a number only in part: "1,200.00"
                      reads 1, the value given */
  DBF_NOVALUE = 4, /* bytes that are no value of the type: a double that is no
                      number (NaN), a D field whose digits name no day, a
                      date-time outside years 1 to 9999 */
  DBF_NOTYPE = -1  /* an index out of range, a closed handle, or a field of
                      a type the call does not read */
};

/* Field index (from 1 to tablefields: the fields past the first 255 too)
 * of the current record as a number, into *value: N and F by their decimal
 * text (blanks, then a sign, digits, a point and an exponent, as atof reads
 * decimal text; nothing else such as "nan" or hexadecimal); I and +, 32-bit
 * integers (little-endian; in dBASE 7 big-endian with the sign bit
 * flipped); Y, currency, a 64-bit integer of ten-thousandths; B in Visual
 * FoxPro, a little-endian double; O, dBASE 7's double (big-endian, its
 * sign bit flipped). Returns one of the codes above. */
int dbfnumber(const DBFFILE* db, int16_t index, double* value);
/* A Y field's value exactly, in ten-thousandths, into *units; DBF_VALUE,
 * DBF_NULL or DBF_NOTYPE (a field of another type). */
int dbfcurrency(const DBFFILE* db, int16_t index, int64_t* units);

/* A day, and for a date-time its time of day. */
typedef struct DBFDATE {
  int year;       /* in full: 0 to 9999 for a D field, 1 to 9999 for T and @ */
  int month;      /* 1-12 */
  int day;        /* 1-31 */
  int32_t daynum; /* 1-2-3's day number (WKSDAYNUM): 0 outside 1900-2099;
                     29 February 1900, which 1-2-3 counts, is day 60 */
  int32_t ms;     /* milliseconds since midnight (0 for a D field) */
} DBFDATE;

/* Field index (from 1 to tablefields) of the current record as a date:
 * D by its first eight digits, YYYYMMDD (what follows them does not
 * count), a day the calendar has or 29 February 1900; blank when it is
 * blank, empty (a NUL ends it) or 00000000, no value for anything else.
 * T (Visual FoxPro: the Julian day and the milliseconds, 32 bits each,
 * little-endian; day 0 is no day) and @ (dBASE 7: a big-endian double of
 * milliseconds, 1 January of year 1 at midnight being 86 400 000; zero is
 * no day) as their day and time of day. Returns one of the codes above. */
int dbfdate(const DBFFILE* db, int16_t index, DBFDATE* date);
/* A T or @ field as it is stored in time: its Julian day number and the
 * milliseconds since midnight (a count of a day or more carried into the
 * day), both 0 for no day. Returns DBF_VALUE, DBF_BLANK, DBF_NULL,
 * DBF_NOVALUE (outside years 1 to 9999) or DBF_NOTYPE. */
int dbfstamp(const DBFFILE* db, int16_t index, int32_t* julian, int32_t* ms);

/* 1 when the current record is marked deleted ("*" in its first byte),
 * 0 otherwise and for a closed handle. */
int dbfdeleted(const DBFFILE* db);
/* 1 when field index (from 1 to tablefields) holds text in the table's
 * code page: C and V (Visual FoxPro's varchar) fields, but not those
 * Visual FoxPro marks binary (never translated). 0 otherwise. */
int dbftext(const DBFFILE* db, int16_t index);

/* The length in bytes of the memo that field index of the current record
 * points at, as dbfmemo would deliver it whole: 0 for a blank pointer or a
 * field that points at no memo; DBF_MEMO_NOFILE, DBF_MEMO_DAMAGED or
 * DBF_MEMO_EREAD as dbfmemo answers. Reads the block header (a dBASE III
 * memo, which has none, is read up to its end mark). */
int64_t dbfmemolen(DBFFILE* db, int16_t index);

/* What the table says of its text's code page (cp/cp.h reads both). */
typedef struct DBFLANG {
  uint8_t id;      /* the language driver byte (DBFFILE.language); 0 when none is set */
  char driver[33]; /* a dBASE 7 table's driver name (offset 32), NUL-ended; else "" */
} DBFLANG;

/* Fills *out from the open table's header: the language byte, and for a
 * dBASE 7 table the driver's name, both as dbfopen read them (no read of
 * the file is made). Returns DBF_OK, or DBF_ERANGE for a closed handle (and
 * *out all zero). */
int16_t dbflang(DBFFILE* db, DBFLANG* out);

/* Results of dbfcpg other than a length. */
enum {
  DBF_CPG_NOFILE = -1, /* no .CPG file beside the table (or no room for its name) */
  DBF_CPG_EREAD = -30  /* the system refused to open or read the .CPG file (errno says why) */
};

/* The .CPG file beside the table: db->name with its suffix (or at its end)
 * ".CPG", in the case of the table's suffix first, then the other case;
 * the name tried goes into name (namesize bytes with the NUL). Up to
 * textsize - 1 bytes of the file go into text with a NUL. Returns the
 * bytes read; DBF_CPG_NOFILE when neither name reaches a file (or name
 * lacks room); DBF_CPG_EREAD when the system refuses to open the file for
 * another reason (no permission, a loop of links, ...) or refuses its read,
 * errno saying why (text is then empty, name the one refused): a file that
 * cannot be read is not taken for one that is not there. */
long dbfcpg(const DBFFILE* db, char* name, size_t namesize, char* text, size_t textsize);

/* Where a table's code page comes from (DBFPAGE.from), in the order
 * dbfcodepage weighs the signs. */
enum {
  DBF_PAGE_NONE = 0,   /* no sign that can be read: the bytes as they are */
  DBF_PAGE_CPG = 1,    /* the .CPG beside the table names it */
  DBF_PAGE_UTF8 = 2,   /* the text is valid UTF-8 with a character of more than one byte */
  DBF_PAGE_ASCII = 3,  /* the text holds no byte above 7Fh: every page reads it alike */
  DBF_PAGE_DRIVER = 4, /* dBASE 7's language driver name */
  DBF_PAGE_LANGID = 5, /* the language byte (other than 57h) */
  DBF_PAGE_ANSI = 6,   /* the language byte 57h, "ANSI": Windows-1252 */
  DBF_PAGE_JUDGED = 7  /* no sign at all, and the letters of the text are clearly 1252 */
};

/* The code page of a table's text, and why. */
typedef struct DBFPAGE {
  int page;        /* CP_437, CP_1252, CP_UTF8, ... (cp/cp.h); CP_NONE (0) for
                      DBF_PAGE_NONE and DBF_PAGE_ASCII. It may be a page cp/
                      names but does not convert (cpknown) */
  int from;        /* DBF_PAGE_CPG, ... */
  uint8_t id;      /* the language byte */
  char driver[33]; /* dBASE 7's language driver name, "" for the others */
  /* The .CPG read (its name as dbfcpg tried it; "" when none is there), or
   * after DBF_EREAD the file the system refused: the .CPG or the memo file. */
  char name[4100];
} DBFPAGE;

/* What a caller looks at in each record dbfcodepage reads (the record in
 * db->recbuf), with its own data. */
typedef void (*DBFLOOK)(const DBFFILE* db, void* data);

/* Decides the code page of the open table's text, in this order: a .CPG
 * beside it (dbfcpg) that names a page; the text, read once in the first
 * `records` records (the field names, the text fields, the memo texts;
 * dBASE's soft return 8Dh 0Ah counts as a line break): valid UTF-8 with a
 * character of more than one byte is UTF-8, and text of ASCII alone
 * decides that nothing needs converting; dBASE 7's language driver name;
 * the language byte, 57h ("ANSI", set by many writers whatever they wrote)
 * last, as 1252; with no sign at all (no .CPG, no byte, no driver name)
 * the text's letters, read as 1252 on clear evidence (at least five bytes
 * above 7Fh between lower-case ASCII letters, every one a lower-case letter
 * in 1252, most of them none in code page 850); otherwise none, the bytes
 * kept. When look is given, each of the first `records` records is read
 * and shown to it however the page is decided. The read ends after the
 * first record that dbfgoto does not answer DBF_OK (the file ends inside
 * or before it): what lies past it reads as blanks. Returns DBF_OK; DBF_EREAD
 * when the system refuses to open or read the .CPG, or a read of a memo
 * file (errno says why, out->name which file), and nothing is decided;
 * DBF_ERANGE for a closed handle. The current record is then the last one
 * read. */
int16_t dbfcodepage(DBFFILE* db, uint32_t records, DBFPAGE* out, DBFLOOK look, void* data);

#ifdef __cplusplus
}
#endif

#endif
