"""A short tour: a small knapsack-like model written with the module."""

import tarnwick as tw

print(f"tarnwick {tw.__version__}")

v = tw.Placeholder("v", ndim=1, description="values")
w = tw.Placeholder("w", ndim=1, description="weights")
W = tw.Placeholder("W", description="capacity")
N = v.len_at(0, latex="N")
x = tw.BinaryVar("x", shape=[N], description="take item i")
i = tw.Element("i", belong_to=(0, N))

objective = tw.sum(i, v[i] * x[i])
capacity = tw.sum(i, w[i] * x[i]) <= W
cheap = tw.sum((i, w[i] < 3), x[i]) >= 1

for label, obj in [("objective", objective), ("capacity", capacity), ("at least one cheap item", cheap)]:
    print(f"{label}:")
    print(f"  str   {obj}")
    print(f"  latex {obj._repr_latex_()}")

print(f"repr of the index: {i!r}")
print("arithmetic keeps sums flat and literals folded:")
expr = 2 * x[0] + 3 * x[1] - x[2] + 1 - 1
print(f"  {expr}  ({type(expr).__name__} of {len(expr.terms)} terms)")
