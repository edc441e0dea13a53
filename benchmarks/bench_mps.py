"""Times the reading of a generated gzip-compressed MPS file with 10^6
coefficients: the native reader plus the conversion into the array form (the
helper binary, no Python objects), against HiGHS's reader on the same file
with its output off, median of 5 runs each; then `load_mps` end to end.
Needs highspy (installed by `make bench`). Prints figures only.

usage: bench_mps.py NATIVE_BINARY [WORK_DIR]"""

import gzip
import os
import random
import statistics
import subprocess
import sys
import time

import highspy

import tarnwick as tw

ROWS = 100_000
COLUMNS = 50_000
PER_COLUMN = 20  # 10^6 matrix coefficients in all


def generate(path):
    """A mixed problem in free MPS form: E, L and G rows, integer columns in
    marker blocks, binary and bounded columns, right-hand sides and ranges."""
    rng = random.Random(20261216)
    lines = ["NAME bench", "ROWS", " N obj"]
    kinds = "ELG"
    lines += [f" {kinds[r % 3]} r{r}" for r in range(ROWS)]
    lines.append("COLUMNS")
    for c in range(COLUMNS):
        integer = c % 5 == 0
        if integer:
            lines.append("    M 'MARKER' 'INTORG'")
        rows = sorted(rng.sample(range(ROWS), PER_COLUMN))
        pairs = [(f"r{r}", f"{rng.uniform(-100, 100):.6g}") for r in rows]
        if c % 2:
            lines.append(f"    x{c} obj {rng.uniform(-10, 10):.6g}")
        for k in range(0, PER_COLUMN, 2):
            (r1, v1), (r2, v2) = pairs[k], pairs[k + 1]
            lines.append(f"    x{c} {r1} {v1} {r2} {v2}")
        if integer:
            lines.append("    M 'MARKER' 'INTEND'")
    lines.append("RHS")
    lines += [f"    rhs r{r} {rng.uniform(-50, 50):.6g}" for r in range(ROWS)]
    lines.append("RANGES")
    lines += [f"    rng r{r} {rng.uniform(1, 5):.4g}" for r in range(0, ROWS, 97)]
    lines.append("BOUNDS")
    for c in range(COLUMNS):
        if c % 7 == 0:
            lines.append(f" BV bnd x{c}")
        elif c % 3 == 0:
            lines.append(f" UP bnd x{c} {rng.randint(1, 40)}")
    lines.append("ENDATA")
    with gzip.open(path, "wt", compresslevel=6) as f:
        f.write("\n".join(lines) + "\n")


def median_of_5(run):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def highs_read(path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    status = h.readModel(path)
    if status != highspy.HighsStatus.kOk:
        raise SystemExit(f"HiGHS could not read {path}: {status}")
    return h.getNumNz()


def main():
    native = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else "build/bench"
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "mps_1e6.mps.gz")
    if not os.path.exists(path):
        generate(path)
    print(f"file: {path} ({os.path.getsize(path) / 1e6:.1f} MB compressed)")

    highs_nonzeros = highs_read(path)
    highs = median_of_5(lambda: highs_read(path))
    out = subprocess.run([native, path], check=True, capture_output=True, text=True).stdout.split()
    ours, entries = float(out[0]), int(out[1])
    print(f"HiGHS readModel:             {highs:.3f} s ({highs_nonzeros} nonzeros)")
    print(f"reader + array form:         {ours:.3f} s ({entries} coefficients) = {ours / highs:.2f}x HiGHS")
    end_to_end = median_of_5(lambda: tw.load_mps(path))
    print(f"load_mps end to end:         {end_to_end:.3f} s = {end_to_end / highs:.2f}x HiGHS")


if __name__ == "__main__":
    main()
