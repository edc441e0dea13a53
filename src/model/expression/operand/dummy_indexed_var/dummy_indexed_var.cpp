/*
 * Builds the parts of a decision variable indexed with slices and reduces it. While a key is read,
 * default_stop, step_error and dummy_index turn each slice into a generated element over a range.
 * try_new checks the finished subscript list. reduce subscripts the variable by that list and
 * wraps the scalar result in reductions over the dummy indices.
 */
#include "model/expression/operand/dummy_indexed_var/dummy_indexed_var.hpp"

#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/operand.hpp"
#include "print/printer.hpp"

namespace tw {

Result<Expression> DummyIndexedVar::default_stop(const Expression& variable, std::size_t position,
                                                 std::size_t positions) {
  const auto& var = variable.as<DecisionVar>();
  // A position inside the variable's dimensions defaults to that axis's shape entry, e.g. position
  // 1 of shape (N, M) gives M.
  if (position < var.ndim()) return var.shape()[position];
  // Past the last axis the error is built from the subscripted variable, so it matches what
  // reducing the same key reports.
  Expression subscripted = TW_TRY(subscripted_variable(variable));
  return too_many_subscripts(subscripted, positions);
}

Error DummyIndexedVar::step_error(const Expression& variable, std::size_t position, const Expression& step) {
  const auto& var = variable.as<DecisionVar>();
  return Error::modeling("The " + std::to_string(position) + "-th subscript of the " + kind_word(var.kind()) +
                         "Var named '" + var.name() + "' uses a slice with a step `" + plain_text(step) +
                         "`. However, the slice with a step is not supported.");
}

Result<Expression> DummyIndexedVar::dummy_index(const Expression& variable, std::size_t position, Expression start,
                                                Expression stop) {
  const std::string& name = variable.as<DecisionVar>().name();
  std::string k = std::to_string(position);
  Range range = TW_TRY(Range::try_new(std::move(start), std::move(stop)));
  // The name and LaTeX carry the position, e.g. position 2 of variable x gives "__dummy_x_2" and
  // "\ast_{2}".
  return Expression(TW_TRY(Element::try_new("__dummy_" + name + "_" + k, Set(std::move(range)),
                                            "dummy index at " + k + " for " + name, "\\ast_{" + k + "}")));
}

Result<DummyIndexedVar> DummyIndexedVar::try_new(Expression variable, SubscriptList subscripts,
                                                 std::vector<Expression> dummy_indices) {
  SubscriptList list = TW_TRY(check_subscripts(std::move(subscripts)));
  return DummyIndexedVar(std::move(variable), std::move(list), std::move(dummy_indices));
}

Result<Expression> DummyIndexedVar::try_subscript() const {
  Expression subscripted = TW_TRY(subscripted_variable(variable_));
  return Expression(TW_TRY(Subscript::try_new(std::move(subscripted), subscripts_)));
}

Result<Expression> DummyIndexedVar::reduce(ReductionOpKind kind) const {
  // The subscript must be scalar, else no reduction is built.
  Expression operand = TW_TRY(scalar_expression(TW_TRY(try_subscript())));
  std::vector<IndexItem> items;
  items.reserve(dummy_indices_.size());
  for (const Expression& index : dummy_indices_) items.push_back(IndexItem{index, std::nullopt});
  return tw::reduce(kind, std::move(items), std::move(operand));
}

}  // namespace tw
