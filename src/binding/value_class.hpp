#pragma once
// The shared surface of classes whose objects hold one plain record by value
// (the legacy sample-set classes): equality without ordering or hashing,
// properties that copy out and in and cannot be deleted, the static readers
// from_dict(dict) and from_json(json), and the one text for str and repr.
#include <string>

#include "binding/args.hpp"
#include "binding/object.hpp"

namespace tw::py {

// Python words the deletion of a property without a deleter its own way;
// these classes keep the one text for it. Always -1.
int refuse_delete();

// `==` and `!=` by T's equality when `other` is an object of `type` (or a
// subclass); NotImplemented otherwise; an ordering of two such objects is
// the TypeError "Comparison '<op>' not supported for <Class>".
PyObject* refuse_ordering(int op, PyTypeObject* type);
template <class T, PyTypeObject* (*Class)()>
PyObject* compare_values(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyTypeObject* type = Class();
    if (type == nullptr) return nullptr;
    if (!PyObject_TypeCheck(other, type)) Py_RETURN_NOTIMPLEMENTED;
    if (op != Py_EQ && op != Py_NE) return refuse_ordering(op, type);
    bool equal = value_of<T>(self) == value_of<T>(other);
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
  });
}

// A property setter: `read(value)` converts first (its TypeError named after
// the property), and only a converted value is stored by `assign`, so a
// failed write changes nothing.
template <class T, class Read, class Assign>
int set_member(PyObject* self, PyObject* value, const char* name, Read&& read, Assign&& assign) {
  return guarded<int>(-1, [&] {
    if (value == nullptr) return refuse_delete();
    auto converted = read(value);
    if (!converted.ok()) {
      raise(argument_error(name, std::move(converted).error()));
      return -1;
    }
    assign(value_of<T>(self), std::move(converted).value());
    return 0;
  });
}

// A property getter: `get(value)` gives a Result<Ref>.
template <class T, class Get>
PyObject* get_member(PyObject* self, Get&& get) {
  return guarded<PyObject*>(nullptr, [&] { return finish(get(value_of<T>(self))); });
}

// The one argument of from_dict: a dict or subclass, borrowed.
Result<PyObject*> dict_argument(PyObject* args, PyObject* kwargs);
// The one argument of from_json: a str, as UTF-8.
Result<std::string> json_argument(PyObject* args, PyObject* kwargs);

// str and repr: the record's `text()`.
template <class T>
PyObject* text_slot(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return str_object(value_of<T>(self).text()); });
}

}  // namespace tw::py
