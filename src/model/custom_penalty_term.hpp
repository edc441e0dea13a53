#pragma once
// A named penalty expression, repeated over a forall list, that a problem
// carries besides its objective and constraints. Never changes once built.
#include <string>

#include "error/error.hpp"
#include "model/expression/expression.hpp"
#include "model/forall.hpp"

namespace tw {

class PyCustomPenaltyTerm {
 public:
  // The expression must hold a decision variable; the forall list is taken
  // as it is.
  static Result<PyCustomPenaltyTerm> try_new(std::string name, Expression expression, ForallList forall);

  // The checks of the Python constructor, in order: the forall list against
  // the expression, then try_new.
  static Result<PyCustomPenaltyTerm> checked(std::string name, Expression expression, ForallList forall);

  const std::string& name() const noexcept { return name_; }
  const Expression& expression() const noexcept { return expression_; }
  const ForallList& forall() const noexcept { return forall_; }

  // `CustomPenaltyTerm(name="p", expression=..., forall=[i])`: str() and repr().
  std::string text() const;
  // The row of the term in a four-column LaTeX array; the expression's own
  // user LaTeX wins over its rendering.
  std::string latex_string() const;

  friend bool operator==(const PyCustomPenaltyTerm&, const PyCustomPenaltyTerm&) = default;

 private:
  PyCustomPenaltyTerm(std::string name, Expression expression, ForallList forall) noexcept
      : name_(std::move(name)), expression_(std::move(expression)), forall_(std::move(forall)) {}

  std::string name_;
  Expression expression_;
  ForallList forall_;
};

}  // namespace tw
