"""Figures for the expression core, side by side with simple Python floors:

- the C allocator's bytes a term (glibc mallinfo2, not RSS) kept by the sum
  `obj = obj + c[k] * x[k]` at 10^5 and 10^6 terms;
- the time to build that sum, against the same loop over a minimal
  pure-Python expression class and, when it is installed, over Pyomo;
- extract_variables, replace, str, is_same and Problem += against the
  simplest pure-Python loop that touches the same terms;
- trees that share their subtrees: `e = abs(e) * floor(e)` K times (2^K
  paths, 2K distinct nodes) and a chain of Elements.

Medians of a few runs, one process. Prints figures only."""

import ctypes
import gc
import statistics
import subprocess
import sys
import time

import tarnwick as tw

LIBC = ctypes.CDLL("libc.so.6")


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


LIBC.mallinfo2.restype = MallInfo2


def malloc_in_use():
    info = LIBC.mallinfo2()
    return info.uordblks + info.hblkhd


def median_time(fn, repeats=3, collector=True):
    times = []
    for _ in range(repeats):
        gc.collect()
        if not collector:
            gc.disable()
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
        gc.enable()
    return statistics.median(times)


# The floor: a minimal expression class whose operators only make objects.
class Py:
    __slots__ = ("op", "a", "b")

    def __init__(self, op, a=None, b=None):
        self.op, self.a, self.b = op, a, b

    def __add__(self, other):
        return Py("+", self, other)

    def __radd__(self, other):
        return Py("+", other, self)

    def __mul__(self, other):
        return Py("*", self, other)

    def __getitem__(self, key):
        return Py("[]", self, key)


def build(n, c, x):
    obj = 0
    for k in range(n):
        obj = obj + c[k] * x[k]
    return obj


def tw_operands():
    return tw.Placeholder("c", ndim=1), tw.BinaryVar("x", shape=[tw.Placeholder("N")])


def memory_one(n):
    c, x = tw_operands()
    gc.collect()
    before = malloc_in_use()
    kept = build(n, c, x)
    gc.collect()
    after = malloc_in_use()
    print(f"kept sum of c[k] * x[k]          terms={n:>9,}  {(after - before) / n:7.1f} bytes/term (mallinfo2)")
    return kept


def memory():
    # Each size in a fresh process, so that no size reuses the blocks
    # another one freed.
    for n in (10**5, 10**6):
        subprocess.run([sys.executable, __file__, "memory_one", str(n)], check=True)


def pyomo_build():
    try:
        import pyomo.environ as pyo
    except ImportError:
        return None
    model = pyo.ConcreteModel()
    model.K = pyo.RangeSet(0, 10**5 - 1)
    model.c = pyo.Param(model.K, initialize=lambda m, k: 1.0 + k, mutable=True)
    model.x = pyo.Var(model.K, domain=pyo.Binary)
    return lambda n: build(n, model.c, model.x)


def building():
    n = 10**5
    c, x = tw_operands()
    # Runs alternate between the two builds so that both meet the same
    # state of the machine and of the allocator; medians of nine.
    t_tw = []
    t_py = {True: [], False: []}
    for _ in range(9):
        t_tw.append(median_time(lambda: build(n, c, x), repeats=1))
        for collector in (True, False):
            t_py[collector].append(median_time(lambda: build(n, Py("c"), Py("x")), repeats=1, collector=collector))
    t_tw = statistics.median(t_tw)
    for collector in (True, False):
        t = statistics.median(t_py[collector])
        label = "gc on" if collector else "gc off"
        print(f"build sum, minimal Python ({label:<6}) terms={n:>9,}  {t * 1e3:8.1f} ms  {t / n * 1e9:7.0f} ns/term")
        print(f"{'':<35}tarnwick / minimal Python ({label}) = {t_tw / t:.2f}")
    print(f"build sum, tarnwick                terms={n:>9,}  {t_tw * 1e3:8.1f} ms  {t_tw / n * 1e9:7.0f} ns/term")
    pyomo = pyomo_build()
    if pyomo is None:
        print("build sum, Pyomo: not installed")
        return
    t_po = median_time(lambda: pyomo(n))
    print(f"build sum, Pyomo                   terms={n:>9,}  {t_po * 1e3:8.1f} ms  {t_po / n * 1e9:7.0f} ns/term")
    print(f"{'':<35}tarnwick / Pyomo = {t_tw / t_po:.2f}")


