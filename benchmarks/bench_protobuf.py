"""Times to_protobuf and from_protobuf on the shapes whose cost must stay
linear: a problem whose objective is a flat sum of c[k] * x[k] terms at
10^4 and 10^5 terms (with the growth ratio), a chain of 10^6 nested abs
nodes, and, for writing, `e = min(e, e)` nested 60 times (2^60 paths
through 61 shared nodes). Each figure is the best of a few runs. Prints
figures only."""

import time

import tarnwick as tw
from bench_utilities import flat_sum

REPEATS = 3  # the best of these runs counts


def best(f):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        out = f()
        times.append(time.perf_counter() - start)
    return min(times), out


def flat_problem(n):
    problem = tw.Problem("flat")
    problem += flat_sum(n)
    return problem


def main():
    figures = {}
    for n in (10**4, 10**5):
        problem = flat_problem(n)
        figures[n], data = best(lambda: tw.to_protobuf(problem))
        reading, _ = best(lambda: tw.from_protobuf(data))
        figures[n, "read"] = reading
        print(f"objective of {n} terms: to_protobuf {figures[n] * 1e3:.1f} ms ({len(data)} bytes), "
              f"from_protobuf {reading * 1e3:.1f} ms")
    print(f"  growth 10^4 -> 10^5: to_protobuf x{figures[10**5] / figures[10**4]:.1f}, "
          f"from_protobuf x{figures[10**5, 'read'] / figures[10**4, 'read']:.1f}")

    chain = tw.Placeholder("x")
    for _ in range(10**6):
        chain = tw.abs(chain)
    seconds, data = best(lambda: tw.to_protobuf(chain))
    reading, _ = best(lambda: tw.from_protobuf(data))
    print(f"chain of 10^6 abs nodes: to_protobuf {seconds * 1e3:.0f} ms ({len(data)} bytes), "
          f"from_protobuf {reading * 1e3:.0f} ms")

    shared = tw.Placeholder("x") + 1
    for _ in range(60):
        shared = tw.min(shared, shared)
    seconds, data = best(lambda: tw.to_protobuf(shared))
    print(f"to_protobuf, min(e, e) nested 60 times: {seconds * 1e6:.0f} us, {len(data)} bytes")


if __name__ == "__main__":
    main()
