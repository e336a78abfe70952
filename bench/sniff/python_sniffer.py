"""Python's csv.Sniffer on the files of truth.txt, scored as accuracy.lua scores csv.sniff: the
separator (delimiter) and the header (has_header; the lines before it are not told, so a file
with a preamble counts as wrong), on the same 64 KB sample.
    python3 bench/sniff/python_sniffer.py CORPUS_DIR [TRUTH]
"""
import csv
import os
import sys

SEPS = {"comma": ",", "semicolon": ";", "tab": "\t", "space": " ", "pipe": "|"}


def main():
    root = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    truth = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "truth.txt")
    sets = {}
    for line in open(truth):
        if line.startswith("#"):
            continue
        group, rel, sep, header, skip = line.split()
        path = os.path.join(root, rel)
        if sep in ("binary", "empty") or not os.path.exists(path):
            continue
        counts = sets.setdefault(group, {"files": 0, "sep": 0, "header": 0, "headers": 0})
        counts["files"] += 1
        with open(path, "rb") as f:
            sample = f.read(65536).decode("utf-8", "replace")
        try:
            dialect = csv.Sniffer().sniff(sample)
            found = dialect.delimiter
        except csv.Error:
            found = None
        if (found == SEPS.get(sep)) or (sep == "none" and found is None):
            counts["sep"] += 1
        if header != "?":
            counts["headers"] += 1
            try:
                has = csv.Sniffer().has_header(sample)
            except csv.Error:
                has = None
            if has == (header == "yes") and int(skip) == 0:
                counts["header"] += 1
    for group, c in sets.items():
        print(f"{group}: {c['files']} files")
        print(f"  separator right: {c['sep']}/{c['files']} ({100 * c['sep'] / c['files']:.1f}%)")
        print(f"  header right:    {c['header']}/{c['headers']} "
              f"({100 * c['header'] / c['headers']:.1f}%)")


if __name__ == "__main__":
    main()
