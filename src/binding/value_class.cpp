#include "binding/value_class.hpp"

#include "binding/value_args.hpp"

namespace tw::py {

int refuse_delete() {
  PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
  return -1;
}

PyObject* refuse_ordering(int op, PyTypeObject* type) {
  const char* symbol = op == Py_LT ? "<" : op == Py_LE ? "<=" : op == Py_GT ? ">" : ">=";
  PyErr_Format(PyExc_TypeError, "Comparison '%s' not supported for %s", symbol, type_name(type));
  return nullptr;
}

Result<PyObject*> dict_argument(PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"dict"};
  static const Signature sig = signature("from_dict", names, 1);
  PyObject* arg[1];
  if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return std::move(s).error();
  if (Status s = check_dict_argument(arg[0]); !s.ok()) return argument_error("dict", std::move(s).error());
  return arg[0];
}

Result<std::string> json_argument(PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"json"};
  static const Signature sig = signature("from_json", names, 1);
  PyObject* arg[1];
  if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return std::move(s).error();
  return for_argument("json", read_str(arg[0]));
}

}  // namespace tw::py
