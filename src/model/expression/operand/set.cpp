/*
 * Builds and checks the sets an element ranges over. Range::try_new refuses literal bounds that
 * are not strictly increasing, and any bound that holds a decision variable. zero_to and
 * Set::try_from turn a scalar operand into the range [0, operand); an operand of dimension one or
 * more becomes a set of its own kind instead. add_into_expr turns a set into a detector term for
 * the constraint-hint rewrite.
 */
#include "model/expression/operand/set.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

#include "model/expression/operand/operand.hpp"
#include "print/print_mode.hpp"

namespace tw {

namespace {

// Renders a literal bound in Str mode, for the error messages below.
std::string literal_text(NumericValue v) {
  std::string out;
  write_number_lit(out, v, PrintMode::Str);
  return out;
}

}  // namespace

Result<Range> Range::try_new(Expression start, Expression end) {
  if (start.is_number() && end.is_number()) {
    NumericValue s = start.number();
    NumericValue e = end.number();
    bool larger;
    bool equal;
    // Two integers are compared exactly as integers, so large values are not rounded through
    // double. For example, start 3 and end 3 fails as equal, while start 2 and end 5 passes.
    if (s.is_integer() && e.is_integer()) {
      larger = s.as_integer() > e.as_integer();
      equal = s.as_integer() == e.as_integer();
    } else {
      // NaN compares neither way and passes.
      larger = s.to_double() > e.to_double();
      equal = s.to_double() == e.to_double();
    }
    if (larger)
      return Error::value("`Range.start` (= " + literal_text(s) + ") is larger than `Range.end` (= " +
                          literal_text(e) + ")");
    if (equal)
      return Error::value("`Range.start` (= " + literal_text(s) + ") is equal to `Range.end` (= " +
                          literal_text(e) + ")");
  }
  // Bounds that are not both literals skip the order check entirely. Only a decision variable is
  // refused here, and the lower bound is checked first.
  if (start.has_decision_var()) return Error::modeling("the lower bound contains a decision variable");
  if (end.has_decision_var()) return Error::modeling("the upper bound contains a decision variable");
  return Range{std::move(start), std::move(end)};
}

Result<Range> Range::zero_to(Expression operand) {
  Expression end = TW_TRY(scalar_expression(std::move(operand)));
  return try_new(Expression::integer(0), std::move(end));
}

Result<Set> Set::try_from(Expression operand) {
  // A scalar operand n becomes the range [0, n) through zero_to, which can still fail on its own
  // checks.
  if (operand_ndim(operand) == 0) return Set(TW_TRY(Range::zero_to(std::move(operand))));
  // Any code other than Placeholder or Element is taken as a subscript, following the stated
  // precondition on the operand's kind.
  SetKind kind = operand.code() == NodeCode::Placeholder ? SetKind::Placeholder
                 : operand.code() == NodeCode::Element   ? SetKind::Element
                                                         : SetKind::Subscript;
  return Set(kind, std::move(operand));
}

// A range counts as one dimension. For the operand kinds, second_ holds a literal 0 and is
// ignored.
std::uint64_t Set::ndim() const noexcept { return kind_ == SetKind::Range ? 1 : operand_ndim(first_); }

}  // namespace tw

namespace tw::ast {

// (range start end) for a range; the operand's own term otherwise.
void add_into_expr(const Set& value, TermSteps& steps) {
  // For the operand kinds, returning the visit ends the function. A range pushes start then end
  // and folds the two into one Range node.
  if (value.kind() != SetKind::Range) return steps.visit(value.operand());
  steps.visit(value.start());
  steps.visit(value.end());
  steps.node(TermKind::Range);
}

}  // namespace tw::ast
