#!/usr/bin/python3
"""Writes the library's one list of single-byte code pages, from the list
below and Python's codec tables:

  cp/cp.h       its list CP_PAGES, one X(NAME, NUMBER, SHOWN) a page: the
                header's names (CP_NAME is NUMBER), the pages cp/cp.cpp
                converts and names (SHOWN), the pages the fuzz target tries;
  cp/pages.inc  the upper halves (bytes 80h-FFh) of those pages as Unicode
                code points, U+FFFD where a page leaves a byte undefined.

Run it from the repository root after a change of the list; the output is
committed. A new page is one line here and one in the code-page test.
"""
import codecs

# (the name's end in CP_..., the page's number, Python's codec, how the
# screen names it when not "code page NUMBER")
PAGES = [
    ("437", 437, "cp437", None),
    ("850", 850, "cp850", None),
    ("852", 852, "cp852", None),
    ("866", 866, "cp866", None),
    ("1250", 1250, "cp1250", None),
    ("1251", 1251, "cp1251", None),
    ("1252", 1252, "cp1252", None),
    ("8859_1", 28591, "iso8859-1", "ISO-8859-1"),
    ("8859_2", 28592, "iso8859-2", "ISO-8859-2"),
    ("8859_15", 28605, "iso8859-15", "ISO-8859-15"),
]

# The list in cp/cp.h: the lines from "#define CP_PAGES(X)" to the line
# before END are this script's; the rest of the header is written by hand.
END = "/* (the end of the list cp/make_pages.py writes) */\n"
lines = ["#define CP_PAGES(X)"]
for name, number, _, shown in PAGES:
    text = shown if shown is not None else "code page %d" % number
    lines.append("  X(%s, %d, \"%s\")" % (name, number, text))
# The backslashes in one column, as clang-format sets them.
width = max(len(line) for line in lines[:-1]) + 1
listed = "".join(line.ljust(width) + "\\\n" for line in lines[:-1]) + lines[-1] + "\n"
with open("cp/cp.h") as f:
    header = f.read()
begin = header.index(lines[0])
header = header[:begin] + listed + header[header.index(END, begin):]
with open("cp/cp.h", "w") as out:
    out.write(header)

with open("cp/pages.inc", "w") as out:
    out.write("// cp/pages.inc: written by cp/make_pages.py; the bytes 80h-FFh of each\n")
    out.write("// single-byte code page as Unicode code points, U+FFFD where undefined.\n")
    for name, _, codec, _ in PAGES:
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
