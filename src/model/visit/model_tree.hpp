#pragma once
// The trees of a whole model object, in walk order. A walk over an
// expression or a condition starts from one tree; one over a constraint
// from its two sides and then, per forall entry, its element and its
// condition; one over a problem from its objective and then its constraints
// and penalty terms by name. Walking such a list with one visitor is walking
// the model object.
#include <variant>
#include <vector>

#include "model/expression/conditional_expr.hpp"
#include "model/visit/visitor.hpp"

namespace tw {

using ModelTree = std::variant<Expression, ConditionalExpr>;
using ModelTrees = std::vector<ModelTree>;

inline const TreeRef& tree_of(const ModelTree& tree) noexcept {
  return std::visit([](const TreeRef& t) -> const TreeRef& { return t; }, tree);
}

// Walks every tree in order with the same visitor. Returns false when the
// visitor stopped the walk.
template <class V>
bool walk_trees(const ModelTrees& trees, V& visitor) {
  for (const ModelTree& tree : trees)
    if (!walk(tree_of(tree), visitor)) return false;
  return true;
}

// Every handle a walk meets is an Expression (codes 0 to 9) or a
// ConditionalExpr (codes 10 and 11) inside its tree; these name it by its
// own type.
inline bool is_condition(const TreeRef& node) noexcept { return node.code() >= NodeCode::ComparisonOp; }
inline const Expression& expression_at(const TreeRef& node) noexcept {
  return static_cast<const Expression&>(node);
}
inline const ConditionalExpr& condition_at(const TreeRef& node) noexcept {
  return static_cast<const ConditionalExpr&>(node);
}

}  // namespace tw
