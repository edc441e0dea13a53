#include "model/expression/operator/reduction_op.hpp"

namespace tw {

Result<Expression> reduce(ReductionOpKind kind, std::vector<IndexItem> items, Expression operand) {
  Expression acc = std::move(operand);
  for (std::size_t k = items.size(); k-- > 0;) {
    IndexItem& item = items[k];
    acc = TW_TRY(ReductionOp::try_new(kind, std::move(item.element), std::move(item.condition), std::move(acc)));
  }
  return acc;
}

}  // namespace tw
