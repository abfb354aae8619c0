"""Prints what python3-dbfread reads from a table, for the table reader's
tests to compare with: the header, one line per field, one line per record
(live records first, then deleted ones, each group in file order) with each
field's bytes in hex. Run with Debian's /usr/bin/python3."""
import sys

import dbfread

table = dbfread.DBF(sys.argv[1], raw=True, ignore_missing_memofile=True)
h = table.header
print('H', h.dbversion, h.numrecords, h.headerlen, h.recordlen)
for f in table.fields:
    print('F', f.name, f.type, f.length)
for flag, records in ((' ', table.records), ('*', table.deleted)):
    for r in records:
        print('R' + flag + ' '.join(v.hex() or '-' for v in r.values()))
