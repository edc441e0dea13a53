// Problem.get_problem_schema: the schema as a dict.
#include "binding/args.hpp"
#include "binding/borrow.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "schema/problem_schema.hpp"

namespace tw::py {

namespace {

// Wraps the enum value in an object of the DataType class.
Result<Ref> data_type_object(PyDataType type) { return wrap(data_type_class(), type); }

Status set_item(PyObject* dict, const char* key, const Ref& value) {
  if (PyDict_SetItemString(dict, key, value.get()) < 0) return fetch_error();
  return ok_status();
}

// {"element": E, "dim": D, "shape": S, "constructor": C}, S None or a list
// with None for a free axis and the length's own expression object.
Result<Ref> array_spec_object(const ArraySpec& spec, const char* constructor) {
  Ref element = TW_TRY(data_type_object(spec.element));
  Ref dim = Ref::steal(PyLong_FromUnsignedLongLong(spec.dim));
  if (!dim) return fetch_error();
  // None stands for a placeholder declared by ndim only; it is borrowed because Py_None is a
  // shared object.
  Ref shape = Ref::borrow(Py_None);
  if (spec.shape) {
    // Each axis becomes the Python object of its length expression, or None for a free axis.
    shape = TW_TRY(to_python_sequence(SequenceType::List, *spec.shape, [](const std::optional<Expression>& length) {
      return length ? to_python(*length) : Result<Ref>(Ref::borrow(Py_None));
    }));
  }
  Ref text = Ref::steal(PyUnicode_FromString(constructor));
  Ref dict = Ref::steal(PyDict_New());
  // Both allocations are attempted first and then checked together; a failure in either leaves its
  // Python error to fetch.
  if (!text || !dict) return fetch_error();
  TW_TRY(set_item(dict.get(), "element", element));
  TW_TRY(set_item(dict.get(), "dim", dim));
  TW_TRY(set_item(dict.get(), "shape", shape));
  TW_TRY(set_item(dict.get(), "constructor", text));
  return dict;
}

Result<Ref> placeholder_type_object(const PlaceholderType& type) {
  switch (type.form) {
    // A scalar becomes the bare DataType object, not a dict.
    case PlaceholderType::Form::Scalar:
      return data_type_object(type.spec.element);
    case PlaceholderType::Form::Array:
      return array_spec_object(type.spec, "array");
    case PlaceholderType::Form::JaggedArray:
      break;
  }
  return array_spec_object(type.spec, "jagged_array");
}

Result<Ref> schema_object(const ProblemSchema& schema) {
  Ref inputs = Ref::steal(PyDict_New());
  if (!inputs) return fetch_error();
  // std::map iterates in the byte order of the names, so the dict's keys come out in that order.
  for (const auto& [name, type] : schema.inputs) {
    Ref value = TW_TRY(placeholder_type_object(type));
    Ref key = Ref::steal(str_object(name));
    if (!key || PyDict_SetItem(inputs.get(), key.get(), value.get()) < 0) return fetch_error();
  }
  Ref version = Ref::steal(str_object(schema.version));
  Ref dict = Ref::steal(PyDict_New());
  if (!version || !dict) return fetch_error();
  TW_TRY(set_item(dict.get(), "version", version));
  TW_TRY(set_item(dict.get(), "inputs", inputs));
  return dict;
}

PyObject* get_problem_schema(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    // Read in place, running no Python code; only a change under way
    // refuses it.
    if (Status s = check_readable<PyProblem>(self); !s.ok()) return finish(std::move(s).error());
    // The first placeholder whose axis length fails dim_expr makes this an error result.
    Result<ProblemSchema> schema = ProblemSchema::of(value_of<PyProblem>(self));
    if (!schema.ok()) return finish(std::move(schema).error());
    return finish(schema_object(*schema));
  });
}

}  // namespace

// Registered as METH_NOARGS, so get_problem_schema's second argument is unused; the all-null row
// ends the table.
PyMethodDef problem_schema_methods[] = {
    {"get_problem_schema", get_problem_schema, METH_NOARGS,
     "get_problem_schema($self)\n--\n\n"
     "Returns the schema of the problem.\n\n"
     "Returns\n--------\n"
     "- `schema`: The dictionary containing the schema of the problem.\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace tw::py
