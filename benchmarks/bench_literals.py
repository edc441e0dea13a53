"""Times the literal paths that every expression goes through: construction
from Python numbers and the three text renderings. Prints figures only."""

import time

import tarnwick as tw


def timed(label, fn, n):
    start = time.perf_counter()
    fn(n)
    elapsed = time.perf_counter() - start
    print(f"{label:<40} n={n:>9,}  {elapsed * 1e3:9.1f} ms  {elapsed / n * 1e9:8.1f} ns/op")


def construct(n):
    for k in range(n):
        tw.NumberLit(k)
        tw.NumberLit(k * 0.5)


def render(n):
    lits = [tw.NumberLit(k * 1.25e-3) for k in range(1000)]
    for _ in range(n // 1000):
        for lit in lits:
            str(lit)
            repr(lit)
            lit._repr_latex_()


if __name__ == "__main__":
    for n in (10**5, 10**6):
        timed("NumberLit(int) + NumberLit(float)", construct, n)
        timed("str + repr + latex of a float literal", render, n)
