#!/usr/bin/env python3
"""Times byte ranges: csv.ranges itself, and a sum over a file by one process and by several.

usage: ranges.py BUILD_DIR DATA_DIR MEGABYTES ROUNDS [PROCESSES]
For each file of bench/gen.py: the CPU time of csv.ranges(file, PROCESSES) under Lua 5.1, and
the wall time of examples/parallel.lua summing the file's first column with one process and
with PROCESSES (default 4); beside them, as the machine's own bound, a loop of Lua 5.1 that
touches no memory, run once and PROCESSES times at once. Rounds are interleaved; medians shown.
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FILES = ["numeric", "numbers", "mixed", "quoted", "wide"]
LOOP = "local x = 0 for i = 1, 2e8 do x = x + i end"
CUT = ("package.cpath = arg[1] .. '/?.so;' .. package.cpath\n"
       "local csv = require 'csv'\n"
       "local t = os.clock()\n"
       "assert(csv.ranges(arg[2], tonumber(arg[3])))\n"
       "print(os.clock() - t)\n")


def wall(cmd, env=None):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def main():
    build, data, megabytes, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    processes = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    build = os.path.abspath(build)
    if not all(os.path.exists(os.path.join(data, f + ".csv")) for f in FILES):
        subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), data, megabytes], check=True)
    env = dict(os.environ, LUA_CPATH=build + "/?.so;;")
    example = os.path.join(ROOT, "examples", "parallel.lua")
    times = {}

    def note(key, value):
        times.setdefault(key, []).append(value)

    for _ in range(rounds):
        for f in FILES:
            path = os.path.join(data, f + ".csv")
            out = subprocess.run(["lua5.1", "-", build, path, str(processes)], input=CUT,
                                 capture_output=True, text=True, check=True, env=env)
            note((f, "ranges"), float(out.stdout))
            for p in (1, processes):
                note((f, p), wall(["lua5.1", example, path, str(p), "1"], env))
        note(("loop", 1), wall(["lua5.1", "-e", LOOP]))
        start = time.perf_counter()
        running = [subprocess.Popen(["lua5.1", "-e", LOOP]) for _ in range(processes)]
        for proc in running:
            proc.wait()
        note(("loop", processes), time.perf_counter() - start)

    med = {k: statistics.median(v) for k, v in times.items()}
    print(f"### Byte ranges, {megabytes} MB files, median of {rounds}, {os.cpu_count()} cores\n")
    print(f"| file | `csv.ranges(file, {processes})` CPU | 1 process | {processes} processes"
          " | speed-up |")
    print("|---|---:|---:|---:|---:|")
    for f in FILES:
        print(f"| {f} | {med[(f, 'ranges')]:.2f} s | {med[(f, 1)]:.2f} s |"
              f" {med[(f, processes)]:.2f} s | {med[(f, 1)] / med[(f, processes)]:.2f} × |")
    loop_speedup = processes * med[("loop", 1)] / med[("loop", processes)]
    print(f"| a loop of Lua 5.1, once and {processes} at once | | {med[('loop', 1)]:.2f} s |"
          f" {med[('loop', processes)]:.2f} s | {loop_speedup:.2f} × |")


if __name__ == "__main__":
    main()