def utilities():
    n = 10**5
    c, x = tw_operands()
    expr, other = build(n, c, x), build(n, c, x)
    terms = [Py("*", Py("[]", Py("c"), k), Py("[]", Py("x"), k)) for k in range(n)]

    def floor():
        for t in terms:
            t.a.a, t.a.b, t.b.a, t.b.b

    t_floor = median_time(floor)
    print(f"floor: Python loop over the terms  terms={n:>9,}  {t_floor / n * 1e9:7.0f} ns/term")

    # replace calls its replacer on each of the seven nodes a term holds
    # (product, two subscripts, their variables and indices): its own floor
    # is a Python loop making those calls.
    def keep(node):
        return node

    def call_floor():
        for t in terms:
            keep(t), keep(t.a), keep(t.a.a), keep(t.a.b), keep(t.b), keep(t.b.a), keep(t.b.b)

    t_calls = median_time(call_floor)
    print(f"floor: 7 replacer calls a term     terms={n:>9,}  {t_calls / n * 1e9:7.0f} ns/term")
    N = tw.Placeholder("N")
    constraints = [tw.Constraint(f"c{k}", c[k] * x[k] <= N) for k in range(n)]

    def add_constraints():
        problem = tw.Problem("bench")
        for con in constraints:
            problem += con

    cases = [
        ("extract_variables", lambda: tw.extract_variables(expr)),
        ("replace (keep every node)", lambda: tw.replace(expr, lambda node: node)),
        ("str", lambda: str(expr)),
        ("_repr_latex_", lambda: expr._repr_latex_()),
        ("is_same (equal sum built apart)", lambda: tw.is_same(expr, other)),
        ("Problem += (one constraint a term)", add_constraints),
    ]
    for label, run in cases:
        t = median_time(run)
        extra = f"  {t / t_calls:6.1f} x call floor" if label.startswith("replace") else ""
        print(f"{label:<35}terms={n:>9,}  {t / n * 1e9:7.0f} ns/term  {t / t_floor:6.1f} x floor{extra}")


def shared(K):
    e = tw.Placeholder("p") + tw.Placeholder("q", ndim=1)[0]
    for _ in range(K):
        e = tw.abs(e) * tw.floor(e)
    return e


def shared_subtrees():
    y = tw.BinaryVar("y")
    for K in (16, 20, 24, 40):
        e = shared(K)
        cases = [
            ("extract_variables", lambda: tw.extract_variables(e * y)),
            ("is_same(e, e)", lambda: tw.is_same(e, e)),
            ("Problem += e * y", lambda: tw.Problem("p").__iadd__(e * y)),
        ]
        for label, run in cases:
            start = time.perf_counter()
            run()
            t = time.perf_counter() - start
            print(f"shared tree K={K:<3} {label:<22} {t * 1e3:9.2f} ms")
            if t > 1:
                print("  (larger K skipped: the walk visits every path)")
                return


def element_chain():
    for n in (10**4, 10**5):
        last = tw.Element("i0", belong_to=3)
        for k in range(1, n):
            last = tw.Element(f"i{k}", belong_to=last)
        start = time.perf_counter()
        tw.extract_variables(last + tw.BinaryVar("y"))
        t = time.perf_counter() - start
        print(f"Element chain of {n:,}: extract_variables  {t * 1e3:9.2f} ms")
        if t > 1:
            print("  (longer chain skipped: each Element's hash walks its chain)")
            return


if __name__ == "__main__":
    if sys.argv[1:2] == ["memory_one"]:
        memory_one(int(sys.argv[2]))
    else:
        for part in sys.argv[1:] or ["memory", "building", "utilities", "shared_subtrees", "element_chain"]:
            globals()[part]()
