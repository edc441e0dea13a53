#pragma once
// What the sample-set classes share: each object holds one read-only record,
// by value (the time records) or as a shared handle (the others). Getters
// and text slots first take their own handle, so the record outlives the
// call whatever Python code runs meanwhile.
#include <string>

#include "binding/args.hpp"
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

// The comparison slot of a class with value equality: == holds between
// equal records and is False against any other object (never
// NotImplemented); != negates Python's own == on the same operands;
// ordering is NotImplemented.
template <class Handle, PyTypeObject* (*Type)()>
PyObject* value_compare(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    if (op == Py_NE) {
      // Not RichCompareBool: its identity shortcut would make a record
      // holding NaN equal to itself.
      Ref equal = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
      int truth = equal ? PyObject_IsTrue(equal.get()) : -1;
      if (truth < 0) return nullptr;
      return PyBool_FromLong(truth == 0);
    }
    if (op != Py_EQ) Py_RETURN_NOTIMPLEMENTED;
    PyTypeObject* type = Type();
    if (type == nullptr) return nullptr;
    if (!PyObject_TypeCheck(other, type)) Py_RETURN_FALSE;
    Handle a = value_of<Handle>(self), b = value_of<Handle>(other);
    return PyBool_FromLong(record_of(a) == record_of(b));
  });
}

// The static method from_dict(dict): a dict (or subclass) read by `Read`
// into a record, handed back by `ToPython`.
template <auto Read, auto ToPython>
PyObject* from_dict_method(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"dict"};
  static const Signature sig = signature("from_dict", names, 1);
  return call_function<1>(sig, args, kwargs, [](PyObject** arg) -> Result<Ref> {
    if (!PyDict_Check(arg[0])) return argument_error("dict", cannot_convert(arg[0], "PyDict"));
    auto record = TW_TRY(Read(arg[0]));
    return ToPython(record);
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
