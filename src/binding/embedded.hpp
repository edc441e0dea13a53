#pragma once
// Small Python source texts held in the module and run on request: each
// call compiles the text into a fresh module with empty file and module
// names, never entered in sys.modules, so nothing is cached between calls.
#include "binding/errors.hpp"

namespace tw::py {

// The function `name` defined by running `source` in a fresh module.
Result<Ref> embedded_function(const char* source, const char* name);

// `function(args...)` with the given objects; a new reference or the error.
template <class... Args>
Result<Ref> call(const Ref& function, Args... args) {
  Ref out = Ref::steal(PyObject_CallFunctionObjArgs(function.get(), static_cast<PyObject*>(args)..., nullptr));
  if (!out) return fetch_error();
  return out;
}

}  // namespace tw::py
