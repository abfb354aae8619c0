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

#ifdef __cplusplus
}
#endif

#endif
