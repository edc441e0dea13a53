#pragma once
#include <optional>
#include <string>

#include "error/error.hpp"
#include "model/expression/expression.hpp"

namespace tw {

enum class UnaryOpKind : std::uint8_t { Abs = 0, Ceil = 1, Floor = 2, Ln = 3, Log10 = 4, Log2 = 5 };

// A unary function of one operand. Its builder refuses operands that hold a
// decision variable, so the node never reports one.
class UnaryOp final : public NodeImpl<UnaryOp> {
 public:
  UnaryOp(UnaryOpKind kind, Expression operand)
      : NodeImpl(NodeCode::UnaryOp, static_cast<std::uint8_t>(kind), false), operand_(std::move(operand)) {}

  // The checked builder: the operand of a function must not hold a decision
  // variable. No folding: abs(-3) stays a node.
  static Result<Expression> try_new(UnaryOpKind kind, Expression operand) {
    if (operand.has_decision_var()) return Error::modeling("the operand of the unary op contains a decision variable");
    return Expression(Rc<UnaryOp>::make(kind, std::move(operand)));
  }

  UnaryOpKind kind() const noexcept { return static_cast<UnaryOpKind>(kind_value()); }
  const Expression& operand() const noexcept { return operand_; }

  bool local_eq(const Node& other) const override { return kind_value() == other.kind_value(); }
  void local_hash(Hasher&) const override {}
  void structural_children(std::vector<const TreeRef*>& out) const override { out.push_back(&operand_); }

 private:
  Expression operand_;
};

}  // namespace tw
