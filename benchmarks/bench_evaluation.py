"""Times evaluation from Python to encoded bytes: a quadratic TSP objective
with 10^6 entries, and a sparse linear model of 2 * 10^6 nonzeros given as
jagged lists, expanded over 10^5 constraint rows. The `qeld.v1` hand-over is
a stand-in whose from_bytes returns the bytes, so the figures are the
evaluation and encoding alone; the real decode is timed apart. Each scenario
runs in a fresh process, which also reports its peak memory increase over
the process with its data built. Prints figures only."""

import resource
import subprocess
import sys
import time
import types

import numpy as np

import tarnwick as tw


class _Passthrough:
    @staticmethod
    def from_bytes(data):
        return data


def install_stand_in():
    module = types.ModuleType("qeld.v1")
    for name in ("Instance", "Function", "Constraint", "DecisionVariable"):
        setattr(module, name, _Passthrough)
    real = sys.modules.get("qeld.v1")
    sys.modules["qeld.v1"] = module
    return real


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def tsp():
    n = 100
    rng = np.random.default_rng(1)
    d = tw.Placeholder("d", ndim=2)
    x = tw.BinaryVar("x", shape=(n, n))
    i, j, t = (tw.Element(name, belong_to=(0, n)) for name in "ijt")
    objective = tw.sum([i, j, t], d[i, j] * x[i, t] * x[j, (t + 1) % n])
    data = {"d": rng.random((n, n))}
    return n**3, lambda interpreter: interpreter.eval_expr(objective), data, "Function"


def sparse():
    rows, per_row, columns = 100_000, 20, 50_000
    rng = np.random.default_rng(2)
    cols = rng.integers(0, columns, size=(rows, per_row)).tolist()
    vals = rng.random((rows, per_row)).tolist()
    # Ragged rows: one entry moves from every even row to the next one, so
    # the data stays jagged and the count of nonzeros stays 2 * 10^6.
    for r in range(0, rows, 2):
        cols[r + 1].append(cols[r].pop())
        vals[r + 1].append(vals[r].pop())
    M = tw.Placeholder("M")
    C = tw.Placeholder("C", ndim=2, jagged=True)
    A = tw.Placeholder("A", ndim=2, jagged=True)
    B = tw.Placeholder("B", ndim=1)
    x = tw.ContinuousVar("x", shape=(columns,), lower_bound=0, upper_bound=1)
    r = tw.Element("r", belong_to=(0, M))
    k = tw.Element("k", belong_to=(0, C[r].len_at(0)))
    constraint = tw.Constraint("row", tw.sum(k, A[r, k] * x[C[r, k]]) <= B[r], forall=[r])
    data = {"M": rows, "C": cols, "A": vals, "B": rng.random(rows) * 10}
    return rows * per_row, lambda interpreter: interpreter.eval_constraints(constraint), data, "Constraint"


SCENARIOS = {"tsp": (tsp, "TSP n=100 objective, 10^6 quadratic terms"),
             "sparse": (sparse, "sparse linear rows, 2*10^6 nonzeros (jagged)")}


def run(name):
    build, label = SCENARIOS[name]
    terms, evaluate, data, message = build()
    start = time.perf_counter()
    interpreter = tw.Interpreter(data)
    load = time.perf_counter() - start
    real = install_stand_in()
    before = peak_kib()
    start, cpu = time.perf_counter(), time.process_time()
    result = evaluate(interpreter)
    elapsed, elapsed_cpu = time.perf_counter() - start, time.process_time() - cpu
    grown = peak_kib() - before
    # A second evaluation on the same interpreter: every id is known.
    start, cpu = time.perf_counter(), time.process_time()
    evaluate(interpreter)
    again, again_cpu = time.perf_counter() - start, time.process_time() - cpu
    if real is None:
        del sys.modules["qeld.v1"]
    else:
        sys.modules["qeld.v1"] = real
    encoded = result if isinstance(result, bytes) else b"".join(result)
    import qeld.v1

    start = time.perf_counter()
    if isinstance(result, bytes):
        getattr(qeld.v1, message).from_bytes(result)
    else:
        for item in result:
            getattr(qeld.v1, message).from_bytes(item)
    decode = time.perf_counter() - start
    print(f"{label}:")
    print(f"  instance data in        {load * 1e3:9.1f} ms")
    print(f"  evaluate + encode       {elapsed * 1e3:9.1f} ms  {terms / elapsed / 1e6:6.2f} M terms/s"
          f"  (CPU {elapsed_cpu * 1e3:.1f} ms, {terms / elapsed_cpu / 1e6:.2f} M terms/s; "
          f"{len(encoded) / 1e6:.1f} MB encoded)")
    print(f"  again, ids known        {again * 1e3:9.1f} ms  {terms / again / 1e6:6.2f} M terms/s"
          f"  (CPU {again_cpu * 1e3:.1f} ms, {terms / again_cpu / 1e6:.2f} M terms/s)")
    print(f"  peak memory increase    {grown / 1024:9.1f} MiB")
    print(f"  qeld.v1 decode (apart)  {decode * 1e3:9.1f} ms")


def main():
    if len(sys.argv) > 1:
        run(sys.argv[1])
        return
    for name in SCENARIOS:
        subprocess.run([sys.executable, __file__, name], check=True)


if __name__ == "__main__":
    main()
