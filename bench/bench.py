#!/usr/bin/env python3
"""Runs the benchmark and prints its table (Markdown).

usage: bench.py BUILD_DIR DATA_DIR MEGABYTES ROUNDS [--smoke] [--only=CASE,CASE...]
                [--files=FILE,FILE...]
Each case runs in a fresh process; the table shows the median time of ROUNDS runs (CPU time of
the timed part) and the peak resident memory of the process. Ratios: each reader case against the Lua object floor (rows()
against the refilled table, read() against a new table per row) and against the fastest baseline
parser on the same file; the writer against f:write(table.concat(row, ",")).
"""
import datetime
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = ["numeric", "numbers", "mixed", "quoted", "wide", "long"]
INTERPRETERS = ["lua5.1", "luajit"]
# LuaJIT with its rows built through the C API (CSV_FFI=0) instead of by compiled Lua code: the
# reader cases only, against LuaJIT's API floors.
C_API = "luajit-c-api"
C_API_CASES = ["rows_conv", "rows_noconv", "read", "records"]


def command(interp):
    """The command line that starts `interp`."""
    return ["env", "CSV_FFI=0", "luajit"] if interp == C_API else [interp]
OURS = ["rows_conv", "rows_noconv", "read"]
FLOORS = ["floor_reuse", "floor_new", "io_lines"]
# The API floor: rows prepared before timing, only their handing to Lua timed; each of our
# reader cases against its own.
API_FLOORS = {"rows_conv": "api_rows_conv", "rows_noconv": "api_rows_noconv",
              "read": "api_read_conv", "records": "api_records_conv"}
BASELINES = ["lpeg", "find_loop", "penlight"]
CONVERTING = ["rows_conv", "read"]
WRITERS = ["write", "convert", "concat_write"]
# Other endpoints, each against the same work on a named file.
ENDPOINTS = {"rows_iofile": "rows_conv", "rows_source": "rows_conv", "write_sink": "write"}
# Other ways to the same rows, each against the plain one; "columns" delivers three of them
# (the first, middle and last columns).
SHAPES = {"records": "read", "columns": "rows_conv"}

# Python's csv.reader, every field touched; with "float", the columns whose first data field
# reads as a number are converted with float() (an empty field as 0), as the module converts.
PYTHON_CSV = r"""
import csv, sys, time
convert = len(sys.argv) > 2
t0 = time.process_time()
n = touched = 0
numeric = None
with open(sys.argv[1], newline="") as f:
    rows = csv.reader(f)
    next(rows, None)
    for row in rows:
        n += 1
        if convert:
            if numeric is None:
                numeric = []
                for i, v in enumerate(row):
                    try:
                        float(v)
                        numeric.append(i)
                    except ValueError:
                        pass
            for i in numeric:
                if i < len(row):
                    v = row[i]
                    row[i] = float(v) if v else 0.0
        for v in row:
            if v is not None:
                touched += 1
status = open("/proc/self/status").read()
peak = status.split("VmHWM:")[1].split()[0]
print(f"{time.process_time() - t0:.4f} {n} {peak}")
"""


