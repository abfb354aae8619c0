#!/usr/bin/python3
"""Makes SALES.DBF, the sample table, with python3-dbf (run it with
/usr/bin/python3): character, numeric, date and logical fields and a handful
of records. The last-update date in the header is fixed at 87-06-11 so that
the file is the same on every run."""
import datetime
import os

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = os.path.join(HERE, "SALES.DBF")

if os.path.exists(NAME):
    os.remove(NAME)
table = dbf.Table(NAME, "CUSTOMER C(18); CITY C(12); ITEM C(10); QTY N(4,0); PRICE N(8,2); "
                  "SOLD D; PAID L", dbf_type="db3")
table.open(mode=dbf.READ_WRITE)
for record in [
    ("Acme Tools", "Springfield", "Hammer", 12, 9.95, datetime.date(1987, 6, 11), True),
    ("Baker & Sons", "Riverside", "Saw", 3, 24.50, datetime.date(1987, 6, 12), True),
    ("Carter Supply", "Fairview", "Drill", 1, 89.00, datetime.date(1987, 6, 15), False),
    ("Dalton Hardware", "Greenville", "Nails", 250, 0.04, datetime.date(1987, 6, 18), True),
    ("Evans Building", "Franklin", "Ladder", 2, 64.75, datetime.date(1987, 7, 1), False),
    ("Foster Homes", "Clinton", "Paint", 8, 15.20, None, False),
]:
    table.append(record)
table.close()

with open(NAME, "r+b") as f:
    f.seek(1)
    f.write(bytes([87, 6, 11]))
