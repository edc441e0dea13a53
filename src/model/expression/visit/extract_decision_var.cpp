/*
 * Walks the expressions in order, skipping any node already entered, and files each decision
 * variable under its kind, keyed by dimension count and name. Stepping over a variable, element or
 * array length leaves their subtrees unvisited, and try_emplace keeps the first variable met under
 * a key.
 */
#include "model/expression/visit/extract_decision_var.hpp"

#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/visit/visitor.hpp"

namespace tw {

namespace {

struct Collect {
  DecisionVars vars;
  SeenNodes entered;
  Step enter(const TreeRef& t) {
    if (!entered.first_visit(t)) return Step::Over;
    switch (t.code()) {
      case NodeCode::DecisionVar: {
        const auto& v = t.as<DecisionVar>();
        // The kind's numeric value indexes the five-slot array, so the slots follow
        // DecisionVarKind order.
        vars.by_kind[static_cast<std::size_t>(v.kind())].try_emplace({v.ndim(), v.name()}, expression_of(t));
        return Step::Over;
      }
      case NodeCode::Element:
      case NodeCode::ArrayLength: return Step::Over;
      default: return Step::Into;
    }
  }
};

}  // namespace

DecisionVars extract_decision_vars(const std::vector<const Expression*>& expressions) {
  Collect collect;
  for (const Expression* e : expressions) walk(*e, collect);
  return std::move(collect.vars);
}

}  // namespace tw
