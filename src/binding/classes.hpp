#pragma once
// Accessors of the module's Python classes and functions. Each class object
// is built on first use and kept for the life of the process, so classes
// compare by identity. Each is defined in the binding file beside its
// native type.
#include <array>

#include "binding/ref.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operator/binary_op.hpp"
#include "model/expression/operator/commutative_op.hpp"
#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/operator/unary_op.hpp"

namespace tw::py {

PyTypeObject* data_type_class();
PyTypeObject* number_lit_class();
PyTypeObject* placeholder_class();
PyTypeObject* range_class();
PyTypeObject* element_class();
PyTypeObject* subscript_class();
PyTypeObject* array_length_class();
PyTypeObject* dummy_indexed_var_class();
PyTypeObject* decision_var_class(DecisionVarKind kind);
PyTypeObject* unary_op_class(UnaryOpKind kind);
PyTypeObject* binary_op_class(BinaryOpKind kind);
PyTypeObject* commutative_op_class(CommutativeOpKind kind);
PyTypeObject* reduction_op_class(ReductionOpKind kind);
PyTypeObject* comparison_op_class(ComparisonOpKind kind);
PyTypeObject* logical_op_class(LogicalOpKind kind);
PyTypeObject* problem_class();
PyTypeObject* problem_sense_class();
PyTypeObject* constraint_class();
PyTypeObject* constraint_sense_class();
PyTypeObject* custom_penalty_term_class();
PyTypeObject* jagged_array_class();
PyTypeObject* interpreter_class();

// Module functions: abs, ceil, floor, ln, log10, log2 in UnaryOpKind order.
extern PyMethodDef unary_functions[6];
extern PyMethodDef min_function;
extern PyMethodDef max_function;
extern PyMethodDef sum_function;
extern PyMethodDef prod_function;
// is_linear, is_quadratic, is_higher_order, is_dynamic_degree, in that order.
extern PyMethodDef degree_functions[4];
extern PyMethodDef extract_nodes_function;
extern PyMethodDef extract_variables_function;
extern PyMethodDef is_same_function;
extern PyMethodDef replace_function;
extern PyMethodDef load_mps_function;
// The interval constructors of `range`, `range.value` and `range.size`:
// at_least, at_most, open, open_closed, closed_open, closed, greater_than,
// less_than, in that order.
extern std::array<PyMethodDef, 8> range_functions;
extern std::array<PyMethodDef, 8> range_value_functions;
extern std::array<PyMethodDef, 8> range_size_functions;
// Methods of Problem defined beside the schema and the generator, each
// table ending with a null entry.
extern PyMethodDef problem_schema_methods[];
extern PyMethodDef problem_generation_methods[];

}  // namespace tw::py
