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
// The legacy sample-set classes of the main module (their same-named
// counterparts in `experimental` are another family).
PyTypeObject* legacy_record_class();
PyTypeObject* legacy_evaluation_class();
PyTypeObject* legacy_solving_time_class();
PyTypeObject* legacy_system_time_class();
PyTypeObject* legacy_measuring_time_class();
PyTypeObject* legacy_sample_set_class();
// The sample-set classes of the `experimental` submodule.
PyTypeObject* violation_class();
PyTypeObject* evaluation_result_class();
PyTypeObject* var_type_class();
PyTypeObject* sparse_var_values_class();
PyTypeObject* solving_time_class();
PyTypeObject* system_time_class();
PyTypeObject* measuring_time_class();
PyTypeObject* sample_class();
PyTypeObject* sample_set_class();
// The benchmark-set classes of the `dataset` submodule.
PyTypeObject* miplib_class();
PyTypeObject* qplib_class();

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
extern PyMethodDef to_protobuf_function;
extern PyMethodDef from_protobuf_function;
// Benchmark-file readers.
extern PyMethodDef load_mps_function;
extern PyMethodDef load_qplib_function;
// Legacy sample sets: concatenate, and from_old_sampleset of `experimental`.
extern PyMethodDef concatenate_function;
extern PyMethodDef from_old_sampleset_function;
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
