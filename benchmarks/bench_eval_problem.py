"""Times the evaluation of a graph-colouring model into an instance, end to
end with its one-hot hints: 10**4 vertices, 8 colours, one one-hot
constraint per vertex and 4 * 10**5 edge constraints (5 * 10**4 edges times
8 colours). Prints, separately, the one-hot detection per named constraint,
the native evaluation and encoding (the target is 10**6 constraint
instances per second), and the decode by qeld.v1.Instance.from_bytes.
Prints figures only."""

import random
import time

import qeld.v1

import tarnwick as tw

VERTICES = 10_000
COLOURS = 8
EDGES = 50_000


def model():
    V = tw.Placeholder("V")
    K = tw.Placeholder("K")
    E = tw.Placeholder("E", ndim=2)
    x = tw.BinaryVar("x", shape=[V, K])
    y = tw.BinaryVar("y", shape=[K])
    v = tw.Element("v", belong_to=(0, V))
    k = tw.Element("k", belong_to=(0, K))
    e = tw.Element("e", belong_to=E)
    constraints = [
        tw.Constraint("one_colour", tw.sum(k, x[v, k]) == 1, forall=[v]),
        tw.Constraint("proper", x[e[0], k] + x[e[1], k] <= y[k], forall=[e, k]),
    ]
    problem = tw.Problem("graph_colouring")
    problem += tw.sum(k, y[k])
    for c in constraints:
        problem += c
    return problem, constraints


def data(vertices, edges):
    rng = random.Random(7)
    pairs = []
    while len(pairs) < edges:
        a, b = rng.randrange(vertices), rng.randrange(vertices)
        if a != b:
            pairs.append([a, b])
    return {"V": vertices, "K": COLOURS, "E": pairs}


class DecodeTimer:
    """Wraps Instance.from_bytes to time the decode apart from the rest."""

    def __init__(self):
        self.seconds = 0.0
        self.cpu_seconds = 0.0
        self.size = 0

    def __enter__(self):
        original = qeld.v1.Instance.from_bytes

        def timed(cls, raw):
            start, cpu_start = time.perf_counter(), time.process_time()
            out = original(raw)
            self.seconds += time.perf_counter() - start
            self.cpu_seconds += time.process_time() - cpu_start
            self.size = len(raw)
            return out

        qeld.v1.Instance.from_bytes = classmethod(timed)
        return self

    def __exit__(self, *exc):
        del qeld.v1.Instance.from_bytes


def evaluate(problem, values, hints):
    """The instance, the wall time of the whole call and the decode timer;
    the CPU time of the call is left on the timer as `cpu_total`, since a
    shared machine stretches wall time."""
    with DecodeTimer() as decode:
        start, cpu_start = time.perf_counter(), time.process_time()
        instance = tw.Interpreter(values).eval_problem(problem, hints=hints)
        total = time.perf_counter() - start
        decode.cpu_total = time.process_time() - cpu_start
    return instance, total, decode


def detection_per_constraint(constraint, repeat=20):
    """The cost of offering one named constraint to the detector: a problem
    of that constraint alone on the smallest data, with and without hints."""
    problem = tw.Problem("one")
    problem += constraint
    tiny = data(2, 1)
    times = {}
    for hints in (None, []):
        best = float("inf")
        for _ in range(repeat):
            start = time.perf_counter()
            tw.Interpreter(tiny).eval_problem(problem, hints=hints)
            best = min(best, time.perf_counter() - start)
        times[str(hints)] = best
    return times["None"] - times["[]"]


def main():
    problem, constraints = model()
    values = data(VERTICES, EDGES)

    for c in constraints:
        print(f"detection of {c.name!r}: {detection_per_constraint(c) * 1e3:.2f} ms")

    instance, total, decode = evaluate(problem, values, None)
    count = len(instance.constraints)
    assert len(instance.constraint_hints.one_hot_constraints) == VERTICES
    print(f"end to end with hints: {count} constraints, {len(instance.decision_variables)} variables, "
          f"{total:.3f} s")
    print(f"  decode by from_bytes: {decode.seconds:.3f} s for {decode.size / 1e6:.1f} MB")
    print(f"  native evaluation, detection, hints and encoding: {total - decode.seconds:.3f} s")

    best = best_cpu = float("inf")
    for _ in range(5):
        _, total, decode = evaluate(problem, values, [])
        best = min(best, total - decode.seconds)
        best_cpu = min(best_cpu, decode.cpu_total - decode.cpu_seconds)
    print(f"native evaluation and encoding (no hints): {best:.3f} s, "
          f"{count / best / 1e6:.2f} million constraint instances per second "
          f"(CPU {best_cpu:.3f} s, {count / best_cpu / 1e6:.2f} million per second)")


if __name__ == "__main__":
    main()
