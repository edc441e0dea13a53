#pragma once
// The expression arithmetic: every `+ - * / % **` that a model performs is
// built here, one binary operation at a time, keeping sums and products flat
// and normalised. The Python operators of every class call these functions.
#include "error/error.hpp"
#include "model/expression/expression.hpp"

namespace tw {

Expression add(Expression a, Expression b);
Expression sub(Expression a, Expression b);
Expression mul(Expression a, Expression b);
Result<Expression> try_div(Expression a, Expression b);
Result<Expression> try_pow(Expression base, Expression exponent);
Result<Expression> try_mod(Expression a, Expression b);

}  // namespace tw
