/*
 * Defines a logical node: a kind byte and an ordered list of conditions, which take part in
 * equality and hashing as children in list order. The node reports a decision variable if any term
 * holds one, and this is settled once at construction.
 */
#pragma once
// A logical combination of conditions. The node keeps the term list its
// builder gave: `a & b & c` is And[And[a, b], c], never flattened.
#include <optional>
#include <string>
#include <vector>

#include "model/expression/conditional_expr.hpp"

namespace tw {

enum class LogicalOpKind : std::uint8_t { And = 0, Or = 1, Xor = 2 };

class LogicalOp final : public NodeImpl<LogicalOp> {
 public:
  // The flag is read from `terms` in the base initialiser, which runs before `terms_` takes them,
  // so the scan sees the full list.
  LogicalOp(LogicalOpKind kind, std::vector<ConditionalExpr> terms)
      : NodeImpl(NodeCode::LogicalOp, static_cast<std::uint8_t>(kind), any_decision_var(terms)),
        terms_(std::move(terms)) {}

  static ConditionalExpr make(LogicalOpKind kind, std::vector<ConditionalExpr> terms) {
    return ConditionalExpr(Rc<LogicalOp>::make(kind, std::move(terms)));
  }

  LogicalOpKind kind() const noexcept { return static_cast<LogicalOpKind>(kind_value()); }
  const std::vector<ConditionalExpr>& terms() const noexcept { return terms_; }

  // Only the kind is compared here; term counts and terms are compared through
  // structural_children, so And[a] differs from And[a, b].
  bool local_eq(const Node& other) const override { return kind_value() == other.kind_value(); }
  void local_hash(Hasher&) const override {}
  void structural_children(std::vector<const TreeRef*>& out) const override {
    for (const ConditionalExpr& t : terms_) out.push_back(&t);
  }

 private:
  // An empty list holds no decision variable.
  static bool any_decision_var(const std::vector<ConditionalExpr>& terms) noexcept {
    for (const ConditionalExpr& t : terms)
      if (t.has_decision_var()) return true;
    return false;
  }
  std::vector<ConditionalExpr> terms_;
};

}  // namespace tw