def run(cmd, env):
    """Runs one case; returns (CPU seconds, rows, peak RSS in MB, wall seconds) or None."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = proc.stdout.read().decode()
    status = proc.wait()
    proc.stdout.close()
    if status != 0 or not out.strip():
        return None
    fields = out.split()
    if len(fields) == 4:  # case.lua adds the wall-clock time
        seconds, rows, peak_kb, wall = fields
        return float(seconds), int(rows), int(peak_kb) / 1024, float(wall)
    seconds, rows, peak_kb = fields
    return float(seconds), int(rows), int(peak_kb) / 1024, float(seconds)


def measure(cmd, env, rounds):
    results = [r for r in (run(cmd, env) for _ in range(rounds)) if r]
    if not results:
        return None
    return (statistics.median(r[0] for r in results), results[0][1],
            max(r[2] for r in results))


def main():
    build, data, megabytes, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    smoke = "--smoke" in sys.argv
    subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), data, megabytes], check=True)
    env = dict(os.environ)
    env["LUA_CPATH"] = f"{os.path.abspath(build)}/?.so;{os.path.abspath(build)}/bench/?.so;;"
    case_lua = os.path.join(HERE, "case.lua")

    files = FILES[:1] if smoke else FILES
    interps = INTERPRETERS[:1] if smoke else INTERPRETERS
    cases = (OURS[:1] + FLOORS[:1] + ["api_check"] if smoke
             else OURS + FLOORS + list(API_FLOORS.values()) + BASELINES + WRITERS
             + list(ENDPOINTS) + list(SHAPES))
    chosen = [a.split("=", 1)[1].split(",") for a in sys.argv if a.startswith("--files=")]
    if chosen:
        files = [f for f in files if f in chosen[0]]
    only = [a.split("=", 1)[1].split(",") for a in sys.argv if a.startswith("--only=")]
    if only:
        cases = [c for c in cases if c in only[0]]

    # Rounds are interleaved: each round runs every case of a file once, so that a slow spell of
    # the machine falls on all of them alike.
    table = {}
    for name in files:
        path = os.path.join(data, f"{name}.csv")
        commands = {(interp, case): [interp, case_lua, case, path]
                    for interp in interps for case in cases}
        if not smoke:
            commands.update({(C_API, case): command(C_API) + [case_lua, case, path]
                             for case in C_API_CASES if case in cases})
        else:  # the rows match the API floor's under LuaJIT too, built both ways
            commands.update({(interp, "api_check"):
                             command(interp) + [case_lua, "api_check", path]
                             for interp in ("luajit", C_API)})
        if not smoke and (not only or "csv.reader" in only[0]):
            commands[("python3", "csv.reader")] = [sys.executable, "-c", PYTHON_CSV, path]
            commands[("python3", "csv.reader+float")] = [sys.executable, "-c", PYTHON_CSV, path,
                                                         "float"]
        results = {key: [] for key in commands}
        for _ in range(rounds):
            for key, cmd in commands.items():
                r = run(cmd, env)
                if r:
                    results[key].append(r)
        for (interp, case), rs in results.items():
            table[(name, interp, case)] = (
                (statistics.median(r[0] for r in rs), rs[0][1], max(r[2] for r in rs))
                if rs else None)
            print(f"  {name:8} {interp:7} {case:13} "
                  + (f"{table[(name, interp, case)][0]:.3f}s" if rs else "failed"), file=sys.stderr)

    print(f"# csv benchmark, {datetime.date.today()}, {os.cpu_count()} cores, "
          f"{megabytes} MB files, median of {rounds}\n")
    print("| file | Lua | case | s | MB/s | rows/s | peak RSS MB | × floor | × API floor "
          "| × fastest baseline |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for name in files:
        size_mb = os.path.getsize(os.path.join(data, f"{name}.csv")) / 1e6
        for interp in interps + ([] if smoke else [C_API, "python3"]):
            own = {C_API: [c for c in C_API_CASES if c in cases],
                   "python3": ["csv.reader", "csv.reader+float"]}
            for case in own.get(interp, cases):
                r = table.get((name, interp, case))
                if not r:
                    if interp != "python3":
                        print(f"| {name} | {interp} | {case} | failed | | | | | | |")
                    continue
                seconds, rows, rss = r
                floor = fastest = api = ""
                same = "luajit" if interp == C_API else interp  # whose floors and baselines
                if case in API_FLOORS:
                    a = table.get((name, same, API_FLOORS[case]))
                    if a and a[0] > 0:
                        api = f"{seconds / a[0]:.2f}"
                if case in OURS:
                    f = table.get((name, same, "read" == case and "floor_new" or "floor_reuse"))
                    if f:
                        floor = f"{seconds / f[0]:.2f}"
                    # Like with like: a converting case against the baselines that convert
                    # (Penlight, Python with float()), a text case against those that do not.
                    if case in CONVERTING:
                        base = [table.get((name, same, "penlight")),
                                table.get((name, "python3", "csv.reader+float"))]
                    else:
                        base = [table.get((name, same, b)) for b in ("lpeg", "find_loop")]
                        base.append(table.get((name, "python3", "csv.reader")))
                    base = [b[0] for b in base if b and b[0] > 0]
                    if base:
                        fastest = f"{seconds / min(base):.2f}"
                elif case in ENDPOINTS or case in SHAPES:
                    other = ENDPOINTS.get(case) or SHAPES[case]
                    c = table.get((name, interp, other))
                    if c:
                        floor = f"{seconds / c[0]:.2f} (vs {other})"
                elif case in ("write", "convert"):
                    c = table.get((name, interp, "concat_write"))
                    if c:
                        floor = f"{seconds / c[0]:.2f} (vs concat)"
                mbs = size_mb / seconds if seconds > 0 else 0
                print(f"| {name} | {interp} | {case} | {seconds:.3f} | {mbs:.0f} | "
                      f"{rows / seconds if seconds > 0 else 0:.0f} | {rss:.1f} | {floor} | {api} | {fastest} |")

    if smoke and any(v is None for v in table.values()):
        sys.exit("a case failed")
    if not smoke and not only:
        threads_table(env, data, rounds)
        writer_table(env, rounds, 1000000 if float(megabytes) >= 100 else 100000)
        small = f"{data}-10"
        subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), small, "10"], check=True)
        memory_table(env, small, data, 10, megabytes)
        sniff_table(env, data)


def threads_table(env, data, rounds):
    """rows() and read() with and without a reader thread, on the wall clock and in CPU time."""
    case_lua = os.path.join(HERE, "case.lua")
    print(f"\n## Reader thread (`threads = true`): wall and CPU time, median of {rounds}\n")
    print("| file | Lua | case | wall s | wall s, threads | speed-up | CPU s | CPU s, threads "
          "| threads wall × API floor | peak RSS MB, threads |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for name in FILES:
        path = os.path.join(data, f"{name}.csv")
        for interp in INTERPRETERS:
            for case in OURS:
                runs = {"0": [], "1": []}
                for _ in range(rounds):
                    for threads in runs:
                        r = run([interp, case_lua, case, path], dict(env, BENCH_THREADS=threads))
                        if r:
                            runs[threads].append(r)
                if not runs["0"] or not runs["1"]:
                    print(f"| {name} | {interp} | {case} | failed | | | | | | |")
                    continue
                wall = {k: statistics.median(r[3] for r in rs) for k, rs in runs.items()}
                cpu = {k: statistics.median(r[0] for r in rs) for k, rs in runs.items()}
                rss = max(r[2] for r in runs["1"])
                api = measure([interp, case_lua, API_FLOORS[case], path], env, rounds)
                vs_api = f"{wall['1'] / api[0]:.2f}" if api else ""
                print(f"| {name} | {interp} | {case} | {wall['0']:.3f} | {wall['1']:.3f} | "
                      f"{wall['0'] / wall['1']:.2f} | {cpu['0']:.3f} | {cpu['1']:.3f} | "
                      f"{vs_api} | {rss:.1f} |", flush=True)


def writer_table(env, rounds, rows):
    """The writer against f:write(table.concat(row, ",")) on rows built in memory."""
    case_lua = os.path.join(HERE, "case.lua")
    print(f"\n## Writer: {rows} mixed rows (12 fields, one row in five needing quotes)\n")
    print("| Lua | csv writer s | concat s | speed-up |")
    print("|---|---:|---:|---:|")
    for interp in INTERPRETERS:
        ours = measure([interp, case_lua, "write_mixed", str(rows)], env, rounds)
        base = measure([interp, case_lua, "concat_mixed", str(rows)], env, rounds)
        if ours and base:
            print(f"| {interp} | {ours[0]:.3f} | {base[0]:.3f} | {base[0] / ours[0]:.2f} |")


def memory_table(env, small_dir, large_dir, small_mb, large_mb):
    """Peak RSS of a rows() pass: flat in the size of the file."""
    case_lua = os.path.join(HERE, "case.lua")
    print(f"\n## Peak RSS of a rows() pass, {small_mb} MB and {large_mb} MB files\n")
    print(f"| file | Lua | {small_mb} MB | {large_mb} MB |")
    print("|---|---|---:|---:|")
    for name in FILES:
        for interp in INTERPRETERS:
            cells = []
            for d in (small_dir, large_dir):
                r = run([interp, case_lua, "rows_conv", os.path.join(d, f"{name}.csv")], env)
                cells.append(f"{r[2]:.1f} MB" if r else "failed")
            print(f"| {name} | {interp} | {cells[0]} | {cells[1]} |")


def sniff_table(env, data):
    """csv.sniff on each file: it reads its 64 KB sample, whatever the file's size."""
    speed_lua = os.path.join(HERE, "sniff", "speed.lua")
    print("\n## csv.sniff: bytes read and CPU time\n")
    print("| file | Lua | file MB | bytes read | ms | peak RSS MB | found |")
    print("|---|---|---:|---:|---:|---:|---|")
    for name in FILES:
        path = os.path.join(data, f"{name}.csv")
        size_mb = os.path.getsize(path) / 1e6
        for interp in INTERPRETERS:
            out = subprocess.run([interp, speed_lua, path], env=env, capture_output=True,
                                 text=True)
            if out.returncode != 0:
                print(f"| {name} | {interp} | {size_mb:.0f} | failed | | | |")
                continue
            seconds, read, peak, found = out.stdout.split(" ", 3)
            print(f"| {name} | {interp} | {size_mb:.0f} | {int(read):,} | "
                  f"{float(seconds) * 1000:.2f} | {int(peak) / 1024:.1f} | `{found.strip()}` |")


if __name__ == "__main__":
    main()
