"""Times instance data into and out of an interpreter: a dense 3000 x 3000
float64 array (9 * 10^6 elements), the same data as nested lists, and a
ragged list of 10^6 leaves. Prints figures only."""

import time

import numpy as np

import tarnwick as tw


def best_of(runs, f):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best


def report(label, seconds, elements):
    print(f"{label:<44} {seconds * 1e3:9.1f} ms  {elements / seconds / 1e6:8.1f} M elements/s")


def main():
    dense = np.zeros((3000, 3000))
    n = dense.size
    report("numpy float64 3000x3000 in", best_of(5, lambda: tw.Interpreter({"a": dense})), n)
    interpreter = tw.Interpreter({"a": dense})
    report("numpy float64 3000x3000 out", best_of(5, lambda: interpreter.get_instance_data("a")), n)
    report("numpy memcpy of the same (reference)", best_of(5, dense.copy), n)
    transposed = dense.T
    report("numpy float64 3000x3000 transposed in", best_of(3, lambda: tw.Interpreter({"a": transposed})), n)

    rows = dense.tolist()
    report("nested lists 3000x3000 in (dense)", best_of(3, lambda: tw.Interpreter({"a": rows})), n)

    # 10^6 leaves in rows of 1 to 1999 entries.
    ragged = []
    leaves = 0
    k = 0
    while leaves < 10**6:
        length = 1 + (k * 7919) % 1999
        length = min(length, 10**6 - leaves)
        ragged.append([float(i) for i in range(length)])
        leaves += length
        k += 1
    report(f"ragged lists {leaves:,} leaves in", best_of(3, lambda: tw.Interpreter({"a": ragged})), leaves)
    interpreter = tw.Interpreter({"a": ragged})
    report("ragged lists out (JaggedArray)", best_of(3, lambda: interpreter.get_instance_data("a")), leaves)
    report("JaggedArray(ragged lists)", best_of(3, lambda: tw.JaggedArray(ragged)), leaves)


if __name__ == "__main__":
    main()
