#pragma once
// A decision variable indexed with slices: every slice is replaced by a
// generated element (a dummy index) over the slice's range. It is not an
// expression; it only reduces, by sum or product over its dummy indices.
#include <cstddef>
#include <vector>

#include "error/error.hpp"
#include "model/expression/expression.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/reduction_op.hpp"

namespace tw {

class DummyIndexedVar {
 public:
  // The pieces of one slice at `position` of a key with `positions`
  // positions, used in this order while the key is read:
  //
  // The stop of a slice that gives none: the variable's length along that
  // axis. A position that is no axis has no default; that fails as the
  // reduction of the same key would.
  static Result<Expression> default_stop(const Expression& variable, std::size_t position, std::size_t positions);
  // A slice that gives a step is refused, whatever the step.
  static Error step_error(const Expression& variable, std::size_t position, const Expression& step);
  // The generated element over [start, stop), as an expression.
  static Result<Expression> dummy_index(const Expression& variable, std::size_t position, Expression start,
                                        Expression stop);

  // `subscripts` has one entry per key position (a slice's is its dummy
  // index), `dummy_indices` the generated elements in key order.
  static Result<DummyIndexedVar> try_new(Expression variable, SubscriptList subscripts,
                                         std::vector<Expression> dummy_indices);

  const Expression& variable() const noexcept { return variable_; }
  const SubscriptList& subscripts() const noexcept { return subscripts_; }
  const std::vector<Expression>& dummy_indices() const noexcept { return dummy_indices_; }

  // The variable subscripted by the key.
  Result<Expression> try_subscript() const;
  // The nest of reductions over the dummy indices, the first slice's
  // outermost, of the scalar subscript.
  Result<Expression> reduce(ReductionOpKind kind) const;

 private:
  DummyIndexedVar(Expression variable, SubscriptList subscripts, std::vector<Expression> dummy_indices) noexcept
      : variable_(std::move(variable)), subscripts_(std::move(subscripts)), dummy_indices_(std::move(dummy_indices)) {}

  Expression variable_;
  SubscriptList subscripts_;
  std::vector<Expression> dummy_indices_;
};

}  // namespace tw
