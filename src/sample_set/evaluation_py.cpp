// Python classes Violation and EvaluationResult. Objects share their
// read-only record; every attribute read makes new objects.
#include "sample_set/evaluation_py.hpp"

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "sample_set/dict_form_py.hpp"
#include "sample_set/name_map_py.hpp"
#include "sample_set/record_py.hpp"
#include "sample_set/tuple_map_py.hpp"

namespace tw::py {

namespace {

const PyViolation& violation(PyObject* self) { return *value_of<ViolationRef>(self); }
const PyEvaluation& evaluation(PyObject* self) { return *value_of<EvaluationRef>(self); }

// Each argument is read under for_argument with its own name, so a failure names the argument; the
// first failing read ends the call.
PyObject* new_violation(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"name", "total_violation", "expr_values"};
    static const Signature sig = signature("Violation", names, 3);
    PyObject* arg[3];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<std::string> name = for_argument("name", read_str(arg[0]));
    if (!name.ok()) return finish(std::move(name).error());
    Result<double> total = for_argument("total_violation", read_float(arg[1]));
    if (!total.ok()) return finish(std::move(total).error());
    Result<TupleMap> rows = read_tuple_map_argument(arg[2], "expr_values");
    if (!rows.ok()) return finish(std::move(rows).error());
    return finish(wrap(type, ViolationRef::make(std::move(name).value(), *total, std::move(rows).value())));
  });
}

// Every value in the name map must be a Violation object; the record it holds is shared, not
// copied.
Result<ViolationMap> read_violations(PyObject* object, const char* argument) {
  return for_argument(argument, read_name_map<ViolationRef>(object, [](PyObject* v) {
                        return read_object<ViolationRef>(v, violation_class());
                      }));
}

PyObject* new_evaluation(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"objective", "constraints", "penalties"};
    static const Signature sig = signature("EvaluationResult", names, 0);
    PyObject* arg[3];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    // An omitted objective stays 0.0, and an omitted map below stays empty.
    double objective = 0.0;
    if (arg[0] != nullptr) {
      Result<double> o = for_argument("objective", read_float(arg[0]));
      if (!o.ok()) return finish(std::move(o).error());
      objective = *o;
    }
    ViolationMap maps[2];
    // maps[0] takes constraints and maps[1] takes penalties, and names[i + 1] gives the argument
    // name used in errors.
    for (int i = 0; i < 2; ++i) {
      if (arg[i + 1] == nullptr) continue;
      Result<ViolationMap> m = read_violations(arg[i + 1], names[i + 1]);
      if (!m.ok()) return finish(std::move(m).error());
      maps[i] = std::move(m).value();
    }
    return finish(wrap(type, EvaluationRef::make(objective, std::move(maps[0]), std::move(maps[1]))));
  });
}

PyObject* get_name(PyObject* self, void*) { return str_object(violation(self).name); }
PyObject* get_total_violation(PyObject* self, void*) { return PyFloat_FromDouble(violation(self).total_violation); }
PyObject* get_objective(PyObject* self, void*) { return PyFloat_FromDouble(evaluation(self).objective); }

// Each violation becomes a new Violation object that shares its record.
Result<Ref> violations_to_python(const ViolationMap& map) {
  return name_map_to_python(map, [](const ViolationRef& v) { return wrap(violation_class(), v); });
}

constexpr auto get_expr_values =
    record_getter<ViolationRef, [](const PyViolation& v) { return tuple_map_to_dict(v.expr_values); }>;
constexpr auto get_constraints =
    record_getter<EvaluationRef, [](const PyEvaluation& e) { return violations_to_python(e.constraints); }>;
constexpr auto get_penalties =
    record_getter<EvaluationRef, [](const PyEvaluation& e) { return violations_to_python(e.penalties); }>;

