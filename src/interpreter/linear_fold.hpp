#pragma once
// Additions of constants and linear functions without a FunctionSum.
//
// Most sums the evaluator meets outside a reduction are short: the sides
// of a constraint, x[a, k] + x[b, k] - y[k], or a reduction's result plus
// a constant. A FunctionSum keeps its running value in hash maps, which
// costs more than the whole addition for so few terms. LinearFold keeps
// the operands' terms as records in arrival order and merges them once,
// at finish(), into the function that adding the operands one by one to
// the constant 0.0 gives, bit for bit:
// - the constants are summed in the same order, each addition's left
//   operand first (a linear operand's own constant comes first when it is
//   added to a constant);
// - the first linear operand added to a constant is taken over whole, its
//   terms unpruned and in its order, and stays so while only constants
//   follow; the first linear addition after it prunes every entry, and so
//   does each one after that, which is the same as summing the values of
//   one id in arrival order, starting again from 0.0 after a pruned sum,
//   and dropping an id whose last sum is pruned;
// - terms come out by ascending id.
// Operands of a higher form end the fold: take() refuses them, and the
// caller goes on from finish() with the general addition.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qeld/v1/messages.hpp"

namespace tw {

class LinearFold {
 public:
  // Back to the constant 0.0; the record buffer is kept.
  void clear() noexcept {
    linear_ = false;
    linear_operands_ = 0;
    constant_ = 0.0;
    records_.clear();
  }
  void add_constant(double c) noexcept { constant_ = constant_ + c; }
  // A linear operand of at most one term: `has_term` false is one without
  // terms.
  void add_single(bool has_term, std::uint64_t id, double coefficient, double constant);
  // A constant or linear operand, moved from; false, with nothing changed,
  // for any other form.
  bool take(qeld::v1::Function& term);
  // The running value; the fold is left to be cleared.
  qeld::v1::Function finish();

 private:
  void add_linear_constant(double constant) noexcept;

  bool linear_ = false;
  std::size_t linear_operands_ = 0;
  double constant_ = 0.0;
  std::vector<qeld::v1::Term> records_;
};

}  // namespace tw
