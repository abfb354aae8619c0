#!/usr/bin/python3
"""Compares a workbook or a CSV file that tabsheet wrote with the table it
was converted from, as python3-dbfread reads it (through compare.py's
reading, which also holds the values of the tables dbfread cannot read).

    formats.py xlsx TABLE.DBF BOOK.XLSX [ENCODING]
    formats.py csv TABLE.DBF FILE.CSV [ENCODING]
    formats.py reader BOOK.XLSX READER.csv libreoffice|gnumeric

xlsx reads the workbook with python3-openpyxl: every cell equal in value
and type (text after decoding _xHHHH_), the heading row, and the totals
row's SUM formulas with their stored values. csv reads the file with
Python's csv module. reader compares a spreadsheet program's CSV export of
a workbook with openpyxl's reading of it. ENCODING is the table's code page
as Python names it (cp850, the worksheet's, by default). Each difference is
printed on a line of its own; the exit status is 1 when there is any.
"""
import csv
import datetime
import decimal
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402 (beside this script)

CELL_MAX = 32767
NUMBERS = "NFIY+O"
TRUE, FALSE = "TtYy", "FfNn"


def decoded(value, encoding):
    """Text that compare.records read as latin-1, in the table's page."""
    return value.encode("latin-1").decode(encoding, errors="replace")


def expected(field, value, version, encoding, fmt):
    """The cell the format holds for a field's value: None for no cell."""
    t = field.type
    if value is compare.NULL or value is None:
        return None
    if t == "C":
        text = decoded(value, encoding).split("\0", 1)[0].rstrip(" ")
        return text or None
    if t == "M" or (t == "B" and version not in compare.VFP):
        raw = value[1].encode("latin-1").split(b"\0", 1)[0]
        if fmt == "xlsx":
            for brk in (b"\r\n", b"\x8d\n", b"\r"):
                raw = raw.replace(brk, b"\n")
        else:
            raw = raw.replace(b"\x8d\n", b"\r\n")
        text = raw.decode(encoding, errors="replace")
        return (text[:CELL_MAX] if fmt == "xlsx" else text) or None
    if t == "D":
        kind, day, text = value
        # Only eight digits are a day (dbfread also takes "1987061 ").
        if kind == "date" and day is not None and text[:8].isdigit():
            if fmt == "csv" or day.year < 1900:
                return day.isoformat()
            return datetime.datetime.combine(day, datetime.time())
        text = text.split("\0", 1)[0]
        if text == "" or text[0] == " " or text == "00000000":
            return None
        return text.rstrip(" ")
    if t == "L":
        c = value[:1]
        return True if c and c in TRUE else False if c and c in FALSE else None
    if t in "T@":
        if not isinstance(value, datetime.datetime):
            return None
        value = value.replace(microsecond=0)
        return value if fmt == "xlsx" and value.year >= 1900 else value.isoformat()
    if t in NUMBERS or (t == "B" and version in compare.VFP):
        return float(value) if isinstance(value, (int, float, decimal.Decimal)) else None
    return None


def unescaped(text):
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def same(got, want):
    if isinstance(want, float):
        return isinstance(got, (int, float)) and not isinstance(got, bool) and (
            got == want or abs(got - want) <= 1e-12 * abs(want))
    if isinstance(want, datetime.datetime):
        return isinstance(got, datetime.datetime) and abs((got - want).total_seconds()) < 0.5
    if isinstance(want, bool):
        return isinstance(got, bool) and got == want
    if isinstance(got, str):
        got = unescaped(got)
    return got == want


