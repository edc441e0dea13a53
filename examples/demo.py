"""A short tour of what the module offers so far."""

import tarnwick as tw

print(f"tarnwick {tw.__version__}")
for value in [3, -2.5, 2**63, 1e-7, True, float("nan")]:
    lit = tw.NumberLit(value)
    print(f"{value!r:>24} -> str {str(lit)!r:<24} repr {lit!r:<36} latex {lit._repr_latex_()!r:<12} dtype {lit.dtype!r}")
