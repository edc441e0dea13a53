/*
 * Validates and renders custom penalty terms. checked first validates the forall list against the
 * elements found in the expression, then try_new requires a decision variable. text and
 * latex_string fill the shared holder layouts with the expression's rendering.
 */
#include "model/custom_penalty_term.hpp"

#include "print/printer.hpp"

namespace tw {

Result<PyCustomPenaltyTerm> PyCustomPenaltyTerm::try_new(std::string name, Expression expression, ForallList forall) {
  // This is the only check in try_new, so a constant expression such as the integer 3 is refused.
  if (!expression.has_decision_var())
    return Error::modeling("the custom penalty term does not contain a decision variable");
  return PyCustomPenaltyTerm(std::move(name), std::move(expression), std::move(forall));
}

Result<PyCustomPenaltyTerm> PyCustomPenaltyTerm::checked(std::string name, Expression expression,
                                                         ForallList forall) {
  // A forall error is returned before the decision-variable check is reached.
  if (Status s = forall.validate_inner(extract_elements(expression)); !s.ok()) return std::move(s).error();
  return try_new(std::move(name), std::move(expression), std::move(forall));
}

std::string PyCustomPenaltyTerm::text() const {
  return holder_text("CustomPenaltyTerm", name_, render_expression(expression_, PrintMode::Str), forall_);
}

// The Expression entry writes a top node's user LaTeX in place of the node.
std::string PyCustomPenaltyTerm::latex_string() const {
  return holder_latex_row(name_, render_expression(expression_, PrintMode::Latex), forall_);
}

}  // namespace tw
