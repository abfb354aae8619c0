#!/usr/bin/python3
"""Writes cp/pages.inc: the upper halves (bytes 80h-FFh) of the single-byte
code pages the library converts, as Unicode code points, from Python's
codec tables. Bytes a page leaves undefined are U+FFFD. Run it from the
repository root after a change of the page list; the output is committed.
"""
import codecs

PAGES = [
    ("437", "cp437"),
    ("850", "cp850"),
    ("852", "cp852"),
    ("866", "cp866"),
    ("1250", "cp1250"),
    ("1251", "cp1251"),
    ("1252", "cp1252"),
    ("8859_1", "iso8859-1"),
    ("8859_2", "iso8859-2"),
    ("8859_15", "iso8859-15"),
]

with open("cp/pages.inc", "w") as out:
    out.write("// cp/pages.inc: written by cp/make_pages.py; the bytes 80h-FFh of each\n")
    out.write("// single-byte code page as Unicode code points, U+FFFD where undefined.\n")
    for name, codec in PAGES:
        points = []
        for b in range(0x80, 0x100):
            try:
                points.append(ord(codecs.decode(bytes([b]), codec)))
            except UnicodeDecodeError:
                points.append(0xFFFD)
        out.write("constexpr UpperHalf kCp%s = {{\n" % name)
        for i in range(0, 128, 8):
            out.write("    " + " ".join("0x%04X," % p for p in points[i:i + 8]) + "\n")
        out.write("}};\n")
