"""Times the expression utilities on a flat sum of c[k] * x[k] terms at
10^4 and 10^5 terms, with the growth ratio between the two sizes: replace
(a replacer that keeps every node, and one that swaps the decision
variable, with the number of replacer calls per term), is_same against an
equal sum built apart, the degree checks, extract_variables and
extract_nodes. Each figure is the best of a few runs. Prints figures only."""

import time

import tarnwick as tw

SIZES = (10**4, 10**5)
REPEATS = 3  # the best of these runs counts


def flat_sum(n):
    c = tw.Placeholder("c", ndim=1)
    x = tw.BinaryVar("x", shape=[tw.Placeholder("N")])
    expr = 0
    for k in range(n):
        expr = expr + c[k] * x[k]
    return expr


class Counted:
    """A replacer that counts its calls."""

    def __init__(self, replace_node):
        self.replace_node = replace_node
        self.calls = 0

    def __call__(self, node):
        self.calls += 1
        return self.replace_node(node)


def keep(node):
    return node


Y = tw.IntegerVar("y", shape=[tw.Placeholder("N")], lower_bound=0, upper_bound=3)


def swap_variable(node):
    return Y if isinstance(node, tw.BinaryVar) else node


def replace_with(replace_node):
    def run(expr, other, n):
        replacer = Counted(replace_node)
        tw.replace(expr, replacer)
        return f"{replacer.calls / n:.1f} calls/term"

    return run


CASES = [
    ("replace(expr, keep every node)", replace_with(keep)),
    ("replace(expr, swap x for y)", replace_with(swap_variable)),
    ("is_same(expr, equal sum)", lambda expr, other, n: tw.is_same(expr, other)),
    ("is_linear(expr)", lambda expr, other, n: tw.is_linear(expr)),
    ("is_dynamic_degree(expr)", lambda expr, other, n: tw.is_dynamic_degree(expr)),
    ("extract_variables(expr)", lambda expr, other, n: len(tw.extract_variables(expr))),
    ("extract_nodes(expr, tw.Subscript)", lambda expr, other, n: len(tw.extract_nodes(expr, tw.Subscript))),
]


def main():
    sums = {n: (flat_sum(n), flat_sum(n)) for n in SIZES}
    for label, run in CASES:
        times = {}
        for n, (expr, other) in sums.items():
            best = float("inf")
            for _ in range(REPEATS):
                start = time.perf_counter()
                result = run(expr, other, n)
                best = min(best, time.perf_counter() - start)
            times[n] = best
            print(f"{label:<36} terms={n:>8,}  {times[n] * 1e3:8.1f} ms  {times[n] / n * 1e6:6.2f} us/term  -> {result}")
        print(f"{'':<36} ratio t(1e5)/t(1e4) = {times[SIZES[1]] / times[SIZES[0]]:.1f}")


if __name__ == "__main__":
    main()
