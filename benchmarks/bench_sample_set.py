"""Times SampleSet.feasibles and SampleSet.lowest over 10^5 samples, each
holding one 10^3-element variable (10% non-zero) and an evaluation with
three constraint violations, about half of the samples feasible; with the
sample-set construction from those samples as a reference.
Each figure is the best of a few runs. Prints figures only."""

import numpy as np
from bench_sample_records import REPEATS, best

from tarnwick import _tarnwick as native

E = native.experimental
SAMPLES = 10**5
ELEMENTS = 10**3


def samples():
    rng = np.random.default_rng(3)
    values = np.where(rng.random((SAMPLES, ELEMENTS)) < 0.1, 1.0, 0.0)
    out = []
    for k in range(SAMPLES):
        violation = 0.0 if k % 2 == 0 else float(k % 7)
        constraints = {f"c{j}": E.Violation(f"c{j}", violation / 3, {(0,): violation / 3}) for j in range(3)}
        out.append(E.Sample(run_id=f"run{k % 10}", var_values={"x": E.SparseVarValues.from_array("x", values[k])},
                            eval=E.EvaluationResult(float(k % 101), constraints)))
    return out


def main():
    data = samples()
    build = best(lambda: E.SampleSet(data))
    s = E.SampleSet(data)
    feasible = best(s.feasibles)
    lowest = best(s.lowest)
    print(f"SampleSet of {SAMPLES:,} samples x {ELEMENTS:,} elements (best of {REPEATS}):")
    print(f"  construction from the samples: {build * 1e3:7.1f} ms")
    print(f"  feasibles(): {feasible * 1e3:7.1f} ms ({feasible / SAMPLES * 1e9:6.1f} ns/sample, "
          f"{len(s.feasibles()):,} kept)")
    print(f"  lowest():    {lowest * 1e3:7.1f} ms ({lowest / SAMPLES * 1e9:6.1f} ns/sample, "
          f"{len(s.lowest()):,} returned)")


if __name__ == "__main__":
    main()
