#pragma once
// The elements of an expression or condition, split into those a reduction
// binds as its index and the others; forall lists are checked against them.
#include <unordered_set>

#include "model/expression/conditional_expr.hpp"

namespace tw {

struct ElementRefHash {
  std::size_t operator()(const Expression* e) const { return e->hash(); }
};
struct ElementRefEq {
  bool operator()(const Expression* a, const Expression* b) const { return *a == *b; }
};
// Elements inside the visited tree, compared by element equality; they live
// as long as that tree.
using ElementRefs = std::unordered_set<const Expression*, ElementRefHash, ElementRefEq>;

struct Elements {
  ElementRefs bound_elements;
  ElementRefs free_elements;
};

// The result depends on the walk order: an element met free before a
// reduction binds it is in both sets; met free after, only in the bound set.
// Every element up a chain of element sets counts as met; only a reduction's
// own index is bound.
Elements extract_elements(const Expression& expression);
Elements extract_elements_conditional_expr(const ConditionalExpr& condition);

}  // namespace tw
