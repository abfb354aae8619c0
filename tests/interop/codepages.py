#!/usr/bin/python3
"""Compares the labels of a worksheet, as a spreadsheet program read it back
into CSV (UTF-8), with the text of the table it was converted from, as
python3-dbfread decodes it in the table's code page.

    codepages.py READER TABLE.DBF ENCODING SHEET.csv

ENCODING is the Python codec of the table's text, or "kept" for a table
whose bytes the program keeps (the readers then show them as code page
850). The worksheet holds code page 850, which every reader reads, so a
character that page lacks is expected as its letter without the mark
(NFD), a few letters by name, and "?" otherwise. Each difference is printed;
the exit status is 1 when there is any.
"""
import csv
import sys
import unicodedata

from dbfread import DBF

PREFIXES = "'\"^\\|"
# Letters 850 lacks whose nearest is no NFD base: with a stroke, or a
# double acute whose diaeresis 850 has.
NEAREST = {"Ł": "L", "ł": "l", "Đ": "D", "đ": "d", "Ő": "Ö", "ő": "ö", "Ű": "Ü", "ű": "ü"}


def shown(text):
    out = ""
    for c in text:
        try:
            c.encode("cp850")
            out += c
            continue
        except UnicodeEncodeError:
            pass
        base = NEAREST.get(c) or unicodedata.normalize("NFD", c)[0]
        out += base if base.isascii() and base.isalpha() or base in NEAREST.values() else "?"
    return out


def main():
    reader, table, encoding, sheet = sys.argv[1:5]
    if encoding == "kept":
        dbf = DBF(table, encoding="cp850", load=True)
    else:
        # A sequence cut at a field's end is left out, as the program does.
        dbf = DBF(table, encoding=encoding, char_decode_errors="ignore", load=True)
    with open(sheet, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    if reader == "wks2csv":
        rows = rows[1:]  # its line of column names
    want = [[shown(f.name) for f in dbf.fields]]
    want += [[shown(str(r[f.name]).rstrip(" ")) for f in dbf.fields] for r in dbf.records]
    got = [[cell.rstrip(" ") for cell in row] for row in rows[:1] + rows[2:]]
    bad = 0
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g[:len(w)]:
            print("%s row %d: %r, the table says %r" % (sheet, i + 1 if i == 0 else i + 2, g, w))
            bad += 1
    if len(got) < len(want):
        print("%s: %d rows, the table has %d" % (sheet, len(got), len(want)))
        bad += 1
    return 1 if bad else 0


sys.exit(main())
