#pragma once
// The shared surface of classes whose objects hold one plain record by value
// (the legacy sample-set classes): equality without ordering or hashing,
// properties that copy out and in and cannot be deleted, the static readers
// from_dict(dict) and from_json(json), and the one text for str and repr.
#include <string>

#include "binding/args.hpp"
#include "binding/object.hpp"
#include "util/json_reader.hpp"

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

// A property getter: `get(value)` gives a Result<Ref> made from a copy of
// the record. Making Python lists, tuples and dicts may run a collection,
// whose finalizers are Python code that can replace fields of this very
// object while they are being walked.
template <class T, class Get>
PyObject* get_member(PyObject* self, Get&& get) {
  return guarded<PyObject*>(nullptr, [&] {
    const T snapshot = value_of<T>(self);
    return finish(get(snapshot));
  });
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

// The four form methods of a class whose objects hold a T: `to_dict(self)`
// by `ToDict`, the static `from_dict(dict)` by `FromDict` (given the dict),
// `to_json(self)` by `T::append_json` and the static `from_json(json)` by
// `T::read_json`.
template <class T, PyTypeObject* (*Class)(), Result<Ref> (*ToDict)(const T&), Result<T> (*FromDict)(PyObject*)>
struct FormMethods {
  static PyObject* to_dict(PyObject* self, PyObject*) { return get_member<T>(self, ToDict); }
  static PyObject* from_dict(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
      Result<PyObject*> dict = dict_argument(args, kwargs);
      if (!dict.ok()) return finish(std::move(dict).error());
      Result<T> value = FromDict(*dict);
      if (!value.ok()) return finish(std::move(value).error());
      return finish(wrap(Class(), std::move(value).value()));
    });
  }
  static PyObject* to_json(PyObject* self, PyObject*) {
    return guarded<PyObject*>(nullptr, [&] {
      std::string out;
      value_of<T>(self).append_json(out);
      return str_object(out);
    });
  }
  static PyObject* from_json(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
      Result<std::string> text = json_argument(args, kwargs);
      if (!text.ok()) return finish(std::move(text).error());
      Result<T> value = json::read_text<T>(*text);
      if (!value.ok()) return finish(std::move(value).error());
      return finish(wrap(Class(), std::move(value).value()));
    });
  }
};

// Docstrings of the four form methods, in the order to_dict, from_dict,
// to_json, from_json.
struct FormDocs {
  const char* to_dict;
  const char* from_dict;
  const char* to_json;
  const char* from_json;
};

// A method table for the life of the class: `own` (ending with a null
// entry, or null) followed by the four form methods of `Forms`.
PyMethodDef* form_method_table(const PyMethodDef* own, PyCFunction to_dict, KeywordFunction from_dict,
                               PyCFunction to_json, KeywordFunction from_json, const FormDocs& docs);
template <class Forms>
PyMethodDef* form_method_table(const PyMethodDef* own, const FormDocs& docs) {
  return form_method_table(own, Forms::to_dict, Forms::from_dict, Forms::to_json, Forms::from_json, docs);
}

// The class of a value record T: its str and repr, equality only, no hash.
template <class T, PyTypeObject* (*Class)()>
ClassSpec value_class_spec(const char* qualified_name, const char* doc, newfunc constructor, reprfunc str,
                           reprfunc repr) {
  ClassSpec spec = class_spec<T>(qualified_name, doc, constructor);
  spec.slots = {
      {Py_tp_str, reinterpret_cast<void*>(str)},
      {Py_tp_repr, reinterpret_cast<void*>(repr)},
      {Py_tp_richcompare, reinterpret_cast<void*>(compare_values<T, Class>)},
      {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
  };
  return spec;
}

}  // namespace tw::py
