#pragma once
// A node of a kind and two operands, left and right, compared by kind and
// operands: powers, moduli and comparisons.
#include <optional>
#include <string>

#include "model/expression/expression.hpp"

namespace tw {

template <class Derived, NodeCode Code, class Kind>
class PairNode : public NodeImpl<Derived> {
 public:
  PairNode(Kind kind, Expression left, Expression right)
      : NodeImpl<Derived>(Code, static_cast<std::uint8_t>(kind), left.has_decision_var() || right.has_decision_var()),
        left_(std::move(left)),
        right_(std::move(right)) {}

  Kind kind() const noexcept { return static_cast<Kind>(this->kind_value()); }
  const Expression& left() const noexcept { return left_; }
  const Expression& right() const noexcept { return right_; }

  bool local_eq(const Node& other) const override { return this->kind_value() == other.kind_value(); }
  void local_hash(Hasher&) const override {}
  void structural_children(std::vector<const TreeRef*>& out) const override {
    out.push_back(&left_);
    out.push_back(&right_);
  }

 private:
  Expression left_;
  Expression right_;
};

}  // namespace tw
