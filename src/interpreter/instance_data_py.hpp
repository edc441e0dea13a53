#pragma once
// Instance data between Python objects and InstanceDataValue.
#include "binding/errors.hpp"
#include "interpreter/instance_data.hpp"

namespace tw::py {

// The candidates in order: a NumPy array (subclasses included) of int64,
// then of float64, through NumPy's C API; anything Python's float
// conversion accepts; a JaggedArray object (kept jagged); nested lists and
// tuples of numbers. Refused objects are the TypeError "Unsupported type for
// instance data: <repr>"; nested data without a uniform depth is the
// InterpreterError "Depth cannot determined in JaggedArray".
Result<InstanceDataValue> read_instance_data(PyObject* object);

// A float, a new float64 NumPy array (of zero axes too), or a new
// JaggedArray object; each holds a copy.
Result<Ref> instance_data_to_python(const InstanceDataValue& value);

}  // namespace tw::py
