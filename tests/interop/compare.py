#!/usr/bin/python3
"""Compares a worksheet, as a spreadsheet program read it back into CSV, with
the table it was converted from, as python3-dbfread reads it.

    compare.py READER TABLE.DBF SHEET.csv

READER is libreoffice, gnumeric (ssconvert without --recalc),
gnumeric-recalc or wks2csv. Each difference is printed on a line of its own;
the exit status is 1 when there is any. Where a reader is known to misread
something the worksheet holds correctly, that part is checked as the reader
misreads it, or left to the other readers (see KNOWN).
"""
import collections
import csv
import datetime
import os
import struct
import sys

from dbfread import DBF, FieldParser

LABEL_MAX = 240  # a label holds its prefix and at most 239 more characters
FIELDS_MAX = 255      # the fields converted, one column each; the rest are left out
NUMBERS = "NFIY+O"    # numbers with a closing rule and a total (and B in Visual FoxPro)
VFP = (0x30, 0x31, 0x32)
NULL = object()       # a field that Visual FoxPro's null bits say is null
ZERO_DATE = "00000000"  # an empty date as some writers store it
FIRST_DAY = datetime.date(1900, 1, 1)  # the dates @DATE reaches
LAST_DAY = datetime.date(2099, 12, 31)
MARCH_1900 = datetime.date(1900, 3, 1)
TIME_ONLY = datetime.date(1899, 12, 30)  # Visual FoxPro's day of a time with no date
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
COLUMNS_MAX = 256

# What a reader is known to get wrong, and how it is checked.
KNOWN = {
    # Without --recalc Gnumeric shows the stored values: every date and
    # total right.
    "gnumeric": set(),
    # With --recalc it computes every formula again and misreads every
    # negative relative offset (bit 15 set, a 14-bit offset below 0), of rows
    # and columns, in cells and ranges alike, so every @SUM total over the
    # rows above it sums the wrong cells. Its dates are right.
    "gnumeric-recalc": {"totals"},
    # LibreOffice (its default filter, through libwps) keeps a formula's
    # stored value when it is not 0. Its day 0 is 30 December 1899, so the
    # days before 1 March 1900 show one day early (1 January 1900 shows as
    # itself).
    "libreoffice": {"early-days"},
    # wks2csv computes no formula: it shows the stored values, with two-digit
    # years and 6 significant digits, and the days before 1 March 1900 as
    # LibreOffice shows them (both read through libwps). A formula whose
    # stored value is 0 (a total of 0) it shows empty. It puts a line of
    # column names (Col1,Col2,...) before the sheet.
    "wks2csv": {"early-days", "two-digit-years", "zero-formulas-empty", "column-names"},
}

# The significant digits each reader shows of a number.
DIGITS = {"libreoffice": 8, "gnumeric": 15, "gnumeric-recalc": 15, "wks2csv": 6}


class Lenient(FieldParser):
    """Every type is read; dates keep their text when it is no date."""

    def field_type_supported(self, field_type):
        return True

    def parse(self, field, data):
        if field.type == "0":
            return data  # Visual FoxPro's _NullFlags
        if field.type == "M":
            memo = super().parseM(field, data)
            return ("memo", memo if isinstance(memo, str) else "")
        if field.type in "TIY" or (field.type == "B" and self.dbversion in VFP):
            return super().parse(field, data)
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


def nullbits(table):
    """Visual FoxPro's null bit of each field, numbered as Visual FoxPro
    numbers them: one for each nullable field, then one for the length of
    each V or Q field; None for a field that cannot be null."""
    bits, bit = {}, 0
    for f in table.fields:
        flags = f.reserved1 & 0xFF
        if flags & 0x01:
            continue
        bits[f.name] = bit if flags & 0x02 else None
        bit += (1 if flags & 0x02 else 0) + (1 if f.type in "VQ" else 0)
    return bits


# The tables built byte by byte in a layout python3-dbfread does not read
# (dBASE 7, dBASE II): their values come from the script that built them.
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "conversion")
UNREAD = (0x02, 0x04, 0x8C)
Field = collections.namedtuple("Field", "name type length reserved1")