def check_xlsx(table, book, encoding):
    import openpyxl
    version, fields, recs = compare.records(table)
    wb = openpyxl.load_workbook(book)
    values = openpyxl.load_workbook(book, data_only=True).active
    ws = wb.active
    rows = list(ws.iter_rows(values_only=True))
    stored = list(values.iter_rows(values_only=True))
    faults = []
    names = [f.name for f in fields]
    if list(rows[0][:len(names)]) != names:
        faults.append(f"headings {rows[0]} for {names}")
    if ws.freeze_panes != "A2":
        faults.append(f"frozen at {ws.freeze_panes}")
    totalled = [i for i, f in enumerate(fields)
                if f.type in NUMBERS or (f.type == "B" and version in compare.VFP)]
    want_rows = 1 + len(recs) + (1 if totalled and recs else 0)
    if len(rows) != want_rows:
        faults.append(f"{len(rows)} rows for {want_rows}")
    for r, rec in enumerate(recs):
        row = rows[r + 1] if r + 1 < len(rows) else ()
        for c, f in enumerate(fields):
            want = expected(f, rec[f.name], version, encoding, "xlsx")
            got = row[c] if c < len(row) else None
            if not same(got, want):
                faults.append(f"record {r + 1} {f.name}: {got!r} for {want!r}")
    if totalled and recs and len(rows) == want_rows:
        for c in totalled:
            letter = openpyxl.utils.get_column_letter(c + 1)
            formula = f"=SUM({letter}2:{letter}{len(recs) + 1})"
            if rows[-1][c] != formula:
                faults.append(f"total of {fields[c].name}: {rows[-1][c]!r} for {formula}")
            numbers = [x for x in (row[c] for row in rows[1:-1]) if isinstance(x, (int, float))]
            if not same(stored[-1][c], float(sum(numbers))):
                faults.append(f"stored total of {fields[c].name}: {stored[-1][c]!r}")
    return faults


def check_csv(table, path, encoding):
    version, fields, recs = compare.records(table)
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    faults = []
    if rows[0] != [f.name for f in fields]:
        faults.append(f"headings {rows[0]}")
    if len(rows) != len(recs) + 1:
        faults.append(f"{len(rows) - 1} records for {len(recs)}")
    for r, rec in enumerate(recs):
        row = rows[r + 1] if r + 1 < len(rows) else []
        if len(row) != len(fields):
            faults.append(f"record {r + 1}: {len(row)} fields")
            continue
        for c, f in enumerate(fields):
            want = expected(f, rec[f.name], version, encoding, "csv")
            got = row[c]
            if isinstance(want, float):
                ok = got != "" and float(got) == want
            elif isinstance(want, bool):
                ok = got == ("T" if want else "F")
            else:
                ok = got == ("" if want is None else want)
            if not ok:
                faults.append(f"record {r + 1} {f.name}: {got!r} for {want!r}")
    return faults


def shown_moment(cell):
    """The date (and time) a reader shows, in LibreOffice's or Gnumeric's
    forms, or None."""
    for form in ("%m/%d/%Y %H:%M:%S", "%Y/%m/%d %H:%M:%S", "%m/%d/%Y", "%Y/%m/%d"):
        try:
            return datetime.datetime.strptime(cell, form)
        except ValueError:
            pass
    return None


MARCH_1900 = datetime.datetime(1900, 3, 1)


def check_reader(book, path, reader):
    """A reader's CSV of the workbook: the same text, numbers to 8 digits,
    logicals as TRUE or FALSE, the same days (and times, where it shows
    them), and a cell wherever the workbook has one."""
    import openpyxl
    rows = list(openpyxl.load_workbook(book, data_only=True).active.iter_rows(values_only=True))
    with open(path, newline="", encoding="utf-8") as f:
        shown = list(csv.reader(f))
    faults = []
    for r, row in enumerate(rows):
        for c, want in enumerate(row):
            got = shown[r][c] if r < len(shown) and c < len(shown[r]) else ""
            if want is None:
                ok = got == ""
            elif isinstance(want, bool):
                ok = got.upper() == ("TRUE" if want else "FALSE")
            elif isinstance(want, (int, float)):
                try:
                    ok = abs(float(got.replace(",", "")) - want) <= 1e-7 * max(1.0, abs(want))
                except ValueError:
                    ok = False
            elif isinstance(want, datetime.datetime):
                # LibreOffice shows the days before 1 March 1900 one day
                # early, as it does a worksheet's (its day 0 is 30 December
                # 1899, and it counts no 29 February 1900).
                if reader == "libreoffice" and want < MARCH_1900:
                    want -= datetime.timedelta(days=1)
                ok = shown_moment(got) in (want, want.replace(hour=0, minute=0, second=0))
            else:
                ok = got == unescaped(want)
            if not ok:
                faults.append(f"row {r + 1} column {c + 1}: {got!r} for {want!r}")
    return faults


def main():
    mode = sys.argv[1]
    encoding = sys.argv[4] if len(sys.argv) > 4 and mode != "reader" else "cp850"
    if mode == "xlsx":
        faults = check_xlsx(sys.argv[2], sys.argv[3], encoding)
    elif mode == "csv":
        faults = check_csv(sys.argv[2], sys.argv[3], encoding)
    else:
        faults = check_reader(sys.argv[2], sys.argv[3], sys.argv[4])
    for f in faults[:40]:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
