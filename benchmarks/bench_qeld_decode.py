"""Times decoding, with qeld.v1, the encoded function that the native
benchmark qeld_sum wrote (a million quadratic terms folded into one
function); the path is the first argument. The best of a few runs counts.
Prints figures only."""

import sys
import time

import qeld.v1

REPEATS = 3


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        function = qeld.v1.Function.from_bytes(data)
        best = min(best, time.perf_counter() - start)
    entries = len(function.quadratic.values)
    print(f"qeld decode  {len(data)} bytes, {entries} entries: {best * 1e3:7.1f} ms ({len(data) / best / 1e6:.0f} MB/s)")


if __name__ == "__main__":
    main(sys.argv[1])