def made_records(name):
    """The version byte, the fields and the records of a table that
    make_versions.py or make_real.py built, in the forms records() gives,
    or None."""
    sys.path.insert(0, FIXTURES)
    import make_real  # noqa: E402 (found beside the fixtures)
    import make_versions  # noqa: E402
    real = make_real.values()
    if name in real:
        version, specs, rows = real[name]
        fields = [Field(n, t, length, 0) for n, t, length in specs]
        recs = [{k: NULL if v == make_real.NULL_CELL else v for k, v in row.items()}
                for row in rows]
        return version, fields, recs
    if name not in make_versions.TABLES or make_versions.TABLES[name][0] not in UNREAD:
        return None
    version, specs, rows = make_versions.TABLES[name]
    fields = [Field(n, t, length, 0) for n, t, length, _ in specs]
    recs = []
    for _, values in rows:
        rec = {}
        for f, v in zip(fields, values):
            if f.type == "D":
                rec[f.name] = ("date", v, v.strftime("%Y%m%d")) if v else ("text", None, " " * 8)
            elif f.type == "L":
                rec[f.name] = {True: "T", False: "F", None: "?"}[v]
            elif f.type == "M":
                rec[f.name] = ("memo", v or "")
            elif f.type == "C":
                rec[f.name] = v or ""
            elif f.type in "I+O" and v is None:
                rec[f.name] = NULL  # zero bytes: no cell
            else:
                rec[f.name] = v
        recs.append(rec)
    return version, fields, recs


def records(path):
    """The version byte, the visible fields, and all records in file order,
    deleted ones included; a null value (Visual FoxPro) as NULL."""
    made = made_records(os.path.splitext(os.path.basename(path))[0].upper())
    if made is not None:
        return made
    table = DBF(path, parserclass=Lenient, ignore_missing_memofile=True, load=True,
                encoding="latin-1")
    live, deleted = iter(table.records), iter(table.deleted)
    with open(path, "rb") as f:
        raw = f.read()
    nrecs, hdrlen, reclen = struct.unpack_from("<IHH", raw, 4)
    flags = [raw[hdrlen + i * reclen:hdrlen + i * reclen + 1] for i in range(nrecs)]
    recs = [next(deleted if flag == b"*" else live) for flag in flags]
    fields = [f for f in table.fields if f.type != "0"]
    if raw[0] in VFP:
        bits = nullbits(table)
        for rec in recs:
            nulls = next((v for k, v in rec.items() if k.upper() == "_NULLFLAGS"), b"")
            for f in fields:
                bit = bits[f.name]
                if bit is not None and bit // 8 < len(nulls) and nulls[bit // 8] >> (bit % 8) & 1:
                    rec[f.name] = NULL
    return raw[0], fields, recs


def memo_text(text):
    """A memo as its label shows it: up to a NUL, each line break one space."""
    text = text.split("\0", 1)[0]
    for brk in ("\r\n", "\x8d\n", "\r", "\n"):
        text = text.replace(brk, " ")
    return text[:LABEL_MAX - 1]


def shown_date(cell, known):
    forms = ("%m/%d/%y",) if "two-digit-years" in known else ("%m/%d/%Y", "%Y/%m/%d")
    for form in forms:
        try:
            return datetime.datetime.strptime(cell, form).date()
        except ValueError:
            pass
    return None


def shown_stamp(cell, known):
    """The date and time a cell shows (a date-time keeps its time to the
    second), or the date alone where the reader shows no time."""
    for form in ("%m/%d/%Y %H:%M:%S", "%Y/%m/%d %H:%M:%S", "%m/%d/%y %H:%M:%S"):
        try:
            return datetime.datetime.strptime(cell, form)
        except ValueError:
            pass
    return shown_date(cell, known)


def expected_date(date, known):
    """The date as the reader shows it: a day early before 1 March 1900 (but
    not before 1 January 1900), and with two-digit years the century that
    strptime gives them."""
    if "early-days" in known and FIRST_DAY < date < MARCH_1900:
        date -= datetime.timedelta(days=1)
    if "two-digit-years" in known:
        date = datetime.datetime.strptime(date.strftime("%m/%d/%y"), "%m/%d/%y").date()
    return date


def near(got, want, digits):
    """got is want as shown in the reader's significant digits."""
    if got is None:
        return False
    return abs(got - want) <= 0.5 * 10 ** (1 - digits) * abs(want) + 1e-300


def number(cell):
    try:
        return float(cell.replace(",", ""))
    except ValueError:
        return None


def far_label(date):
    """A calendar day outside 1900-2099 as its label: 30-Jun-1870."""
    return f"{date.day:02d}-{MONTHS[date.month - 1]}-{date.year:04d}"


