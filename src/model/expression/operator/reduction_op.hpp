#pragma once
// An indexed sum or product of one operand over one element, optionally
// filtered by a condition on it. Several indices nest, the first outermost.
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "model/expression/conditional_expr.hpp"

namespace tw {

enum class ReductionOpKind : std::uint8_t { Sum = 0, Prod = 1 };

class ReductionOp final : public NodeImpl<ReductionOp> {
 public:
  // `index` is a handle to an element node (scalar or not).
  ReductionOp(ReductionOpKind kind, Expression index, std::optional<ConditionalExpr> condition, Expression operand)
      : NodeImpl(NodeCode::ReductionOp, static_cast<std::uint8_t>(kind), operand.has_decision_var()),
        index_(std::move(index)),
        condition_(std::move(condition)),
        operand_(std::move(operand)) {}

  // Refuses a condition that holds a decision variable; nothing else.
  static Result<Expression> try_new(ReductionOpKind kind, Expression index, std::optional<ConditionalExpr> condition,
                                    Expression operand) {
    if (condition && condition->has_decision_var())
      return Error::modeling("the condition expression contains a decision variable");
    return Expression(Rc<ReductionOp>::make(kind, std::move(index), std::move(condition), std::move(operand)));
  }

  ReductionOpKind kind() const noexcept { return static_cast<ReductionOpKind>(kind_value()); }
  const Expression& index() const noexcept { return index_; }
  const std::optional<ConditionalExpr>& condition() const noexcept { return condition_; }
  const Expression& operand() const noexcept { return operand_; }

  bool local_eq(const Node& other) const override {
    const auto& o = static_cast<const ReductionOp&>(other);
    return kind_value() == o.kind_value() && condition_.has_value() == o.condition_.has_value();
  }
  void local_hash(Hasher& hasher) const override { hasher.write_u8(condition_ ? 1 : 0); }
  // Walk order: the index, the condition when present, the operand.
  void structural_children(std::vector<const TreeRef*>& out) const override {
    out.push_back(&index_);
    if (condition_) out.push_back(&*condition_);
    out.push_back(&operand_);
  }

 private:
  Expression index_;
  std::optional<ConditionalExpr> condition_;
  Expression operand_;
};

// One index of `reduce`: an element, with or without its condition.
struct IndexItem {
  Expression element;
  std::optional<ConditionalExpr> condition;
};

// The nest of reductions over `items`, the first outermost, each with its
// own condition; the last item's node holds `operand`. `items` is not empty.
Result<Expression> reduce(ReductionOpKind kind, std::vector<IndexItem> items, Expression operand);

}  // namespace tw
