"""Times the assembly of a problem from named constraints added one `+=` at a
time, each over a few variables, at two sizes, and the growth from one size
to the next (10 for linear growth). Prints figures only."""

import time

import tarnwick as tw


def constraints(n):
    """n named constraints, each a sum of three variables' entries with a
    coefficient from instance data, built before the timing starts."""
    N = tw.Placeholder("N")
    w = tw.Placeholder("w", ndim=1)
    x = tw.BinaryVar("x", shape=(N,))
    y = tw.IntegerVar("y", shape=(N,), lower_bound=0, upper_bound=N)
    z = tw.ContinuousVar("z", lower_bound=0, upper_bound=w[0])
    return [tw.Constraint(f"c{k}", w[k] * x[k] + y[k + 1] - z <= N) for k in range(n)]


def assemble(items):
    problem = tw.Problem("bench")
    start = time.perf_counter()
    for c in items:
        problem += c
    return time.perf_counter() - start, problem


def main():
    times = {}
    for n in (10**3, 10**4):
        items = constraints(n)
        elapsed, problem = assemble(items)
        assert len(problem.constraints) == n
        times[n] = elapsed
        print(f"{n:>7,} constraints by +=  {elapsed * 1e3:9.1f} ms  {elapsed / n * 1e6:7.2f} us/constraint")
    print(f"growth from 10^3 to 10^4: {times[10**4] / times[10**3]:.1f}x (10x is linear)")


if __name__ == "__main__":
    main()
