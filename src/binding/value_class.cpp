/*
 * Shared helpers for the value-record classes: error texts for refused deletion and ordering, and
 * parsing of the single `dict` or `json` argument of the static readers. A further helper builds a
 * method table that appends the four form methods to a class's own methods.
 */
#include "binding/value_class.hpp"

#include "binding/value_args.hpp"

namespace tw::py {

int refuse_delete() {
  PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
  return -1;
}

PyObject* refuse_ordering(int op, PyTypeObject* type) {
  // Called only for orderings, since equality is decided before this is reached; any op other than
  // <, <= or > is shown as >=.
  const char* symbol = op == Py_LT ? "<" : op == Py_LE ? "<=" : op == Py_GT ? ">" : ">=";
  PyErr_Format(PyExc_TypeError, "Comparison '%s' not supported for %s", symbol, type_name(type));
  return nullptr;
}

Result<PyObject*> dict_argument(PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"dict"};
  // The signature is built once, on the first call, and reused afterwards.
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

PyMethodDef* form_method_table(const PyMethodDef* own, PyCFunction to_dict, KeywordFunction from_dict,
                               PyCFunction to_json, KeywordFunction from_json, const FormDocs& docs) {
  std::size_t n = 0;
  while (own != nullptr && own[n].ml_name != nullptr) ++n;
  // n own entries, the four form methods and the closing null entry that ends the table.
  auto* table = new PyMethodDef[n + 5];
  for (std::size_t i = 0; i < n; ++i) table[i] = own[i];
  // Keyword functions take three arguments, so the pointer passes through a plain function pointer
  // type before the PyCFunction cast that METH_KEYWORDS tables expect.
  auto keywords = [](KeywordFunction f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); };
  constexpr int kStatic = METH_VARARGS | METH_KEYWORDS | METH_STATIC;
  table[n] = {"to_dict", to_dict, METH_NOARGS, docs.to_dict};
  table[n + 1] = {"from_dict", keywords(from_dict), kStatic, docs.from_dict};
  table[n + 2] = {"to_json", to_json, METH_NOARGS, docs.to_json};
  table[n + 3] = {"from_json", keywords(from_json), kStatic, docs.from_json};
  table[n + 4] = {nullptr, nullptr, 0, nullptr};
  return table;
}

}  // namespace tw::py
