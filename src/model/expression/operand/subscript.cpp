#include "model/expression/operand/subscript.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/operand.hpp"
#include "print/printer.hpp"

namespace tw {

Result<SubscriptList> check_subscripts(SubscriptList list) {
  if (list.empty()) return Error::modeling("the number of subscripts is zero");
  for (const Expression& e : list)
    if (e.has_decision_var()) return Error::modeling("a subscript contains a decision variable");
  return list;
}

Result<SubscriptList> concat_subscripts(const SubscriptList& first, const SubscriptList& second) {
  SubscriptList list;
  list.reserve(first.size() + second.size());
  list.insert(list.end(), first.begin(), first.end());
  list.insert(list.end(), second.begin(), second.end());
  return check_subscripts(std::move(list));
}

Result<Expression> subscripted_variable(Expression operand) {
  if (operand_ndim(operand) != 0) return operand;
  switch (operand.code()) {
    case NodeCode::Placeholder:
      return Error::modeling("the scalar `Placeholder { name: " + operand_name(operand) + " }` is not subscriptable");
    case NodeCode::Element:
      return Error::modeling("the scalar `Element { name: " + operand_name(operand) + " }` is not subscriptable");
    case NodeCode::DecisionVar:
      return Error::modeling(std::string("the scalar `") + kind_word(operand.as<DecisionVar>().kind()) +
                             "Var { name: " + operand_name(operand) + " }` is not subscriptable");
    default: return Error::modeling("the scalar `" + plain_text(operand) + "` is not subscriptable");
  }
}

Error too_many_subscripts(const Expression& variable, std::uint64_t n) {
  return Error::modeling("the number of subscripts (= " + std::to_string(n) +
                         ") is greater than the dimensionality of the variable `" + plain_text(variable) + "` (= " +
                         std::to_string(operand_ndim(variable)) + ")");
}

Result<Rc<Subscript>> try_index(Expression variable, SubscriptList subscripts) {
  SubscriptList list = TW_TRY(check_subscripts(std::move(subscripts)));
  Expression checked = TW_TRY(subscripted_variable(std::move(variable)));
  return Subscript::try_new(std::move(checked), std::move(list));
}

Result<Rc<Subscript>> Subscript::try_new(Expression variable, SubscriptList subscripts) {
  std::uint64_t d = operand_ndim(variable);
  std::uint64_t n = subscripts.size();
  if (d < n) return too_many_subscripts(variable, n);
  if (variable.code() != NodeCode::Subscript) return Rc<Subscript>::make(std::move(variable), std::move(subscripts), d - n);
  // Flatten: a[i][j] is a[i, j]. The user LaTeX of the inner subscript is
  // dropped with it.
  const Subscript& inner = variable.as<Subscript>();
  SubscriptList list = TW_TRY(concat_subscripts(inner.subscripts(), subscripts));
  return Rc<Subscript>::make(inner.variable(), std::move(list), d - n);
}

}  // namespace tw

namespace tw::ast {

// (subscript variable ndim (list subscripts...)); the list's nodes come first.
void add_into_expr(const Subscript& value, TermSteps& steps) {
  steps.list_of(value.subscripts());
  steps.visit(value.variable());
  steps.leaf(DetectorTerm::number(static_cast<double>(value.ndim())));
  steps.node_last_first(TermKind::Subscript);
}

}  // namespace tw::ast
