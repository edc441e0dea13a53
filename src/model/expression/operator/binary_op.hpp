#pragma once
#include <optional>
#include <string>

#include "model/expression/expression.hpp"
#include "model/expression/operator/pair_node.hpp"

namespace tw {

enum class BinaryOpKind : std::uint8_t { Pow = 0, Mod = 1 };

// Power or modulo of a left and a right operand.
class BinaryOp final : public PairNode<BinaryOp, NodeCode::BinaryOp, BinaryOpKind> {
 public:
  using PairNode::PairNode;
};

}  // namespace tw
