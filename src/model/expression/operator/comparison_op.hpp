#pragma once
// A comparison of two expressions: the leaf of every condition.
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "model/expression/conditional_expr.hpp"
#include "model/expression/operator/pair_node.hpp"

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
// The text comparison_kind_from_str reads as `kind`.
const char* comparison_kind_text(ComparisonOpKind kind) noexcept;

class ComparisonOp final : public PairNode<ComparisonOp, NodeCode::ComparisonOp, ComparisonOpKind> {
 public:
  using PairNode::PairNode;

  // Never fails and folds nothing: 1 < 2 stays a comparison.
  static ConditionalExpr make(ComparisonOpKind kind, Expression left, Expression right) {
    return ConditionalExpr(Rc<ComparisonOp>::make(kind, std::move(left), std::move(right)));
  }
};

}  // namespace tw
