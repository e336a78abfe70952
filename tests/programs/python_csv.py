"""Python's csv module on both ends of the module's excel, excel-tab and unix dialects.
  python3 python_csv.py write DIR     writes DIR/<dialect>.csv with Python's writer
  python3 python_csv.py compare DIR   reads DIR/lua-<dialect>.csv back and compares the rows
"""
import csv
import sys

ROWS = [
    ["id", "text", "note"],
    ["1", "plain", ""],
    ["2", 'say "hi", twice', "two\nlines"],
    ["3", "cr\r\nlf", "tab\there"],
    ["4", "K\u00f6ln \u2713", " spaces "],
    ["5", "", "last"],
]
DIALECTS = {"excel": csv.excel, "excel-tab": csv.excel_tab, "unix": csv.unix_dialect}

mode, folder = sys.argv[1], sys.argv[2]
failed = False
for name, dialect in DIALECTS.items():
    if mode == "write":
        with open(f"{folder}/{name}.csv", "w", newline="", encoding="utf-8") as f:
            csv.writer(f, dialect=dialect).writerows(ROWS)
        continue
    with open(f"{folder}/lua-{name}.csv", newline="", encoding="utf-8") as f:
        back = list(csv.reader(f, dialect=dialect))
    with open(f"{folder}/{name}.csv", "rb") as f, open(f"{folder}/lua-{name}.csv", "rb") as g:
        same_bytes = f.read() == g.read()
    if back != ROWS:
        failed = True
        print(f"{name}: rows differ: {back!r}")
    else:
        print(f"{name}: read back the same{'' if same_bytes else ' (other bytes)'}")
sys.exit(1 if failed else 0)
