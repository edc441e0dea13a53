"""Times SparseVarValues.from_array on a 10^7-element float64 array and
to_dense back, at 1% and at 100% non-zero elements, for a contiguous
one-dimensional array and for the transposed view of a 1000 x 10^4 array
(a strided walk), with NumPy's own count_nonzero over the same array as a
one-pass reference. Each figure is the best of a few runs. Prints figures
only."""

import time

import numpy as np

from tarnwick import _tarnwick as native

SparseVarValues = native.experimental.SparseVarValues
N = 10**7
REPEATS = 3  # the best of these runs counts


def best(run):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
        del result
    return min(times)


def arrays(density):
    rng = np.random.default_rng(7)
    flat = np.zeros(N)
    picked = rng.random(N) < density if density < 1 else np.ones(N, dtype=bool)
    flat[picked] = rng.random(int(picked.sum())) + 0.5
    return {"contiguous 1-d": flat, "transposed 2-d": flat.reshape(1000, N // 1000).T}


def main():
    print(f"SparseVarValues over {N:,} float64 elements (best of {REPEATS}):")
    for density in (0.01, 1.0):
        for layout, array in arrays(density).items():
            reference = best(lambda: np.count_nonzero(array))
            value = SparseVarValues.from_array("x", array)
            build = best(lambda: SparseVarValues.from_array("x", array))
            dense = best(value.to_dense)
            assert np.array_equal(value.to_dense(), array)
            print(f"  {density:4.0%} non-zero, {layout:15s}: from_array {build * 1e3:7.1f} ms "
                  f"({build / N * 1e9:5.2f} ns/element), to_dense {dense * 1e3:7.1f} ms, "
                  f"numpy count_nonzero {reference * 1e3:6.1f} ms")


if __name__ == "__main__":
    main()
