/*
 * Compiles a Python source text, runs it in a new module whose globals hold the builtins, and
 * returns the named function from those globals, or an AttributeError when the text defines no
 * such name.
 */
#include "binding/embedded.hpp"

namespace tw::py {

Result<Ref> embedded_function(const char* source, const char* name) {
  Ref code = Ref::steal(Py_CompileString(source, "", Py_file_input));
  if (!code) return fetch_error();
  Ref module = Ref::steal(PyModule_New(""));
  if (!module) return fetch_error();
  PyObject* globals = PyModule_GetDict(module.get());
  if (PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) < 0) return fetch_error();
  Ref ran = Ref::steal(PyEval_EvalCode(code.get(), globals, globals));
  if (!ran) return fetch_error();
  // PyDict_GetItemString lends its result and sets no error when the name is absent; holding our
  // own reference keeps the function alive after `module` is released, since the function keeps
  // its globals.
  Ref function = Ref::borrow(PyDict_GetItemString(globals, name));
  if (!function) return Error::of(ErrorClass::AttributeError, std::string("the embedded module defines no ") + name);
  return function;
}

}  // namespace tw::py
