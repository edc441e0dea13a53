"""A short tour of what the module offers so far."""

import tarnwick as tw

print(f"tarnwick {tw.__version__}")
print("number literals:")
for value in [3, -2.5, 2**63, 1e-7, True, float("nan")]:
    lit = tw.NumberLit(value)
    print(f"  {value!r:>22} -> str {str(lit)!r:<24} repr {lit!r:<36} latex {lit._repr_latex_()!r}")

print("operator nodes:")
node = tw.min(tw.abs(-3), tw.ln(2.5), 7)
for term in node.terms:
    print(f"  {type(term).__name__:<10} operand {term.operand!s}" if hasattr(term, "operand") else f"  {type(term).__name__:<10} {term!s}")
