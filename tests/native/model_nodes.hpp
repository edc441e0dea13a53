/*
 * Each builder wraps one node constructor of the model library in a free function returning an
 * Expression or a ConditionalExpr. Fallible constructors go through ok, so callers hold plain
 * values. LaTeX text and descriptions are optional and default to absent, and with_user_latex sets
 * custom LaTeX on any handle after it is built.
 */
#pragma once
// Builders of real model nodes for the native tests: placeholders, elements,
// subscripts, decision variables, reductions and conditions, each from the
// fewest arguments a test needs. A builder that fails stops the test run.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"

namespace tw_test {

using tw::ConditionalExpr;
using tw::Expression;

// On error, ok prints the message to stderr and aborts. On success it moves the value out of the
// Result.
template <class T>
T ok(tw::Result<T> result) {
  if (!result.ok()) {
    std::fprintf(stderr, "test builder failed: %s\n", result.error().message.c_str());
    std::abort();
  }
  return std::move(result).value();
}

// Integer and floating literal expressions with short names, so they nest easily inside test
// formulas.
inline Expression I(std::int64_t v) { return Expression::integer(v); }
inline Expression F(double v) { return Expression::floating(v); }

// ndim defaults to 0, a scalar. The builder takes latex before description, but the node
// constructor takes description first, so the two are swapped when passed on; the nullopt, nullopt
// and false arguments are the same for every test placeholder.
inline Expression placeholder(std::string name, std::uint64_t ndim = 0, std::optional<std::string> latex = {},
                              std::optional<std::string> description = {}) {
  return Expression(tw::Rc<tw::Placeholder>::make(std::move(name), ndim, std::nullopt, std::nullopt, false,
                                                  std::move(description), std::move(latex)));
}

// An element over the range [start, end).
inline Expression element(std::string name, Expression start, Expression end,
                          std::optional<std::string> latex = {}, std::optional<std::string> description = {}) {
  // The range bounds may be refused by Range::try_new. The Element constructor, like the
  // Placeholder one, takes description before latex.
  tw::Range range = ok(tw::Range::try_new(std::move(start), std::move(end)));
  return Expression(tw::Rc<tw::Element>::make(std::move(name), tw::Set(std::move(range)), std::move(description),
                                              std::move(latex)));
}

// An element over a placeholder, element or subscript (a range from 0 for a
// scalar one).
inline Expression element_in(std::string name, Expression set_operand, std::optional<std::string> latex = {}) {
  // Set::try_from builds the set from the operand. Elements made this way never get a description.
  return Expression(tw::Rc<tw::Element>::make(std::move(name), ok(tw::Set::try_from(std::move(set_operand))),
                                              std::nullopt, std::move(latex)));
}

inline Expression subscript(Expression variable, std::vector<Expression> subscripts) {
  // The variable is first checked by subscripted_variable and only then combined with the
  // subscripts in Subscript::try_new; either step can refuse.
  Expression v = ok(tw::subscripted_variable(std::move(variable)));
  return Expression(ok(tw::Subscript::try_new(std::move(v), std::move(subscripts))));
}

inline Expression array_length(Expression array, std::uint64_t axis, std::optional<std::string> latex = {},
                               std::optional<std::string> description = {}) {
  // ArrayLength takes latex and description in the same order as this builder, so nothing is
  // swapped here.
  return Expression(ok(tw::ArrayLength::try_new(std::move(array), axis, std::move(latex), std::move(description))));
}

inline Expression binary_var(std::string name, std::vector<Expression> shape = {}) {
  // The shape defaults to empty, giving the 0-dim binary variable seen in the LaTeX row test.
  return Expression(tw::DecisionVar::binary(std::move(name), std::move(shape)));
}

inline Expression decision_var(tw::DecisionVarKind kind, std::string name, std::vector<Expression> shape,
                               Expression lower, Expression upper) {
  return Expression(tw::DecisionVar::make(kind, std::move(name), std::move(shape), std::move(lower), std::move(upper)));
}

inline Expression unary(tw::UnaryOpKind kind, Expression operand) {
  return Expression(tw::Rc<tw::UnaryOp>::make(kind, std::move(operand)));
}
// pow and mod go through the checked try_pow and try_mod. unary, min_of and max_of build their
// nodes directly, with no check.
inline Expression pow(Expression a, Expression b) { return ok(tw::try_pow(std::move(a), std::move(b))); }
inline Expression mod(Expression a, Expression b) { return ok(tw::try_mod(std::move(a), std::move(b))); }
inline Expression min_of(std::vector<Expression> terms) {
  return Expression(tw::Rc<tw::CommutativeOp>::make(tw::CommutativeOpKind::Min, std::move(terms)));
}
inline Expression max_of(std::vector<Expression> terms) {
  return Expression(tw::Rc<tw::CommutativeOp>::make(tw::CommutativeOpKind::Max, std::move(terms)));
}

// try_new takes the condition before the operand, while these builders take the operand first so
// that the condition can default to none.
inline Expression sum_over(Expression index, Expression operand, std::optional<ConditionalExpr> condition = {}) {
  return ok(tw::ReductionOp::try_new(tw::ReductionOpKind::Sum, std::move(index), std::move(condition),
                                     std::move(operand)));
}
inline Expression prod_over(Expression index, Expression operand, std::optional<ConditionalExpr> condition = {}) {
  return ok(tw::ReductionOp::try_new(tw::ReductionOpKind::Prod, std::move(index), std::move(condition),
                                     std::move(operand)));
}

// Comparisons and logical combinations yield ConditionalExpr, the type the reduction builders
// accept as a condition.
inline ConditionalExpr compare(tw::ComparisonOpKind kind, Expression left, Expression right) {
  return tw::ComparisonOp::make(kind, std::move(left), std::move(right));
}
inline ConditionalExpr logical(tw::LogicalOpKind kind, std::vector<ConditionalExpr> terms) {
  return tw::LogicalOp::make(kind, std::move(terms));
}

template <class Handle>
Handle with_user_latex(Handle value, std::string text) {
  // The handle is taken by value, its node's custom LaTeX is set to the text through mutable_node,
  // and the handle is returned.
  value.mutable_node().mutable_custom_latex()->emplace(std::move(text));
  return value;
}

}  // namespace tw_test
