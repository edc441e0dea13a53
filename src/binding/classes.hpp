#pragma once
// Accessors of the module's Python classes and functions. Each class object
// is built on first use and kept for the life of the process, so classes
// compare by identity. Each is defined in the binding file beside its
// native type.
#include "binding/ref.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/unary_op.hpp"

namespace tw::py {

PyTypeObject* data_type_class();
PyTypeObject* number_lit_class();
PyTypeObject* placeholder_class();
PyTypeObject* range_class();
PyTypeObject* element_class();
PyTypeObject* subscript_class();
PyTypeObject* array_length_class();
PyTypeObject* unary_op_class(UnaryOpKind kind);
PyTypeObject* binary_op_class(BinaryOpKind kind);
PyTypeObject* commutative_op_class(CommutativeOpKind kind);

// Module functions: abs, ceil, floor, ln, log10, log2 in UnaryOpKind order.
extern PyMethodDef unary_functions[6];
extern PyMethodDef min_function;
extern PyMethodDef max_function;

}  // namespace tw::py
