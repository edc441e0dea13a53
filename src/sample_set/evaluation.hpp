#pragma once
// How one sample scored: the objective and a violation record per constraint
// and per custom penalty term.
//
// Records never change once built, so samples and sample sets share them
// (reference-counted) rather than copying; every Python read still makes new
// objects.
#include <string>

#include "sample_set/name_map.hpp"
#include "sample_set/tuple_map.hpp"
#include "util/rc.hpp"

namespace tw {

struct PyViolation final : RcObject {
  PyViolation(std::string name, double total_violation, TupleMap expr_values)
      : name(std::move(name)), total_violation(total_violation), expr_values(std::move(expr_values)) {}
  std::string name;
  double total_violation;
  TupleMap expr_values;
};
using ViolationRef = Rc<const PyViolation>;
using ViolationMap = NameMap<ViolationRef>;

struct PyEvaluation final : RcObject {
  PyEvaluation(double objective, ViolationMap constraints, ViolationMap penalties)
      : objective(objective), constraints(std::move(constraints)), penalties(std::move(penalties)) {}
  double objective;
  ViolationMap constraints;
  ViolationMap penalties;
};
using EvaluationRef = Rc<const PyEvaluation>;

// Objective 0.0, no constraints, no penalties: the evaluation of a sample
// built from dense arrays.
EvaluationRef empty_evaluation();

bool operator==(const PyViolation& a, const PyViolation& b);
bool operator==(const PyEvaluation& a, const PyEvaluation& b);

// Feasible under `epsilon` when epsilon >= the sum of the constraints'
// total violations, started at -0.0 so that no constraints at all passes
// epsilon 0.0; penalties take no part, NaN on either side fails.
bool is_feasible(const PyEvaluation& evaluation, double epsilon);

// Short form: `Violation(name="c", total_violation=0.5, ... )`; full form
// lists the rows: `Violation(name="c", total_violation=1, expr_values={(0,): 1})`.
void append_text(std::string& out, const PyViolation& violation, bool full);
// `EvaluationResult(objective=0, constraints={...}, penalties={...})`, the
// violations in short or full form.
void append_text(std::string& out, const PyEvaluation& evaluation, bool full);

}  // namespace tw
