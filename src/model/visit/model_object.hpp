#pragma once
// Any model object that a walk can start from: an expression, a condition,
// a problem, a constraint, a custom penalty term or a forall list, and the
// roots of its walk in order. Problems, constraints and custom penalty
// terms are borrowed: a walk only reads them, and copying a problem would
// cost as much as walking it.
#include <type_traits>
#include <variant>

#include "model/visit/model_walk.hpp"

namespace tw {

using ModelObject = std::variant<Expression, ConditionalExpr, const PyProblem*, const PyConstraint*,
                                 const PyCustomPenaltyTerm*, ForallList>;

inline Roots object_roots(const ModelObject& object) {
  Roots out;
  std::visit(
      [&out](const auto& model) {
        using Model = std::decay_t<decltype(model)>;
        if constexpr (std::is_base_of_v<TreeRef, Model>) {
          out.push_back(&model);
        } else if constexpr (std::is_pointer_v<Model>) {
          append_roots(out, *model);
        } else {
          append_roots(out, model);
        }
      },
      object);
  return out;
}

// Walks every root of the object in order with one visitor. Returns false
// when the visitor stopped the walk.
template <class V>
bool walk_object(const ModelObject& object, V& visitor) {
  for (const TreeRef* root : object_roots(object))
    if (!walk(*root, visitor)) return false;
  return true;
}

}  // namespace tw
