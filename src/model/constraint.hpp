#pragma once
// A named relation `left sense right`, equality or one of the two
// non-strict inequalities, repeated over a forall list. Never changes once
// built; copies share the immutable trees.
#include <string>

#include "error/error.hpp"
#include "model/expression/conditional_expr.hpp"
#include "model/forall.hpp"
#include "model/sense.hpp"

namespace tw {

class PyConstraint {
 public:
  // Left or right must hold a decision variable; nothing else is checked,
  // the forall list is taken as it is.
  static Result<PyConstraint> try_new(std::string name, ConstraintSense sense, Expression left, Expression right,
                                      ForallList forall);

  // The checks of the Python constructor, in order: the forall list against
  // the whole condition, then the kind of the condition (==, <= or >=), then
  // try_new. The sides are kept as written; the condition's own LaTeX is
  // dropped.
  static Result<PyConstraint> from_condition(std::string name, ConditionalExpr condition, ForallList forall);

  const std::string& name() const noexcept { return name_; }
  ConstraintSense sense() const noexcept { return sense_; }
  const Expression& left() const noexcept { return left_; }
  const Expression& right() const noexcept { return right_; }
  const ForallList& forall() const noexcept { return forall_; }

  // The relation as a comparison without user LaTeX.
  ConditionalExpr into_conditional_expr() const;
  // `Constraint(name="c", expression=x <= 1, forall=[i])`: str() and repr().
  std::string text() const;
  // The row of the constraint in a four-column LaTeX array.
  std::string latex_string() const;

  friend bool operator==(const PyConstraint&, const PyConstraint&) = default;

 private:
  PyConstraint(std::string name, ConstraintSense sense, Expression left, Expression right, ForallList forall) noexcept
      : name_(std::move(name)),
        sense_(sense),
        left_(std::move(left)),
        right_(std::move(right)),
        forall_(std::move(forall)) {}

  std::string name_;
  ConstraintSense sense_;
  Expression left_;
  Expression right_;
  ForallList forall_;
};

}  // namespace tw
