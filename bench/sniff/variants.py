"""The comma-separated files of truth.txt written again as other tools would write them: with
';' and decimal commas (a spreadsheet in much of Europe), with tabs and with '|'. Writes the
files under CORPUS_DIR/variants/ and their truth to CORPUS_DIR/variants/truth.txt, for
accuracy.lua CORPUS_DIR TRUTH.
    python3 bench/sniff/variants.py CORPUS_DIR
"""
import csv
import io
import os
import re
import sys

NUMBER = re.compile(r"^-?\d*\.\d+([eE][-+]?\d+)?$")
KINDS = {"semicolon": (";", True), "tab": ("\t", False), "pipe": ("|", False)}


def main():
    root = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    out_root = os.path.join(root, "variants")
    lines = []
    for line in open(os.path.join(here, "truth.txt")):
        if line.startswith("#"):
            continue
        group, rel, sep, header, skip = line.split()
        path = os.path.join(root, rel)
        if sep != "comma" or skip != "0" or not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        if "\r\r" in text:
            continue  # Python's csv reads a lone CR as a line end: the rows would change
        try:
            rows = list(csv.reader(io.StringIO(text, newline="")))
        except csv.Error:
            continue
        for kind, (delimiter, decimal_comma) in KINDS.items():
            if any(delimiter in field for row in rows for field in row):
                continue  # would need quotes the original did not have: not the same file
            out = io.StringIO()
            w = csv.writer(out, delimiter=delimiter, lineterminator="\n")
            for row in rows:
                if decimal_comma:
                    row = [f.replace(".", ",") if NUMBER.match(f) else f for f in row]
                w.writerow(row)
            target = os.path.join(out_root, kind, rel)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8", newline="") as f:
                f.write(out.getvalue())
            lines.append(f"{group}-{kind} variants/{kind}/{rel} {kind} {header} 0\n")
    with open(os.path.join(out_root, "truth.txt"), "w") as f:
        f.writelines(lines)
    print(f"{len(lines)} files written under {out_root}")


if __name__ == "__main__":
    main()
