#!/usr/bin/python3
"""Compares a worksheet, as a spreadsheet program read it back into CSV, with
the table it was converted from, as python3-dbfread reads it.

    compare.py READER TABLE.DBF SHEET.csv

READER is libreoffice, gnumeric or wks2csv. Each difference is printed on a line of its
own; the exit status is 1 when there is any. Where a reader is known to
misread something the worksheet holds correctly, that part is left to the
other reader (see KNOWN).
"""
import csv
import datetime
import struct
import sys

from dbfread import DBF, FieldParser

PREFIXES = "'\"^\\|"  # label prefix characters: the spreadsheet shows the rest
LABEL_MAX = 240       # a label holds its prefix and at most 239 more characters
FIELDS_MAX = 255      # the fields converted, one column each; the rest are left out
NUMERIC = "NF"        # numbers with a closing rule and a total
ZERO_DATE = "00000000"  # an empty date as some writers store it

# What a reader is known to get wrong, and where another reader checks it.
KNOWN = {
    # Gnumeric misreads every negative relative offset (bit 15 set, a 14-bit
    # offset below 0), of rows and columns, in cells and ranges alike, so
    # every @SUM total over the rows above it reads 0 there.
    "gnumeric": {"totals"},
    # LibreOffice answers @DATE with a year above 99 (2000 and later) with
    # #VALUE!, and shows a label's "|" prefix as text.
    "libreoffice": {"dates-after-1999", "bar-prefix"},
    # wks2csv computes no formula: it shows a formula cell's stored value,
    # which the worksheet leaves 0 for the spreadsheet to compute, so dates
    # read 01/01/00 and totals are empty. It puts a line of column names
    # (Col1,Col2,...) before the sheet, and shows the "|" prefix as
    # LibreOffice does (both read through libwps).
    "wks2csv": {"totals", "formula-values", "column-names", "bar-prefix"},
}


class Lenient(FieldParser):
    """Every type is read; dates keep their text when it is no date."""

    def field_type_supported(self, field_type):
        return True

    def parse(self, field, data):
        if field.type == "D":
            text = data.decode("latin-1")
            try:
                return ("date", super().parseD(field, data), text)
            except ValueError:
                return ("text", None, text)
        if field.type == "L":
            return data.decode("latin-1")
        if field.type in "CNMF":
            return super().parse(field, data)
        return None


def records(path):
    """All records in file order, deleted ones included."""
    table = DBF(path, parserclass=Lenient, ignore_missing_memofile=True, load=True)
    live, deleted = iter(table.records), iter(table.deleted)
    with open(path, "rb") as f:
        raw = f.read()
    nrecs, hdrlen, reclen = struct.unpack_from("<IHH", raw, 4)
    flags = [raw[hdrlen + i * reclen:hdrlen + i * reclen + 1] for i in range(nrecs)]
    return table.fields, [next(deleted if flag == b"*" else live) for flag in flags]


def shown_date(cell):
    for form in ("%m/%d/%Y", "%Y/%m/%d"):
        try:
            return datetime.datetime.strptime(cell, form).date()
        except ValueError:
            pass
    return None


def number(cell):
    try:
        return float(cell.replace(",", ""))
    except ValueError:
        return None


def expect_cell(field, value, cell, known):
    """None when the cell shows the value, else what was expected."""
    if field.type == "C":
        text = value or ""
        if text[:1] in PREFIXES and text:
            if text[0] == "|" and "bar-prefix" in known:
                return None
            text = text[1:LABEL_MAX]
        else:
            text = text[:LABEL_MAX - 1]
        return None if cell.rstrip() == text.rstrip() else repr(text)
    if field.type in NUMERIC:
        want = float(value or 0)
        got = number(cell)
        return None if got is not None and abs(got - want) <= 1e-9 * max(1, abs(want)) else want
    if field.type == "D":
        kind, date, text = value
        if text == "" or text[0] == " " or text == ZERO_DATE:
            return None if cell == "  /  /  " else "'  /  /  '"
        if not (len(text) >= 8 and text[:8].isdigit()):
            return None if cell.rstrip() == text.rstrip() else repr(text)
        if kind != "date":
            return None  # an impossible date of digits: each reader rolls it over its own way
        if "formula-values" in known:
            return None
        if date.year > 1999 and "dates-after-1999" in known:
            return None
        return None if shown_date(cell) == date else date.isoformat()
    if field.type == "L":
        return None if cell == value[:1] else repr(value[:1])
    return None if cell.strip() == "" else "a blank label"


def main():
    reader, table, sheet = sys.argv[1:4]
    known = KNOWN[reader]
    fields, recs = records(table)
    fields = fields[:FIELDS_MAX]
    # Every reader writes its CSV in UTF-8 (LibreOffice when asked to).
    with open(sheet, newline="", encoding="utf-8") as f:
        rows = [row + [""] * (len(fields) - len(row)) for row in csv.reader(f)]
    if "column-names" in known and rows and rows[0][:1] == ["Col1"]:
        rows = rows[1:]
    # Empty lines at the end hold nothing to check (a reader that computes
    # no totals may show their row as one).
    while rows and not any(cell.strip() for cell in rows[-1]):
        rows.pop()
    problems = []

    def check(r, c, want):
        if want is not None:
            got = rows[r][c] if r < len(rows) else "(no row)"
            problems.append(f"{table} row {r + 1} column {c + 1}: expected {want}, read {got!r}")

    numeric = [i for i, f in enumerate(fields) if f.type in NUMERIC]
    nrows = len(recs) + (4 if numeric else 2)
    if len(rows) != nrows and not (numeric and "totals" in known and len(rows) == nrows - 1):
        problems.append(f"{table}: {len(rows)} rows, expected {nrows}")
    rows += [[""] * len(fields)] * max(0, nrows - len(rows))

    for c, f in enumerate(fields):
        check(0, c, None if rows[0][c] == f.name[:10] else f.name[:10])
        check(1, c, None if rows[1][c] == "=" else "'='")
    for r, rec in enumerate(recs, start=2):
        for c, f in enumerate(fields):
            check(r, c, expect_cell(f, rec[f.name], rows[r][c], known))
    if numeric:
        rule, total = len(recs) + 2, len(recs) + 3
        for c, f in enumerate(fields):
            if c not in numeric:
                check(rule, c, None if rows[rule][c] == "" else "nothing")
                check(total, c, None if rows[total][c] == "" else "nothing")
                continue
            shown = rows[rule][c].rstrip()
            check(rule, c, None if shown and set(shown) == {"="} else "a rule of '='")
            if "totals" not in known:
                want = sum(float(rec[f.name] or 0) for rec in recs)
                got = number(rows[total][c])
                check(total, c, None if got is not None and abs(got - want) < 1e-6 else want)

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
