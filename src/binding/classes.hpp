#pragma once
// Accessors of the module's Python classes. Each class object is built on
// first use and kept for the life of the process, so classes compare by
// identity. Each is defined in the binding file beside its native type.
#include "binding/ref.hpp"

namespace tw::py {

PyTypeObject* data_type_class();
PyTypeObject* number_lit_class();

}  // namespace tw::py
