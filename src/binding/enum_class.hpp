#pragma once
// Classes of a few fixed members (DataType, ProblemSense, ConstraintSense):
// each member is one object, made when the class is built and kept as a
// class attribute; an object holds one value of a one-byte enum. repr()
// (and so str()) is the member's text, int() its value; == and != compare
// values within the class, and everything else, other classes included, is
// NotImplemented, so `ProblemSense.MINIMIZE == 0` falls back to identity.
// No ordering, no index or float conversion, no truth test of their own and
// no hash: objects are always true and unhashable. No constructor.
#include <cstddef>

#include "binding/args.hpp"
#include "binding/object.hpp"

namespace tw::py {

struct EnumMember {
  const char* attribute;  // "MINIMIZE"
  const char* text;       // "ProblemSense.MINIMIZE"
};

// Members are listed in value order, from 0.
struct EnumSpec {
  const char* qualified_name;
  const char* doc;
  const EnumMember* members;
  std::size_t count;
};

namespace enum_detail {

// Builds the class from `spec` with the given slots, then adds one member
// object per entry; `make_member` makes the object for a value.
PyTypeObject* build(const EnumSpec& spec, ClassSpec class_spec, Result<Ref> (*make_member)(PyTypeObject*, std::size_t));

}  // namespace enum_detail

template <class E, const EnumSpec& S>
class EnumClass {
 public:
  static PyTypeObject* type() { return class_once<build>(); }

  // A new object holding `value`.
  static Result<Ref> object(E value) { return wrap(type(), value); }

  // The value of an object of this class; anything else is the binding
  // layer's conversion TypeError.
  static Result<E> read(PyObject* object) {
    PyTypeObject* t = type();
    if (t == nullptr) return fetch_error();
    if (Py_TYPE(object) != t) return cannot_convert(object, type_name(t));
    return value_of<E>(object);
  }

 private:
  static std::size_t index(PyObject* self) { return static_cast<std::size_t>(value_of<E>(self)); }

  static PyObject* repr(PyObject* self) { return PyUnicode_FromString(S.members[index(self)].text); }
  static PyObject* to_int(PyObject* self) { return PyLong_FromSize_t(index(self)); }

  // The slot is always called with an object of this class as `self`; the
  // class cannot be subclassed, so the other operand's exact type decides.
  static PyObject* compare(PyObject* self, PyObject* other, int op) {
    if (Py_TYPE(other) != Py_TYPE(self) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
    bool equal = value_of<E>(self) == value_of<E>(other);
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
  }

  static Result<Ref> member(PyTypeObject* t, std::size_t value) { return wrap(t, static_cast<E>(value)); }

  static PyTypeObject* build() {
    ClassSpec spec = class_spec<E>(S.qualified_name, S.doc, nullptr);
    spec.slots = {
        {Py_tp_repr, reinterpret_cast<void*>(repr)},
        {Py_nb_int, reinterpret_cast<void*>(to_int)},
        {Py_tp_richcompare, reinterpret_cast<void*>(compare)},
        {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    };
    return enum_detail::build(S, std::move(spec), member);
  }
};

}  // namespace tw::py
