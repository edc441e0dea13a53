#pragma once
// Conversions between Python objects and expression or condition values.
#include "binding/errors.hpp"
#include "model/expression/conditional_expr.hpp"

namespace tw::py {

// Tries the candidate types in their fixed order (integer, float, then the
// expression classes) and takes the first that succeeds; the failures of the
// earlier candidates are discarded. None succeeding gives a TypeError.
Result<Expression> extract_expression(PyObject* object);
Result<ConditionalExpr> extract_condition(PyObject* object);

// A new object of the class of the value's top node, holding the value.
Result<Ref> to_python(Expression value);
Result<Ref> to_python(ConditionalExpr value);

}  // namespace tw::py
