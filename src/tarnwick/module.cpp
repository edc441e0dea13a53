// The extension module: its initialiser and the module body that registers
// every name in a fixed order. The tables below are the complete list of
// what the module offers, in order; a row without an entry is not available
// in this build and is left out of the module and of __all__.
#include "binding/classes.hpp"
#include "binding/errors.hpp"
#include "binding/numpy.hpp"
#include "util/version.hpp"

namespace tw::py {
namespace {

// A module function to register; add_functions skips a row with no definition.
struct FunctionRow {
  const char* name;
  PyMethodDef* def;  // null: not available yet
};

// A class to register by calling its getter; add_classes skips a row with no getter, and a getter
// that returns null fails the whole import.
struct ClassRow {
  const char* name;
  PyTypeObject* (*type)();  // null: not available yet
};

struct SubmoduleRow;
using SubmoduleBody = Status (*)(PyObject* module);

// Table A: module functions.
const FunctionRow kFunctions[] = {
    {"is_linear", &degree_functions[0]},
    {"is_quadratic", &degree_functions[1]},
    {"is_higher_order", &degree_functions[2]},
    {"is_dynamic_degree", &degree_functions[3]},
    {"extract_nodes", &extract_nodes_function},
    {"extract_variables", &extract_variables_function},
    {"is_same", &is_same_function},
    {"abs", &unary_functions[0]},
    {"ceil", &unary_functions[1]},
    {"floor", &unary_functions[2]},
    {"log2", &unary_functions[5]},
    {"log10", &unary_functions[4]},
    {"ln", &unary_functions[3]},
    {"min", &min_function},
    {"max", &max_function},
    {"sum", &sum_function},
    {"prod", &prod_function},
    {"to_protobuf", &to_protobuf_function},
    {"from_protobuf", &from_protobuf_function},
    {"replace", &replace_function},
    {"concatenate", &concatenate_function},
    {"load_mps", &load_mps_function},
    {"load_qplib", &load_qplib_function},
};

// Table B: classes of the main module.
const ClassRow kClasses[] = {
    {"DataType", data_type_class},
    {"NumberLit", number_lit_class},
    {"Placeholder", placeholder_class},
    {"Range", range_class},
    {"Element", element_class},
    {"Subscript", subscript_class},
    {"ArrayLength", array_length_class},
    {"DummyIndexedVar", dummy_indexed_var_class},
    {"BinaryVar", [] { return decision_var_class(DecisionVarKind::Binary); }},
    {"IntegerVar", [] { return decision_var_class(DecisionVarKind::Integer); }},
    {"ContinuousVar", [] { return decision_var_class(DecisionVarKind::Continuous); }},
    {"SemiIntegerVar", [] { return decision_var_class(DecisionVarKind::SemiInteger); }},
    {"SemiContinuousVar", [] { return decision_var_class(DecisionVarKind::SemiContinuous); }},
    {"AbsOp", [] { return unary_op_class(UnaryOpKind::Abs); }},
    {"CeilOp", [] { return unary_op_class(UnaryOpKind::Ceil); }},
    {"FloorOp", [] { return unary_op_class(UnaryOpKind::Floor); }},
    {"Log2Op", [] { return unary_op_class(UnaryOpKind::Log2); }},
    {"Log10Op", [] { return unary_op_class(UnaryOpKind::Log10); }},
    {"LnOp", [] { return unary_op_class(UnaryOpKind::Ln); }},
    {"AddOp", [] { return commutative_op_class(CommutativeOpKind::Add); }},
    {"MulOp", [] { return commutative_op_class(CommutativeOpKind::Mul); }},
    {"ModOp", [] { return binary_op_class(BinaryOpKind::Mod); }},
    {"MinOp", [] { return commutative_op_class(CommutativeOpKind::Min); }},
    {"MaxOp", [] { return commutative_op_class(CommutativeOpKind::Max); }},
    {"PowOp", [] { return binary_op_class(BinaryOpKind::Pow); }},
    {"SumOp", [] { return reduction_op_class(ReductionOpKind::Sum); }},
    {"ProdOp", [] { return reduction_op_class(ReductionOpKind::Prod); }},
    {"AndOp", [] { return logical_op_class(LogicalOpKind::And); }},
    {"OrOp", [] { return logical_op_class(LogicalOpKind::Or); }},
    {"XorOp", [] { return logical_op_class(LogicalOpKind::Xor); }},
    {"EqualOp", [] { return comparison_op_class(ComparisonOpKind::Equal); }},
    {"NotEqualOp", [] { return comparison_op_class(ComparisonOpKind::NotEqual); }},
    {"LessThanOp", [] { return comparison_op_class(ComparisonOpKind::LessThan); }},
    {"LessThanEqualOp", [] { return comparison_op_class(ComparisonOpKind::LessThanEqual); }},
    {"GreaterThanOp", [] { return comparison_op_class(ComparisonOpKind::GreaterThan); }},
    {"GreaterThanEqualOp", [] { return comparison_op_class(ComparisonOpKind::GreaterThanEqual); }},
    {"Problem", problem_class},
    {"ProblemSense", problem_sense_class},
    {"Constraint", constraint_class},
    {"ConstraintSense", constraint_sense_class},
    {"CustomPenaltyTerm", custom_penalty_term_class},
    {"Evaluation", legacy_evaluation_class},
    {"Record", legacy_record_class},
    {"SolvingTime", legacy_solving_time_class},
    {"SystemTime", legacy_system_time_class},
    {"MeasuringTime", legacy_measuring_time_class},
    {"SampleSet", legacy_sample_set_class},
    {"Interpreter", interpreter_class},
    {"JaggedArray", jagged_array_class},
};

// Table C: the contents of the submodules.
const ClassRow kExperimentalClasses[] = {
    {"Violation", violation_class},         {"EvaluationResult", evaluation_result_class},
    {"VarType", var_type_class},            {"SparseVarValues", sparse_var_values_class},
    {"SolvingTime", solving_time_class},    {"SystemTime", system_time_class},
    {"MeasuringTime", measuring_time_class}, {"Sample", sample_class},
    {"SampleSet", sample_set_class},
};
// The experimental submodule gets its classes first, then this function.
const FunctionRow kExperimentalFunctions[] = {{"from_old_sampleset", &from_old_sampleset_function}};
// The dataset submodule holds only classes.
const ClassRow kDatasetClasses[] = {{"Miplib", miplib_class}, {"Qplib", qplib_class}};
// The interval constructors of `range`, `range.value` and `range.size`.
const FunctionRow kRangeFunctions[] = {
    {"at_least", &range_functions[0]}, {"at_most", &range_functions[1]},
    {"open", &range_functions[2]}, {"open_closed", &range_functions[3]},
    {"closed_open", &range_functions[4]}, {"closed", &range_functions[5]},
    {"greater_than", &range_functions[6]}, {"less_than", &range_functions[7]},
};
// The same names as kRangeFunctions, for the range.value submodule.
const FunctionRow kRangeValueFunctions[] = {
    {"at_least", &range_value_functions[0]}, {"at_most", &range_value_functions[1]},
    {"open", &range_value_functions[2]}, {"open_closed", &range_value_functions[3]},
    {"closed_open", &range_value_functions[4]}, {"closed", &range_value_functions[5]},
    {"greater_than", &range_value_functions[6]}, {"less_than", &range_value_functions[7]},
};
// The same names again, for the range.size submodule.
const FunctionRow kRangeSizeFunctions[] = {
    {"at_least", &range_size_functions[0]}, {"at_most", &range_size_functions[1]},
    {"open", &range_size_functions[2]}, {"open_closed", &range_size_functions[3]},
    {"closed_open", &range_size_functions[4]}, {"closed", &range_size_functions[5]},
    {"greater_than", &range_size_functions[6]}, {"less_than", &range_size_functions[7]},
};

// Appends the name to the module's __all__ (created on first use) and sets
// the attribute. Steals `value`.
Status add_name(PyObject* module, const char* name, PyObject* value) {
  // Taking ownership first means every return below drops the reference. A null value means its
  // creation failed and left a Python error, which becomes the result.
  Ref owned = Ref::steal(value);
  if (!owned) return fetch_error();
  PyObject* dict = PyModule_GetDict(module);
  // A borrowed lookup. On the first call there is no __all__ yet, so a new empty list is stored in
  // the module dict and then used through the dict's reference.
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  if (all == nullptr) {
    Ref list = Ref::steal(PyList_New(0));
    if (!list || PyDict_SetItemString(dict, "__all__", list.get()) < 0) return fetch_error();
    all = list.get();
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  // Names are appended in call order, so __all__ follows the order of the tables and of
  // module_body.
  if (!text || PyList_Append(all, text.get()) < 0) return fetch_error();
  // PyObject_SetAttrString takes its own reference; `owned` drops the other on return, leaving the
  // module holding the value.
  if (PyObject_SetAttrString(module, name, owned.get()) < 0) return fetch_error();
  return ok_status();
}

template <std::size_t N>
Status add_functions(PyObject* module, const FunctionRow (&rows)[N]) {
  // The module's name becomes each function's __module__; the functions get no self object.
  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return fetch_error();
  for (const FunctionRow& row : rows) {
    // A row not available in this build adds neither an attribute nor an __all__ entry.
    if (row.def == nullptr) continue;
    if (Status s = add_name(module, row.name, PyCFunction_NewEx(row.def, nullptr, module_name.get())); !s.ok())
      return s;
  }
  return ok_status();
}

template <std::size_t N>
Status add_classes(PyObject* module, const ClassRow (&rows)[N]) {
  for (const ClassRow& row : rows) {
    if (row.type == nullptr) continue;
    PyObject* type = reinterpret_cast<PyObject*>(row.type());
    if (type == nullptr) return fetch_error();
    // add_name steals a reference, so one is taken here for it.
    Py_INCREF(type);
    if (Status s = add_name(module, row.name, type); !s.ok()) return s;
  }
  return ok_status();
}

// Creates a submodule named by its short name, fills it and attaches it to
// its parent. Submodules are never entered in sys.modules.
Status add_submodule(PyObject* parent, const char* name, SubmoduleBody body) {
  // The submodule's __name__ is the short name, such as "value", not a dotted path.
  Ref module = Ref::steal(PyModule_New(name));
  if (!module) return fetch_error();
  // The submodule is filled before it is attached, so a failing body leaves the parent without the
  // name, and the Ref frees the new module.
  if (Status s = body(module.get()); !s.ok()) return s;
  // release hands the only reference to add_name, which steals it.
  return add_name(parent, name, module.release());
}

Status experimental_body(PyObject* module) {
  if (Status s = add_classes(module, kExperimentalClasses); !s.ok()) return s;
  return add_functions(module, kExperimentalFunctions);
}

Status dataset_body(PyObject* module) { return add_classes(module, kDatasetClasses); }

Status range_value_body(PyObject* module) { return add_functions(module, kRangeValueFunctions); }
Status range_size_body(PyObject* module) { return add_functions(module, kRangeSizeFunctions); }

Status range_body(PyObject* module) {
  if (Status s = add_functions(module, kRangeFunctions); !s.ok()) return s;
  if (Status s = add_submodule(module, "value", range_value_body); !s.ok()) return s;
  return add_submodule(module, "size", range_size_body);
}

Status module_body(PyObject* module) {
  // __version__ is the first entry of __all__; if creating the string fails, add_name catches the
  // null value.
  if (Status s = add_name(module, "__version__", PyUnicode_FromString(kVersion)); !s.ok()) return s;
  const std::pair<const char*, PyObject* (*)()> exceptions[] = {
      {"ModelingError", modeling_error_type},
      {"InterpreterError", interpreter_error_type},
      {"ProtobufSerializationError", protobuf_serialization_error_type},
      {"ProtobufDeserializationError", protobuf_deserialization_error_type},
  };
  for (auto [name, type] : exceptions) {
    PyObject* t = type();
    // add_name steals a reference, so one is taken here first.
    Py_INCREF(t);
    if (Status s = add_name(module, name, t); !s.ok()) return s;
  }
  if (Status s = add_functions(module, kFunctions); !s.ok()) return s;
  // Functions come before classes, and then the submodules experimental, dataset and range follow
  // in that order; this fixes the order of __all__.
  if (Status s = add_classes(module, kClasses); !s.ok()) return s;
  if (Status s = add_submodule(module, "experimental", experimental_body); !s.ok()) return s;
  if (Status s = add_submodule(module, "dataset", dataset_body); !s.ok()) return s;
  return add_submodule(module, "range", range_body);
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_tarnwick",
    "",
    // Not -1: a module removed from sys.modules is imported again by calling
    // the initialiser, which hands back the one module object.
    0,
    nullptr,
};

// The module object returned by every later initialisation in the first interpreter; its reference
// is never released.
PyObject* the_module = nullptr;
// Set to the ID of the first interpreter that gets this far; every later import must come from
// that interpreter.
std::int64_t first_interpreter = -1;

PyObject* init() {
  std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  // An ID of -1 means the lookup failed with a Python error set, and that error becomes the
  // import's error.
  if (id == -1) return nullptr;
  if (first_interpreter == -1) {
    first_interpreter = id;
  } else if (first_interpreter != id) {
    PyErr_SetString(PyExc_ImportError, "tarnwick does not support subinterpreters");
    return nullptr;
  }
  // A re-import after the module is removed from sys.modules arrives here: the cached module gets
  // a new reference for the caller, and NumPy is not imported again.
  if (the_module != nullptr) {
    Py_INCREF(the_module);
    return the_module;
  }
  // NumPy's C API must be loaded before any registration runs.
  if (!import_numpy()) return nullptr;
  Ref module = Ref::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  // A failing body drops the half-filled module through its Ref and raises the error; the_module
  // stays null, so the next import starts over.
  if (Status s = module_body(module.get()); !s.ok()) {
    raise(s.error());
    return nullptr;
  }
  // One reference is kept for the_module and the other is released to the caller.
  Py_INCREF(module.get());
  the_module = module.get();
  // Installed only after a successful import; the check reports true when PyErr_CheckSignals
  // returns nonzero, that is, when a signal handler raised.
  set_interrupt_check([] { return PyErr_CheckSignals() != 0; });
  return module.release();
}

}  // namespace
}  // namespace tw::py

PyMODINIT_FUNC PyInit__tarnwick() {
  // init runs inside guarded, with nullptr given as its fallback result.
  return tw::py::guarded<PyObject*>(nullptr, [] { return tw::py::init(); });
}
