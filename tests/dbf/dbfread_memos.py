"""Prints what python3-dbfread reads from a table of any version it knows,
for the table reader's tests to compare with: one line per visible field
(Visual FoxPro's hidden _NullFlags left out), then one line per record in
file order, deleted ones included, with each field's bytes in hex and, for
a memo field, the memo's bytes in hex behind a colon. python3-dbfread reads
a dBASE IV memo's length as the length of its text, where it counts the
8-byte block header too: the 8 bytes too many are cut here. Run with
Debian's /usr/bin/python3."""
import sys

import dbfread
from dbfread.field_parser import FieldParser


class Memos(FieldParser):
    def parseM(self, field, data):
        memo = self.get_memo(self._parse_memo_index(data))
        if memo is None:
            return data, b""
        if self.dbversion not in (0x83, 0x30, 0x31, 0x32, 0xF5):
            memo = memo[:-8]
        return data, bytes(memo)


table = dbfread.DBF(sys.argv[1], raw=False, parserclass=Memos, load=True, encoding="latin-1",
                    char_decode_errors="strict")
raw = dbfread.DBF(sys.argv[1], raw=True, load=True)
fields = [f for f in table.fields if f.type != "0"]
for f in fields:
    print("F", f.name, f.type, f.length)
with open(sys.argv[1], "rb") as fh:
    data = fh.read()
hdrlen = int.from_bytes(data[8:10], "little")
reclen = int.from_bytes(data[10:12], "little")
lists = {" ": (iter(table.records), iter(raw.records)), "*": (iter(table.deleted), iter(raw.deleted))}
for n in range(table.header.numrecords):
    flag = chr(data[hdrlen + n * reclen])
    values, raws = lists["*" if flag == "*" else " "]
    rec, rawrec = next(values), next(raws)
    cells = []
    for f in fields:
        if f.type == "M":
            cells.append(rec[f.name][0].hex() + ":" + rec[f.name][1].hex())
        else:
            cells.append(rawrec[f.name].hex())
    print("R" + flag + " ".join(c or "-" for c in cells))
