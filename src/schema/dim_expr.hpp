#pragma once
// The length of an axis as a model may state it: a scalar expression
// without decision variables.
#include "error/error.hpp"
#include "model/expression/expression.hpp"

namespace tw {

Result<Expression> dim_expr(Expression length);

}  // namespace tw
