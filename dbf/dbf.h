/* dbf/dbf.h: reading dBASE III tables: the header, the field descriptors,
 * one record at a time by its number, and one field's text. The table file
 * is never changed. */
#ifndef TABSHEET_DBF_DBF_H
#define TABSHEET_DBF_DBF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of dbfopen and dbfgoto. */
enum {
  DBF_OK = 0,
  DBF_ENOFILE = 2,    /* the file cannot be opened */
  DBF_ENOMEM = 8,     /* memory lacking */
  DBF_ENOTDBF = 11,   /* not a dBASE III table */
  DBF_ERANGE = 105    /* record number out of range */
};

/* One field descriptor, 32 bytes as in the file. */
typedef struct DBFFIELD {
  char name[11];    /* field name, NUL-padded */
  char type;        /* C, D, L, N, M, or any byte as stored */
  uint32_t data;    /* in memory: the field's offset in recbuf */
  uint8_t len;      /* field length in bytes */
  uint8_t dec;      /* decimal count (unused) */
  uint8_t reserved[14];
} DBFFIELD;

/* The first 12 bytes of the file. */
typedef struct DBFHDR {
  uint8_t version;  /* 0x03, or 0x83 with a memo file */
  uint8_t year;     /* last update, year - 1900 */
  uint8_t month;
  uint8_t day;
  uint32_t nrecs;
  uint16_t hdrlen;
  uint16_t reclen;
} DBFHDR;

typedef struct DBFFILE {
  char name[80];     /* the table's file name; the caller fills it */
  int fp;            /* the open table file */
  uint8_t nfields;   /* the fields delivered: the first 255 at most */
  DBFHDR hdr;
  DBFFIELD* fields;  /* tablefields descriptors, each with its offset */
  uint8_t* recbuf;   /* the current record, hdr.reclen bytes */
  /* The number of fields the table has, from its header length. A table of
   * more than 255 fields opens with its first 255 (nfields); the others are
   * described in fields but never delivered by dbffield. */
  uint16_t tablefields;
} DBFFILE;

int16_t dbfopen(DBFFILE* db);
int16_t dbfgoto(DBFFILE* db, uint32_t number);
/* Copies field index (from 1) of the current record into buffer (at least
 * 256 bytes) with a NUL; returns its type letter, or 0 for an index out of
 * range (and an empty text). */
char dbffield(DBFFILE* db, int16_t index, char* buffer);
int dbfclose(DBFFILE* db);

#ifdef __cplusplus
}
#endif

#endif
