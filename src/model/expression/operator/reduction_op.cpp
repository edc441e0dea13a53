/*
 * Builds nests of reductions from a list of indices. It emits a reduction into detector terms as
 * the index list, then the condition or a nothing leaf, then the operand, then a Sum or Prod node.
 */
#include "model/expression/operator/reduction_op.hpp"

#include "constraint_hints/rewrite/ast/into_detector_term.hpp"

namespace tw {

Result<Expression> reduce(ReductionOpKind kind, std::vector<IndexItem> items, Expression operand) {
  Expression acc = std::move(operand);
  // Walks from the last item back, so each new node wraps the previous one: items [i, j] give
  // Sum(i, Sum(j, operand)). The first refused condition stops the walk.
  for (std::size_t k = items.size(); k-- > 0;) {
    IndexItem& item = items[k];
    acc = TW_TRY(ReductionOp::try_new(kind, std::move(item.element), std::move(item.condition), std::move(acc)));
  }
  return acc;
}

}  // namespace tw

namespace tw::ast {

// (sum (list index) condition body) or (prod ...); no condition is "none".
void add_into_expr(const ReductionOp& value, TermSteps& steps) {
  steps.visit(value.index());
  steps.list(1);
  if (value.condition()) {
    steps.visit(*value.condition());
  } else {
    steps.leaf(DetectorTerm::nothing());
  }
  steps.visit(value.operand());
  steps.node(value.kind() == ReductionOpKind::Sum ? TermKind::Sum : TermKind::Prod);
}

}  // namespace tw::ast