// No setters are given, so every attribute is read-only; the all-null entry ends the array.
PyGetSetDef violation_getset[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"total_violation", get_total_violation, nullptr, nullptr, nullptr},
    {"expr_values", get_expr_values, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef evaluation_getset[] = {
    {"objective", get_objective, nullptr, nullptr, nullptr},
    {"constraints", get_constraints, nullptr, nullptr, nullptr},
    {"penalties", get_penalties, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build_violation() {
  ClassSpec spec = class_spec<ViolationRef>("tarnwick.experimental.Violation",
                                            "Violation(name, total_violation, expr_values)\n--\n\n", new_violation);
  spec.getset = violation_getset;
  using Append = void (*)(std::string&, const PyViolation&, bool);
  // str uses the short text form and repr the full one. The Append cast selects the PyViolation
  // overload of append_text.
  spec.slots = {{Py_tp_str, reinterpret_cast<void*>(record_text<ViolationRef, Append(append_text), false>)},
                {Py_tp_repr, reinterpret_cast<void*>(record_text<ViolationRef, Append(append_text), true>)}};
  return without_docstring(build_class(spec));
}

PyTypeObject* build_evaluation() {
  ClassSpec spec = class_spec<EvaluationRef>("tarnwick.experimental.EvaluationResult",
                                             "EvaluationResult(objective=0.0, constraints=..., penalties=...)\n--\n\n",
                                             new_evaluation);
  spec.getset = evaluation_getset;
  using Append = void (*)(std::string&, const PyEvaluation&, bool);
  spec.slots = {{Py_tp_str, reinterpret_cast<void*>(record_text<EvaluationRef, Append(append_text), false>)},
                {Py_tp_repr, reinterpret_cast<void*>(record_text<EvaluationRef, Append(append_text), true>)}};
  return without_docstring(build_class(spec));
}

// The field order fixes the index passed to read callbacks and the order of the positional form.
constexpr const char* kViolationFields[] = {"name", "total_violation", "expr_values"};
constexpr const char* kEvaluationFields[] = {"objective", "constraints", "penalties"};

// Builds {"name": str, "total_violation": float, "expr_values": association list}. put steals each
// value, hence release(). A failing TW_TRY drops out, which releases the values already stored.
Result<Ref> violation_dict_form(const PyViolation& v) {
  using dict_form::put;
  Ref out = Ref::steal(PyDict_New());
  if (!out) return fetch_error();
  TW_TRY(put(out.get(), "name", str_object(v.name)));
  TW_TRY(put(out.get(), "total_violation", PyFloat_FromDouble(v.total_violation)));
  TW_TRY(put(out.get(), "expr_values", TW_TRY(tuple_map_to_assoc_list(v.expr_values)).release()));
  return out;
}

Result<ViolationRef> read_violation_dict_form(PyObject* object) {
  std::string name;
  double total = 0.0;
  TupleMap rows;
  // Fields are not optional here, so all three must be present. The defaults above therefore never
  // reach a built record.
  Status s = dict_form::read_record(object, {"PyViolation", kViolationFields}, [&](std::size_t i, PyObject* v) -> Status {
    switch (i) {
      case 0: name = TW_TRY(dict_form::read_text(v)); break;
      case 1: total = TW_TRY(dict_form::read_f64(v)); break;
      // default takes field 2, expr_values, read from the association-list form that the writer
      // produces.
      default: rows = TW_TRY(read_assoc_list(v)); break;
    }
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return ViolationRef::make(std::move(name), total, std::move(rows));
}

Result<Ref> violations_dict_form(const ViolationMap& map) {
  // Keeps the names of the map, with each violation in its dict form.
  return name_map_to_python(map, [](const ViolationRef& v) { return violation_dict_form(*v); });
}

}  // namespace

PyTypeObject* violation_class() { return class_once<build_violation>(); }
PyTypeObject* evaluation_result_class() { return class_once<build_evaluation>(); }

Result<Ref> to_python(const EvaluationRef& evaluation) { return wrap(evaluation_result_class(), evaluation); }

Result<EvaluationRef> read_evaluation(PyObject* object) {
  return read_object<EvaluationRef>(object, evaluation_result_class());
}

// Builds {"objective": float, "constraints": {name: violation dict}, "penalties": {...}}, the
// shape read back below.
Result<Ref> dict_form_of(const PyEvaluation& e) {
  using dict_form::put;
  Ref out = Ref::steal(PyDict_New());
  if (!out) return fetch_error();
  TW_TRY(put(out.get(), "objective", PyFloat_FromDouble(e.objective)));
  TW_TRY(put(out.get(), "constraints", TW_TRY(violations_dict_form(e.constraints)).release()));
  TW_TRY(put(out.get(), "penalties", TW_TRY(violations_dict_form(e.penalties)).release()));
  return out;
}

Result<EvaluationRef> read_evaluation_dict_form(PyObject* object) {
  double objective = 0.0;
  ViolationMap maps[2];
  Status s = dict_form::read_record(object, {"PyEvaluation", kEvaluationFields}, [&](std::size_t i, PyObject* v) -> Status {
    if (i == 0) {
      // read_f64 also accepts an int objective such as 3, but not a bool.
      objective = TW_TRY(dict_form::read_f64(v));
    } else {
      // i is 1 for constraints and 2 for penalties, so i - 1 picks maps[0] or maps[1].
      maps[i - 1] = TW_TRY(read_name_map_dict_form<ViolationRef>(v, read_violation_dict_form));
    }
    return ok_status();
  });
  if (!s.ok()) return std::move(s).error();
  return EvaluationRef::make(objective, std::move(maps[0]), std::move(maps[1]));
}

}  // namespace tw::py
