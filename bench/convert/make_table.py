#!/usr/bin/env python3
"""Writes the conversion benchmark's table: a dBASE III file of 8190 records
and 32 fields of every type (C of several lengths, N with and without
decimals, D with real and blank dates, L, M), with its memo file.

The bytes are written here, from a fixed seed, so that every run converts the
same table: make_table.py OUTDIR [RECORDS [COPIES]] writes OUTDIR/BENCH.DBF
and OUTDIR/BENCH.DBT. COPIES (1 to 7) repeats the 32 fields that many times,
the names of each further copy ending in its number, for a wider table.
"""

import random
import struct
import sys
from pathlib import Path

RECORDS = 8190  # rows 3 to 8192 of the worksheet: every row a formula can reach
SEED = 19870611

VERSION_MEMO = 0x83  # a table with a memo file
UPDATED = (87, 6, 11)  # year - 1900, month, day
DESCRIPTOR_SIZE = 32
HEADER_END = 0x0D
FILE_END = 0x1A
MEMO_BLOCK = 512
MEMO_END = b"\x1a\x1a"
MEMO_REF_LEN = 10

# (name, type, length, decimals): 32 fields.
FIELDS = [
    ("ID", "N", 6, 0),
    ("CODE", "C", 1, 0),
    ("SURNAME", "C", 20, 0),
    ("FIRSTNAME", "C", 15, 0),
    ("BORN", "D", 8, 0),
    ("MEMBER", "L", 1, 0),
    ("STREET", "C", 40, 0),
    ("CITY", "C", 25, 0),
    ("ZIP", "C", 5, 0),
    ("PHONE", "C", 14, 0),
    ("JOINED", "D", 8, 0),
    ("QTY", "N", 3, 0),
    ("PRICE", "N", 8, 2),
    ("AMOUNT", "N", 12, 2),
    ("RATE", "N", 7, 4),
    ("PAID", "L", 1, 0),
    ("NOTES", "M", MEMO_REF_LEN, 0),
    ("REMARK", "C", 80, 0),
    ("SHIPPED", "D", 8, 0),
    ("WEIGHT", "N", 10, 3),
    ("ACTIVE", "L", 1, 0),
    ("COMMENT", "M", MEMO_REF_LEN, 0),
    ("REGION", "C", 2, 0),
    ("BALANCE", "N", 15, 2),
    ("POINTS", "N", 19, 0),
    ("DUE", "D", 8, 0),
    ("DESCRIPT", "C", 254, 0),
    ("TAXFREE", "L", 1, 0),
    ("HISTORY", "M", MEMO_REF_LEN, 0),
    ("TAG", "C", 10, 0),
    ("CLOSED", "D", 8, 0),
    ("SCORE", "N", 5, 1),
]
assert len(FIELDS) == 32

WORDS = (
    "north south east west river hill market mill bridge green old new park "
    "church station road lane field wood stone water king queen castle abbey "
    "farm house cross street garden tower harbour lake valley"
).split()
SURNAMES = (
    "Smith Jones Taylor Brown Williams Wilson Johnson Davies Robinson Wright "
    "Thompson Evans Walker White Roberts Green Hall Wood Jackson Clarke"
).split()
FIRSTNAMES = (
    "Anne Brian Carol David Emma Frank Grace Henry Irene James Karen Louis "
    "Mary Nigel Olive Peter Rose Simon Tina Victor"
).split()


def text(rng, length, blank_share=0.05):
    """Words up to the field's length, space-padded; now and then a label
    prefix character in front, or nothing at all."""
    if rng.random() < blank_share:
        return " " * length
    words = []
    size = 0
    while size < length:
        w = rng.choice(WORDS)
        words.append(w)
        size += len(w) + 1
    s = " ".join(words)
    if rng.random() < 0.03:
        s = rng.choice("'\"^\\") + s
    return s[:length].ljust(length)


