#!/usr/bin/env python3
"""Writes the benchmark's other tables, from the same fixed seed as
make_table.py:

  make_kinds.py OUTDIR utf8 RECORDS     OUTDIR/UTF8.DBF and UTF8.CPG: 24 C and
                                        8 N fields, the text UTF-8 with a
                                        share of accented letters (two bytes
                                        each), the .CPG saying UTF-8
  make_kinds.py OUTDIR foxpro RECORDS   OUTDIR/FOX.DBF and FOX.FPT: a FoxPro
                                        2 table of the benchmark's 32 fields,
                                        5 of them memos, every one holding a
                                        text
"""

import random
import struct
import sys
from pathlib import Path

from make_table import (DESCRIPTOR_SIZE, FIELDS, FILE_END, HEADER_END, SEED, UPDATED, WORDS,
                        field_value, number, text)

# Letters the PC's code pages hold, so that every one converts.
ACCENTED = "éèàçüöäßñÉÜåø"
FPT_BLOCK = 64
FPT_TEXT = 1


def header(version, records, fields):
    reclen = 1 + sum(f[2] for f in fields)
    hdrlen = DESCRIPTOR_SIZE + DESCRIPTOR_SIZE * len(fields) + 1
    out = bytearray(struct.pack("<BBBBIHH20x", version, *UPDATED, records, hdrlen, reclen))
    for name, ftype, length, decimals in fields:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"), ftype.encode("ascii"), length,
                           decimals)
    out.append(HEADER_END)
    return out


def utf8_text(rng, length):
    """Words in UTF-8 up to the field's length in bytes, space-padded; about
    one word in four with an accented letter."""
    if rng.random() < 0.05:
        return b" " * length
    out = b""
    while True:
        w = rng.choice(WORDS)
        if rng.random() < 0.25:
            at = rng.randrange(len(w))
            w = w[:at] + rng.choice(ACCENTED) + w[at + 1:]
        piece = (" " if out else "") + w
        if len(out) + len(piece.encode("utf-8")) > length:
            break
        out += piece.encode("utf-8")
    return out.ljust(length)


UTF8_FIELDS = ([(f"TEXT{i:02d}", "C", (8, 12, 20, 30, 40, 60)[i % 6], 0) for i in range(24)] +
               [(f"NUM{i}", "N", (6, 8, 10, 12)[i % 4], (0, 2, 0, 3)[i % 4]) for i in range(8)])


def utf8(outdir, records):
    rng = random.Random(SEED)
    out = header(0x03, records, UTF8_FIELDS)
    for _ in range(records):
        rec = bytearray(b"*" if rng.random() < 0.02 else b" ")
        for _name, ftype, length, decimals in UTF8_FIELDS:
            if ftype == "C":
                rec += utf8_text(rng, length)
            else:
                rec += number(rng, length, decimals).encode("ascii")
        out += rec
    out.append(FILE_END)
    (outdir / "UTF8.DBF").write_bytes(out)
    (outdir / "UTF8.CPG").write_bytes(b"UTF-8\n")


# The benchmark's fields with two short texts made memos: five a record.
FOX_FIELDS = [(n, "M", 10, 0) if n in ("REGION", "TAG") else (n, t, l, d)
              for n, t, l, d in FIELDS]


class Fpt:
    """FoxPro's memo file: a header of 512 bytes (the next free block and the
    block size, big-endian), then each memo in whole blocks behind its type
    and length."""

    def __init__(self):
        self.data = bytearray(512)
        self.next = 512 // FPT_BLOCK

    def add(self, body):
        memo = struct.pack(">II", FPT_TEXT, len(body)) + body
        memo += b"\0" * (-len(memo) % FPT_BLOCK)
        at = self.next
        self.data += memo
        self.next += len(memo) // FPT_BLOCK
        return str(at).rjust(10)

    def image(self):
        self.data[0:4] = struct.pack(">I", self.next)
        self.data[6:8] = struct.pack(">H", FPT_BLOCK)
        return bytes(self.data)


def foxpro(outdir, records):
    rng = random.Random(SEED)
    fpt = Fpt()
    out = header(0xF5, records, FOX_FIELDS)
    for recno in range(1, records + 1):
        rec = "*" if rng.random() < 0.02 else " "
        for name, ftype, length, decimals in FOX_FIELDS:
            if ftype == "M":
                words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 120)))
                rec += fpt.add(words.encode("ascii"))
            else:
                rec += field_value(rng, None, ftype, length, decimals, recno, name)
        out += rec.encode("ascii")
    out.append(FILE_END)
    (outdir / "FOX.DBF").write_bytes(out)
    (outdir / "FOX.FPT").write_bytes(fpt.image())


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("utf8", "foxpro") or sys.argv[1].startswith("-"):
        sys.exit("usage: make_kinds.py OUTDIR utf8|foxpro RECORDS")
    outdir = Path(sys.argv[1])
    outdir.mkdir(parents=True, exist_ok=True)
    (utf8 if sys.argv[2] == "utf8" else foxpro)(outdir, int(sys.argv[3]))


if __name__ == "__main__":
    main()
