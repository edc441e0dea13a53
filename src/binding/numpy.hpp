#pragma once
// The NumPy C array API for the binding layer. NumPy's function table is
// fetched once, from its capsule, when the module is initialised; every
// other translation unit reaches the same table through this header, so
// include it instead of NumPy's own headers.
#include "binding/ref.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_22_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL tarnwick_numpy_api
#ifndef TARNWICK_NUMPY_IMPORT
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace tw::py {
// Fetches NumPy's function table; false with a Python error set when NumPy
// cannot be imported.
bool import_numpy();
}  // namespace tw::py
