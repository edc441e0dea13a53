/*
 * Builds and renders constraints. from_condition checks a condition against the forall list and
 * maps its comparison kind to a ConstraintSense through sense_of, then hands the two sides to
 * try_new. try_new requires a decision variable on at least one side. Rendering goes the other
 * way: kind_of turns the stored sense back into a comparison node, whose text or LaTeX fills the
 * shared holder layout. into_detector_term flattens a constraint into a FlatTerm for the rewrite
 * detector.
 */
#include "model/constraint.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

#include "model/expression/operator/comparison_op.hpp"
#include "print/printer.hpp"

namespace tw {

namespace {

// Only ==, <= and >= map to a sense; any other comparison kind yields nullopt, which
// from_condition reports as a modeling error.
std::optional<ConstraintSense> sense_of(ComparisonOpKind kind) {
  switch (kind) {
    case ComparisonOpKind::Equal: return ConstraintSense::Equal;
    case ComparisonOpKind::LessThanEqual: return ConstraintSense::LessThanEq;
    case ComparisonOpKind::GreaterThanEqual: return ConstraintSense::GreaterThanEq;
    default: return std::nullopt;
  }
}

ComparisonOpKind kind_of(ConstraintSense sense) {
  switch (sense) {
    case ConstraintSense::Equal: return ComparisonOpKind::Equal;
    case ConstraintSense::LessThanEq: return ComparisonOpKind::LessThanEqual;
    case ConstraintSense::GreaterThanEq: return ComparisonOpKind::GreaterThanEqual;
  }
  // Reached only if sense holds a value outside the three enumerators, since the switch returns
  // for each named one.
  return ComparisonOpKind::Equal;
}

}  // namespace

Result<PyConstraint> PyConstraint::try_new(std::string name, ConstraintSense sense, Expression left,
                                           Expression right, ForallList forall) {
  if (!left.has_decision_var() && !right.has_decision_var())
    return Error::modeling("Constraint expression does not contain a decision variable");
  return PyConstraint(std::move(name), sense, std::move(left), std::move(right), std::move(forall));
}

Result<PyConstraint> PyConstraint::from_condition(std::string name, ConditionalExpr condition,
                                                  ForallList forall) {
  // The forall list is validated first, so a bad forall list is the error reported even when the
  // condition is also not ==, <= or >=.
  if (Status s = forall.validate_inner(extract_elements_conditional_expr(condition)); !s.ok())
    return std::move(s).error();
  std::optional<ConstraintSense> sense;
  // is_comparison is tested before as<ComparisonOp>, so a condition that is no comparison leaves
  // sense empty instead of being cast.
  if (condition.is_comparison()) sense = sense_of(condition.as<ComparisonOp>().kind());
  if (!sense) {
    return Error::modeling(
        "Invalid constraint -- conditional must be a valid equality or non-strict inequality (==, >=, or <= only)");
  }
  // Reached only when sense was set, which requires is_comparison, so the cast matches the node.
  const auto& comparison = condition.as<ComparisonOp>();
  return try_new(std::move(name), *sense, comparison.left(), comparison.right(), std::move(forall));
}

ConditionalExpr PyConstraint::into_conditional_expr() const { return ComparisonOp::make(kind_of(sense_), left_, right_); }

std::string PyConstraint::text() const {
  return holder_text("Constraint", name_, render(into_conditional_expr(), PrintMode::Str), forall_);
}

std::string PyConstraint::latex_string() const {
  return holder_latex_row(name_, render(into_conditional_expr(), PrintMode::Latex), forall_);
}

}  // namespace tw

namespace tw::ast {

FlatTerm into_detector_term(const PyConstraint& constraint) {
  static constexpr tw::ComparisonOpKind kKinds[] = {tw::ComparisonOpKind::Equal, tw::ComparisonOpKind::LessThanEqual,
                                                    tw::ComparisonOpKind::GreaterThanEqual};
  FlatTerm term;
  // The sense's integer value indexes kKinds, so the table's order must match the numeric order of
  // ConstraintSense's enumerators.
  Id kind = term.add(DetectorTerm::comparison_kind(kKinds[static_cast<int>(constraint.sense())]));
  Id left = add_into_expr(constraint.left(), term);
  Id right = add_into_expr(constraint.right(), term);
  // Both sides are added before the Constraint op, so the ids it refers to already exist; the op
  // node is the last one added.
  term.add(DetectorTerm::op(TermKind::Constraint, {kind, left, right}));
  return term;
}

}  // namespace tw::ast
