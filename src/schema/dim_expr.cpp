/*
 * Validates an axis length: decision variables are refused first, then any operand whose ndim is
 * not zero; a valid expression comes back unchanged.
 */
#include "schema/dim_expr.hpp"

#include "model/expression/operand/operand.hpp"

namespace tw {

Result<Expression> dim_expr(Expression length) {
  if (length.has_decision_var()) return Error::modeling("DecisionVar is not allowed in dimension");
  if (operand_ndim(length) != 0) return Error::modeling("Only scalar value is allowed in dimension");
  return length;
}

}  // namespace tw
