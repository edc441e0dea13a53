#pragma once
// What the sample-set classes share: each object holds one read-only record,
// by value (the time records) or as a shared handle (the others). Getters
// and text slots first take their own handle, so the record outlives the
// call whatever Python code runs meanwhile.
#include <string>

#include "binding/object.hpp"
#include "util/rc.hpp"

namespace tw::py {

template <class T>
const T& record_of(const Rc<const T>& handle) {
  return *handle;
}
template <class T>
const T& record_of(const T& value) {
  return value;
}

// A getter: `Read(record)` gives the new object.
template <class Handle, auto Read>
PyObject* record_getter(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    Handle handle = value_of<Handle>(self);
    return finish(Read(record_of(handle)));
  });
}

// A str or repr slot: `Append(out, record, extra...)` writes the text.
template <class Handle, auto Append, auto... Extra>
PyObject* record_text(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    Handle handle = value_of<Handle>(self);
    std::string out;
    Append(out, record_of(handle), Extra...);
    return str_object(out);
  });
}

// A class whose doc is its text signature alone has no docstring: __doc__
// is None, as for a method, rather than the empty text Python leaves.
inline PyTypeObject* without_docstring(PyTypeObject* type) {
  if (type == nullptr) return nullptr;
  if (PyDict_SetItemString(type->tp_dict, "__doc__", Py_None) < 0) {
    Py_DECREF(type);
    return nullptr;
  }
  PyType_Modified(type);
  return type;
}

}  // namespace tw::py
