"""Times the Python operators on model objects: one binary operator between
two scalar operands, against a plain Python-level method call, and model
building in a loop at realistic sizes. Prints figures only."""

import builtins
import time

import tarnwick as tw


def per_op(label, fn, n):
    start = time.perf_counter()
    fn(n)
    elapsed = time.perf_counter() - start
    print(f"{label:<44} n={n:>9,}  {elapsed * 1e3:9.1f} ms  {elapsed / n * 1e9:8.1f} ns/op")
    return elapsed


class PyLevel:
    """A Python-level __add__, for comparison with the native slot."""

    def __add__(self, other):
        return PyLevel()


def binary_ops(n):
    p, q = tw.Placeholder("p"), tw.Placeholder("q")
    i = tw.Element("i", 10)
    for _ in range(n // 4):
        p + q
        2 * p
        p * i
        -p


def python_method(n):
    a, b = PyLevel(), PyLevel()
    for _ in range(n):
        a + b


def build_loop(n, c, x):
    obj = 0
    for k in range(n):
        obj = obj + c[k] * x[k]
    return obj


def build_sum(n, c, x):
    return builtins.sum(c[k] * x[k] for k in range(n))


if __name__ == "__main__":
    per_op("p + q, 2 * p, p * i, -p (native slots)", binary_ops, 10**6)
    per_op("a + b (Python-level __add__)", python_method, 10**6)
    c = tw.Placeholder("c", ndim=1)
    operands = [("placeholder", tw.Placeholder("x", ndim=1)), ("variable", tw.BinaryVar("x", shape=[10**5]))]
    for kind, x in operands:
        for label, build in [("obj = obj + c[k] * x[k]", build_loop), ("builtins.sum(c[k] * x[k] ...)", build_sum)]:
            label = f"{label} ({kind})"
            times = {}
            for n in (10**4, 10**5):
                start = time.perf_counter()
                build(n, c, x)
                times[n] = time.perf_counter() - start
                print(f"{label:<44} n={n:>9,}  {times[n] * 1e3:9.1f} ms")
            print(f"{'':<44} ratio t(1e5)/t(1e4) = {times[10**5] / times[10**4]:.1f}")

    p = tw.Placeholder("p")
    times = {}
    for n in (10**4, 10**5):
        start = time.perf_counter()
        chain = p < 1
        for _ in range(n - 1):
            chain = chain & (p < 1)
        built = time.perf_counter() - start
        text = str(chain)
        printed = time.perf_counter() - start - built
        del chain
        times[n] = built
        print(f"{'chain c1 & c2 & ... & cn':<44} n={n:>9,}  {built * 1e3:9.1f} ms build, {printed * 1e3:7.1f} ms str ({len(text):,} chars)")
    print(f"{'':<44} ratio t(1e5)/t(1e4) = {times[10**5] / times[10**4]:.1f}")
