#!/usr/bin/env python3
"""Writes the benchmark's data files, deterministically, into a folder outside the repo.

usage: gen.py DIR MEGABYTES
Files: numeric.csv, numbers.csv, mixed.csv, quoted.csv, wide.csv, long.csv, each about MEGABYTES
in size.
"""
import os
import random
import sys


def numeric(rng):
    header = ",".join(f"n{i}" for i in range(10))
    def row():
        return ",".join(str(rng.randint(-99999, 999999)) if i % 2 == 0
                        else f"{rng.uniform(-1000, 1000):.4f}" for i in range(10))
    return header, row


def numbers(rng):
    """Numbers as data comes: long ids, exponents, six and more fraction digits, prices."""
    header = "id,ts,x,y,z,ratio,price,qty,delta,code"
    def row():
        return ",".join([
            str(rng.randint(10**8, 10**19 - 1)),                 # 9 to 19 digits
            str(rng.randint(1_500_000_000_000, 1_800_000_000_000)),  # milliseconds
            f"{rng.gauss(0, 3):.6e}",                           # 2.373358e+00
            f"{rng.uniform(-1000, 1000):.6e}",                  # -4.481118e+02
            f"{rng.uniform(-1, 1):.9f}",
            f"{rng.random():.17g}",                             # shortest round trip
            f"{rng.uniform(0, 10**5):.2f}",
            str(rng.randint(0, 500)),
            f"{rng.uniform(-50, 50):.6f}",
            str(rng.randint(100000, 999999)),
        ])
    return header, row


WORDS = ["alpha", "beta", "gamma", "delta", "lisbon", "porto", "north", "south", "red", "blue",
         "quick", "brown", "fox", "lazy", "dog", "ümlaut", "naïve", "café"]


def mixed(rng):
    header = ",".join(f"c{i}" for i in range(12))
    def row():
        out = []
        for i in range(12):
            kind = i % 4
            if rng.random() < 0.08:
                out.append("")
            elif kind == 0:
                out.append(str(rng.randint(0, 10**6)))
            elif kind == 1:
                out.append(f"{rng.uniform(0, 100):.2f}")
            else:
                out.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3))))
        return ",".join(out)
    return header, row


def quoted(rng):
    header = "id,name,comment,amount,tags,note"
    def row():
        name = f'"{rng.choice(WORDS)}, {rng.choice(WORDS)}"'
        comment = '"said ""' + rng.choice(WORDS) + '"" twice"'
        note = f'"{rng.choice(WORDS)}\n{rng.choice(WORDS)}"' if rng.random() < 0.3 else rng.choice(WORDS)
        return ",".join([str(rng.randint(1, 10**7)), name, comment, f"{rng.uniform(0, 1e4):.2f}",
                         f'"{rng.choice(WORDS)},{rng.choice(WORDS)}"', note])
    return header, row


def wide(rng):
    header = ",".join(f"w{i}" for i in range(200))
    def row():
        return ",".join(rng.choice(("7", "42", "1", "305")) if i % 2 == 0
                        else rng.choice(("a", "bb", "x", "yz", "")) for i in range(200))
    return header, row


def long_lines(rng):
    header = "id,payload,tail"
    def row():
        payload = "".join(rng.choice("abcdefghij klmnop") for _ in range(rng.randint(5000, 6000)))
        return f"{rng.randint(1, 10**9)},{payload},{rng.choice(WORDS)}"
    return header, row


KINDS = {"numeric": numeric, "numbers": numbers, "mixed": mixed, "quoted": quoted, "wide": wide, "long": long_lines}


def main():
    out_dir, megabytes = sys.argv[1], float(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    target = int(megabytes * 1_000_000)
    for name, make in KINDS.items():
        path = os.path.join(out_dir, f"{name}.csv")
        if os.path.exists(path) and abs(os.path.getsize(path) - target) < target // 20:
            continue
        rng = random.Random(f"{name}-{megabytes}")
        header, row = make(rng)
        size = 0
        with open(path, "w", encoding="utf-8", newline="") as f:
            lines = [header]
            size = len(header) + 1
            while size < target:
                line = row()
                lines.append(line)
                size += len(line.encode()) + 1
                if len(lines) >= 10000:
                    f.write("\n".join(lines) + "\n")
                    lines = []
            f.write("\n".join(lines) + "\n" if lines else "")


if __name__ == "__main__":
    main()
