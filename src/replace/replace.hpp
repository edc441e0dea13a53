#pragma once
// Rewriting expressions, conditions and problems through a replacer, from
// the root down. Each node is offered to the replacer first; a result that differs
// from the node takes its place and the node's subtree is not visited. A
// node handed back unchanged is rebuilt from its replaced parts with the
// checked builders, so the calls on the replacer follow a pre-order: a
// node, then its parts in order, each part's subtree before the next part.
//
// Leaves (number literals, placeholders, elements, decision variables) are
// taken as the replacer gives them back. Some parts are only offered, never
// walked into: the subscripted variable of a subscript, the array of an
// array length and the index element of a reduction; they must come back as
// objects of their own class.
//
// The walk keeps its own stacks, so a tree of any depth is rewritten without
// recursion; parts that come back unchanged are shared with the source.
#include <optional>

#include "error/error.hpp"
#include "model/expression/conditional_expr.hpp"
#include "model/problem.hpp"

namespace tw {

// What a replacer made of a node: empty when it handed back the node as it
// was given (most nodes of most rewrites), which the walk then takes as it
// is, without a conversion or a comparison.
template <class T>
using Answer = Result<std::optional<T>>;

class Replacer {
 public:
  virtual ~Replacer() = default;
  // The replacer's result for an expression node, converted into an
  // expression.
  virtual Answer<Expression> expression(const Expression& node) = 0;
  // Its result for a condition, converted into a condition.
  virtual Answer<ConditionalExpr> condition(const ConditionalExpr& node) = 0;
  // Its result for an offered part (a placeholder, element, decision
  // variable or subscript), which must be of the part's own class (for a
  // decision variable, of any kind).
  virtual Answer<Expression> part(const Expression& part) = 0;
  // Whether an error of the replacer on a composite node or a condition
  // must end the call; any other such error counts as "not replaced".
  virtual bool must_propagate(const Error& error) const = 0;
};

// The first error of a leaf, an offered part or a builder ends the call.
Result<Expression> replace_expression(const Expression& target, Replacer& replacer);
Result<ConditionalExpr> replace_condition(const ConditionalExpr& target, Replacer& replacer);

// A new problem of the same name and sense: its objective replaced; then,
// in name order, each constraint (its left side, its right side, then per
// forall entry the element offered and the condition replaced), rebuilt by
// the forall list check and PyConstraint::try_new under its own name and
// sense; then each custom penalty term likewise (its expression, its
// forall entries). The replacer never sees the problem, a constraint or a
// penalty term as a whole.
Result<PyProblem> replace_problem(const PyProblem& target, Replacer& replacer);

}  // namespace tw
