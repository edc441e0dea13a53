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

// The logical negation, built from comparisons and logical combinations
// only: a comparison takes the complementary kind with its operands in
// place; And and Or swap, their terms negated in order; a Xor becomes the Or
// of every way an even number of its terms hold (each an And over all terms,
// the ones that hold copied, the others negated), which is exponential in
// its number of terms. Every node built here carries no user LaTeX; terms
// copied into a Xor expansion keep theirs. Never fails.
ConditionalExpr negate(ConditionalExpr condition);

}  // namespace tw