def number(rng, length, decimals):
    if rng.random() < 0.04:
        return " " * length
    digits = length - (decimals + 1 if decimals else 0)
    top = 10 ** min(digits - 1, 15)  # room for a minus sign
    value = rng.uniform(-top / 10, top) if digits > 2 else rng.uniform(0, top)
    s = f"{value:.{decimals}f}" if decimals else f"{int(value)}"
    return s[-length:].rjust(length)


def date(rng):
    if rng.random() < 0.15:
        return " " * 8
    return f"{rng.randint(1900, 2099):04d}{rng.randint(1, 12):02d}{rng.randint(1, 28):02d}"


def logical(rng):
    return rng.choice("TFYN?tf")


class Memo:
    """The memo file: a header block holding the next free block, then one
    text per block run, each ended by two 1Ah bytes."""

    def __init__(self):
        self.blocks = bytearray(MEMO_BLOCK)
        self.next = 1

    def add(self, body):
        data = body.encode("ascii") + MEMO_END
        data += b"\0" * (-len(data) % MEMO_BLOCK)
        at = self.next
        self.blocks += data
        self.next += len(data) // MEMO_BLOCK
        return str(at).rjust(MEMO_REF_LEN)

    def image(self):
        self.blocks[0:4] = struct.pack("<I", self.next)
        return bytes(self.blocks)


def field_value(rng, memo, ftype, length, decimals, recno, name):
    if name == "ID":
        return str(recno).rjust(length)
    if ftype == "C":
        if name == "SURNAME":
            return rng.choice(SURNAMES).ljust(length)[:length]
        if name == "FIRSTNAME":
            return rng.choice(FIRSTNAMES).ljust(length)[:length]
        return text(rng, length)
    if ftype == "N":
        return number(rng, length, decimals)
    if ftype == "D":
        return date(rng)
    if ftype == "L":
        return logical(rng)
    if ftype == "M":
        if rng.random() < 0.7:
            return " " * length
        return memo.add(" ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 120))))
    raise ValueError(ftype)


def widened(copies):
    """The fields, repeated: copy k > 0 has names ending in k."""
    return [(name + (str(k) if k else ""), ftype, length, decimals)
            for k in range(copies) for name, ftype, length, decimals in FIELDS]


def main():
    # An option such as --help is no folder: it would be made and filled.
    if len(sys.argv) not in (2, 3, 4) or sys.argv[1].startswith("-"):
        sys.exit("usage: make_table.py OUTDIR [RECORDS [COPIES]]")
    outdir = Path(sys.argv[1])
    records = int(sys.argv[2]) if len(sys.argv) >= 3 else RECORDS
    copies = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    if not 1 <= copies <= 7:
        sys.exit("make_table.py: COPIES is 1 to 7 (the fields stay at most 255)")
    fields = widened(copies)
    outdir.mkdir(parents=True, exist_ok=True)
    rng = random.Random(SEED)
    memo = Memo()

    reclen = 1 + sum(f[2] for f in fields)
    hdrlen = DESCRIPTOR_SIZE + DESCRIPTOR_SIZE * len(fields) + 1
    out = bytearray()
    out += struct.pack("<BBBBIHH20x", VERSION_MEMO, *UPDATED, records, hdrlen, reclen)
    for name, ftype, length, decimals in fields:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"), ftype.encode("ascii"), length,
                           decimals)
    out.append(HEADER_END)
    assert len(out) == hdrlen

    for recno in range(1, records + 1):
        rec = "*" if rng.random() < 0.02 else " "
        for name, ftype, length, decimals in fields:
            value = field_value(rng, memo, ftype, length, decimals, recno, name)
            assert len(value) == length, (name, value)
            rec += value
        out += rec.encode("ascii")
    out.append(FILE_END)

    (outdir / "BENCH.DBF").write_bytes(out)
    (outdir / "BENCH.DBT").write_bytes(memo.image())


if __name__ == "__main__":
    main()
