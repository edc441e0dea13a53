#pragma once
// Reading nested Python sequences of numbers.
#include "binding/errors.hpp"
#include "jagged_array/jagged_array.hpp"

namespace tw::py {

// A leaf of nested data: an int within int64 (converted to the nearest
// double) or a float, subclasses included; never a bool. 1 when read, 0
// when the object is no such number, -1 with a Python error pending (an
// int beyond int64 raises OverflowError). Runs no Python code.
int read_nested_leaf(PyObject* object, double& out);

// The nested-sequence reader: lists and tuples (subclasses included) are
// lists, numbers of read_nested_leaf are leaves. A refused object is the
// RuntimeError "invalid type: <what>, expected a scalar or nested list of
// scalars"; an int beyond int64 is Python's OverflowError. Runs no Python
// code, so the borrowed items it walks stay alive.
Result<NestedVec> read_nested(PyObject* object);

}  // namespace tw::py