def expect_cell(field, value, cell, known, digits, numeric, part="whole"):
    """None when the cell shows the value, else what was expected. part is
    what of a date-time the column shows: its day ("whole"), its time of
    day beside it ("time"), or the time of a field of times alone."""
    if value is NULL:
        return None if cell == "" else "no cell (null)"
    if field.type == "M":
        want = memo_text(value[1])
        return None if cell.rstrip() == want.rstrip() else repr(want)
    if field.type in "T@" and part != "whole":
        want = value.strftime("%H:%M:%S") if value else ""
        return None if cell == want else repr(want)
    if field.type in "T@":
        if value is None:
            return None if cell == "  /  /  " else "'  /  /  '"
        if not FIRST_DAY <= value.date() <= LAST_DAY:
            want = far_label(value.date())
            return None if cell == want else repr(want)
        # The day alone, with no time of day that a reader could round up.
        day = expected_date(value.date(), known)
        return None if shown_date(cell, known) == day else day.isoformat()
    if field.type in "CV":
        # The conversion writes its own prefix before every text, so a text
        # that begins with a prefix character shows that character too.
        text = (value or "")[:LABEL_MAX - 1]
        return None if cell.rstrip() == text.rstrip() else repr(text)
    if numeric:
        want = float(value or 0)
        return None if near(number(cell), want, digits) else want
    if field.type == "D":
        kind, date, text = value
        if text == "" or text[0] == " " or text == ZERO_DATE:
            return None if cell == "  /  /  " else "'  /  /  '"
        if not (len(text) >= 8 and text[:8].isdigit()):
            return None if cell.rstrip() == text.rstrip() else repr(text)
        # Eight digits of no calendar day (29 February 1900 among them) stay
        # labels of their text; a day outside 1900-2099 is the label of the
        # day.
        if kind != "date":
            return None if cell.rstrip() == text.rstrip() else repr(text)
        if not FIRST_DAY <= date <= LAST_DAY:
            want = far_label(date)
            return None if cell == want else repr(want)
        want = expected_date(date, known)
        return None if shown_date(cell, known) == want else want.isoformat()
    if field.type == "L":
        return None if cell == value[:1] else repr(value[:1])
    return None if cell.strip() == "" else "a blank label"


def columns_of(fields, recs):
    """The worksheet's columns: (field, part) for each, in field order. A
    date-time field whose values hold a time of day other than 00:00:00
    gets a time column after its day's; one whose every value is on 30
    December 1899 is its time column alone. The fields that do not fit 256
    columns are left out."""
    cols = []
    for f in fields:
        parts = ["whole"]
        if f.type in "T@":
            values = [rec[f.name] for rec in recs if rec[f.name] not in (None, NULL)]
            if values and all(v.date() == TIME_ONLY for v in values):
                parts = ["only"]
            elif any(v.time() != datetime.time(0) for v in values):
                parts = ["whole", "time"]
        if len(cols) + len(parts) > COLUMNS_MAX:
            break
        cols += [(f, p) for p in parts]
    return cols


def main():
    reader, table, sheet = sys.argv[1:4]
    known = KNOWN[reader]
    digits = DIGITS[reader]
    version, fields, recs = records(table)
    fields = fields[:FIELDS_MAX]
    cols = columns_of(fields, recs)
    numbers = NUMBERS + ("B" if version in VFP else "")
    # Every reader writes its CSV in UTF-8 (LibreOffice when asked to).
    with open(sheet, newline="", encoding="utf-8") as f:
        rows = [row + [""] * (COLUMNS_MAX - len(row)) for row in csv.reader(f)]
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

    numeric = [i for i, (f, _) in enumerate(cols) if f.type in numbers]
    nrows = len(recs) + (4 if numeric else 2)
    # The sums in row order in doubles, as the worksheet stores them.
    totals = {}
    for c in numeric:
        totals[c] = 0.0
        for rec in recs:
            if rec[cols[c][0].name] is not NULL:
                totals[c] += float(rec[cols[c][0].name] or 0)
    # A reader that shows no total (or none of totals of 0) may show their
    # row as an empty one, which was dropped above.
    no_totals = "totals" in known or ("zero-formulas-empty" in known and
                                      not any(totals.values()))
    if len(rows) != nrows and not (numeric and no_totals and len(rows) == nrows - 1):
        problems.append(f"{table}: {len(rows)} rows, expected {nrows}")
    rows += [[""] * COLUMNS_MAX] * max(0, nrows - len(rows))

    for c, (f, part) in enumerate(cols):
        heading = f.name + (" time" if part == "time" else "")
        check(0, c, None if rows[0][c] == heading else heading)
        check(1, c, None if rows[1][c] == "=" else "'='")
    for r, rec in enumerate(recs, start=2):
        for c, (f, part) in enumerate(cols):
            check(r, c, expect_cell(f, rec[f.name], rows[r][c], known, digits, c in numeric, part))
    if numeric:
        rule, total = len(recs) + 2, len(recs) + 3
        for c, (f, _) in enumerate(cols):
            if c not in numeric:
                check(rule, c, None if rows[rule][c] == "" else "nothing")
                check(total, c, None if rows[total][c] == "" else "nothing")
                continue
            shown = rows[rule][c].rstrip()
            check(rule, c, None if shown and set(shown) == {"="} else "a rule of '='")
            want = totals[c]
            if "totals" in known:
                continue
            if want == 0 and "zero-formulas-empty" in known:
                check(total, c, None if rows[total][c] == "" else "nothing")
                continue
            check(total, c, None if near(number(rows[total][c]), want, digits) else want)

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
