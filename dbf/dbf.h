/* dbf/dbf.h: reading dBASE III tables: the header, the field descriptors,
 * one record at a time by its number, and one field's text. The table file
 * is opened for reading only and never changed.
 *
 * The handle's life: fill name, dbfopen (0), then any number of dbfgoto and
 * dbffield, then dbfclose once. The handle lives in the caller's storage;
 * from a successful dbfopen to dbfclose it owns the open file, the
 * descriptor array and the record buffer (taken from the emulated heap).
 * Nothing is printed: the results say what failed. The reader keeps no
 * state outside the handle; a handle is used by one caller at a time.
 *
 * File names: a program that uses the library on its own gets the host's
 * name exactly as given; inside the emulated PC (the tabsheet program) the
 * name follows DOS ("\" separates folders, a name that does not exist as
 * typed is found without regard to case). */
#ifndef TABSHEET_DBF_DBF_H
#define TABSHEET_DBF_DBF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of dbfopen and dbfgoto. */
enum {
  DBF_OK = 0,
  DBF_ENOFILE = 2,  /* the file cannot be opened */
  DBF_ENOMEM = 8,   /* memory lacking */
  DBF_ENOTDBF = 11, /* not a dBASE III table */
  DBF_EREAD = 30,   /* a read of the table failed ("read fault"; errno says why) */
  DBF_ESHORT = 38,  /* the record lies past the end of the file: the table is cut short */
  DBF_ERANGE = 105  /* record number out of range */
};

/* One field descriptor, 32 bytes as in the file. */
typedef struct DBFFIELD {
  char name[11]; /* field name, NUL-padded */
  char type;     /* C, D, L, N, M, or any byte as stored */
  uint32_t data; /* in memory: the field's offset in recbuf */
  uint8_t len;   /* field length in bytes */
  uint8_t dec;   /* decimal count (unused) */
  uint8_t reserved[14];
} DBFFIELD;

/* The first 12 bytes of the file. */
typedef struct DBFHDR {
  uint8_t version; /* 0x03, or 0x83 with a memo file */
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
  /* The number of fields the table has, from its header length. A table of
   * more than 255 fields opens with its first 255 (nfields); the others are
   * described in fields but never delivered by dbffield. */
  uint16_t tablefields;
} DBFFILE;

/* Opens the table named by db->name (NUL-terminated within its 4096 bytes)
 * and reads its header and field descriptors. Returns DBF_OK; DBF_ENOFILE
 * when the file cannot be opened or read (missing, a folder, no access, a
 * name without its NUL); DBF_ENOTDBF for no dBASE III table (fewer than 12
 * header bytes, a version other than 03h or 83h, month 0, a header length
 * below 33 or giving more than 255 fields, descriptors cut short by the end
 * of the file, fields that run past the record length); DBF_ENOMEM when
 * the heap lacks room. Every failure releases and closes what it took.
 * After it, read nfields, hdr.nrecs and fields[i].name, type and len
 * directly from the handle; the memo file of version 83h is never opened. */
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
 * 256 bytes: a field holds at most 255) with a NUL, exactly as stored (no
 * trimming); returns its type letter, or 0 for an index out of range or a
 * closed handle (and an empty text). A NUL inside the field ends the text
 * early. Before the first dbfgoto the record reads as spaces. */
char dbffield(DBFFILE* db, int16_t index, char* buffer);
/* Releases the descriptors and the record buffer and closes the file.
 * Returns 0, or -1 when the close fails. The handle must not be used
 * afterwards until it is opened anew. */
int dbfclose(DBFFILE* db);

#ifdef __cplusplus
}
#endif

#endif
