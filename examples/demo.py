"""A short tour: graph colouring written with the module and evaluated with data into an instance."""

from collections import Counter

import tarnwick as tw

print(f"tarnwick {tw.__version__}")

# The model: no data yet, only placeholders for it.
V = tw.Placeholder("V", description="number of vertices")
K = tw.Placeholder("K", description="number of colours")
E = tw.Placeholder("E", ndim=2, description="edges as pairs of vertices")
x = tw.BinaryVar("x", shape=[V, K], description="vertex v takes colour k")
y = tw.BinaryVar("y", shape=[K], description="colour k is used")
v = tw.Element("v", belong_to=(0, V))
k = tw.Element("k", belong_to=(0, K))
e = tw.Element("e", belong_to=E)

problem = tw.Problem("graph_colouring")
problem += tw.sum(k, y[k])
problem += tw.Constraint("one_colour", tw.sum(k, x[v, k]) == 1, forall=[v])
problem += tw.Constraint("proper", x[e[0], k] + x[e[1], k] <= y[k], forall=[e, k])

print(f"objective: {problem.objective}")
for name, constraint in problem.constraints.items():
    print(f"{name}: {constraint}")

# The data: a five-cycle with a chord, three colours.
data = {"V": 5, "K": 3, "E": [[0, 1], [1, 2], [2, 3], [3, 4], [4, 0], [0, 2]]}
instance = tw.Interpreter(data).eval_problem(problem)

print("instance:")
print(f"  variables   {len(instance.decision_variables)}")
counts = Counter(c.name for c in instance.constraints)
print(f"  constraints {len(instance.constraints)} ({', '.join(f'{n}: {m}' for n, m in sorted(counts.items()))})")
hints = instance.constraint_hints.one_hot_constraints
print(f"  one-hot hints {len(hints)}, e.g. constraint {hints[0].constraint_id} over "
      f"variables {list(hints[0].decision_variables)}")
print("LaTeX:")
print(problem._repr_latex_())
