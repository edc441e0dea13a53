#pragma once
// FunctionSum folds additions into one function: after
//     FunctionSum s(start); s.add(f1); ... s.add(fk);
// std::move(s).finish() equals add(...add(add(start, f1), f2)..., fk) bit
// for bit, with the same pruned entries, the same presence of a quadratic's
// linear part and the same order of terms.
//
// Why not add() in a loop: add() rebuilds its result from both operands, so a
// sum of n single terms would cost O(n^2). Here the running value stays open
// in hash maps keyed by id, id pair or id list, and each step costs the size
// of the new operand. What add() would prune in the running value is tracked
// instead of rescanned: a linear or polynomial addition prunes every entry of
// both operands, but an entry that has been through an addition once is
// already past pruning, so only entries taken over unpruned (a linear
// function added to a constant keeps its terms as they are) are checked, once.
// Terms are sorted once, at finish().
//
// Products need canonical operands: finish a sum before multiplying it.
#include <memory>

#include "error/error.hpp"
#include "qeld/v1/messages.hpp"

namespace qeld::v1 {

class FunctionSum {
 public:
  // `start` is the left operand of the first addition, usually the constant
  // 0.0; it must be set.
  explicit FunctionSum(Function start);
  FunctionSum(FunctionSum&&) noexcept;
  FunctionSum& operator=(FunctionSum&&) noexcept;
  ~FunctionSum();

  // The running value becomes add(running value, term). Fails as add() does;
  // after a failure the running value is unspecified.
  tw::Status add(Function term);
  // The running value, in canonical order.
  Function finish() &&;

 private:
  struct Open;
  Function closed_;
  std::unique_ptr<Open> open_;
};

}  // namespace qeld::v1
