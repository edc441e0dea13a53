/*
 * Compares, tests and prints evaluation records. Equality follows violation contents rather than
 * shared pointers. Feasibility sums only the constraint totals, and the text forms write
 * violations through NameMap's own printer in a short or full form.
 */
#include "sample_set/evaluation.hpp"

#include "util/float_text.hpp"

namespace tw {

EvaluationRef empty_evaluation() {
  // A function-local static, built on first use, so every call shares one record.
  static const EvaluationRef empty = EvaluationRef::make(0.0, ViolationMap{}, ViolationMap{});
  return empty;
}

bool operator==(const PyViolation& a, const PyViolation& b) {
  return a.name == b.name && a.total_violation == b.total_violation && a.expr_values == b.expr_values;
}

bool operator==(const PyEvaluation& a, const PyEvaluation& b) {
  // Compares the pointed-to violations, so equal contents held in distinct records count as equal.
  auto same = [](const ViolationRef& x, const ViolationRef& y) { return *x == *y; };
  return a.objective == b.objective && a.constraints.equal(b.constraints, same) &&
         a.penalties.equal(b.penalties, same);
}

bool is_feasible(const PyEvaluation& evaluation, double epsilon) {
  double sum = -0.0;
  for (const auto& entry : evaluation.constraints) sum += entry.second->total_violation;
  return epsilon >= sum;
}

void append_text(std::string& out, const PyViolation& violation, bool full) {
  out += "Violation(name=\"";
  out += violation.name;
  out += "\", total_violation=";
  append_float_text(out, violation.total_violation);
  if (!full) {
    // The short form drops expr_values entirely.
    out += ", ... )";
    return;
  }
  out += ", expr_values={";
  violation.expr_values.append_text(out);
  out += "})";
}

void append_text(std::string& out, const PyEvaluation& evaluation, bool full) {
  auto violation = [full](std::string& o, const ViolationRef& v) { append_text(o, *v, full); };
  out += "EvaluationResult(objective=";
  append_float_text(out, evaluation.objective);
  out += ", constraints={";
  evaluation.constraints.append_text(out, violation);
  out += "}, penalties={";
  evaluation.penalties.append_text(out, violation);
  out += "})";
}

}  // namespace tw
