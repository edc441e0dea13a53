#pragma once
// ConditionalExpr: a condition, either a comparison of two expressions
// (NodeCode::ComparisonOp) or a logical combination of conditions
// (NodeCode::LogicalOp). Shares its representation with Expression.
#include "model/expression/expression.hpp"

namespace tw {

class ConditionalExpr : public TreeRef {
 public:
  template <class T>
  explicit ConditionalExpr(const Rc<T>& node) noexcept : TreeRef(node.get()) {}

  bool is_comparison() const noexcept { return code() == NodeCode::ComparisonOp; }
  bool is_logical() const noexcept { return code() == NodeCode::LogicalOp; }


  friend bool operator==(const ConditionalExpr& a, const ConditionalExpr& b) { return tree_eq(a, b); }
};

}  // namespace tw
