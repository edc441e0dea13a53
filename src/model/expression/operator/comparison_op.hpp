#pragma once
// A comparison of two expressions: the leaf of every condition.
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "model/expression/conditional_expr.hpp"

namespace tw {

enum class ComparisonOpKind : std::uint8_t {
  Equal = 0,
  NotEqual = 1,
  LessThan = 2,
  LessThanEqual = 3,
  GreaterThan = 4,
  GreaterThanEqual = 5,
};

// Parses "[=]", "[!=]", "[<]", "[<=]", "[>]", "[>=]" exactly.
Result<ComparisonOpKind> comparison_kind_from_str(std::string_view text);

class ComparisonOp final : public NodeImpl<ComparisonOp> {
 public:
  ComparisonOp(ComparisonOpKind kind, Expression left, Expression right)
      : NodeImpl(NodeCode::ComparisonOp, static_cast<std::uint8_t>(kind),
                 left.has_decision_var() || right.has_decision_var()),
        left_(std::move(left)),
        right_(std::move(right)) {}

  // Never fails and folds nothing: 1 < 2 stays a comparison.
  static ConditionalExpr make(ComparisonOpKind kind, Expression left, Expression right) {
    return ConditionalExpr(Rc<ComparisonOp>::make(kind, std::move(left), std::move(right)));
  }

  ComparisonOpKind kind() const noexcept { return static_cast<ComparisonOpKind>(kind_value()); }
  const Expression& left() const noexcept { return left_; }
  const Expression& right() const noexcept { return right_; }

  bool local_eq(const Node& other) const override { return kind_value() == other.kind_value(); }
  void local_hash(Hasher&) const override {}
  void structural_children(std::vector<const TreeRef*>& out) const override {
    out.push_back(&left_);
    out.push_back(&right_);
  }
  const std::optional<std::string>* custom_latex() const noexcept override { return &latex_; }
  std::optional<std::string>* mutable_custom_latex() noexcept override { return &latex_; }

 private:
  Expression left_;
  Expression right_;
  std::optional<std::string> latex_;
};

}  // namespace tw
