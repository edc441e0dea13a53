#pragma once
// Python objects that own one native value, and the class builder.
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/errors.hpp"

namespace tw::py {

template <class T>
struct Object {
  PyObject_HEAD
  T value;
};

template <class T>
T& value_of(PyObject* self) noexcept {
  return reinterpret_cast<Object<T>*>(self)->value;
}

template <class T>
void dealloc_object(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  value_of<T>(self).~T();
  type->tp_free(self);
  Py_DECREF(type);
}

// A new object of `type` holding `value`, made without running the class's
// Python constructor; null, with the Python error set, when it cannot be
// made (a null `type` is a class whose build failed, its error pending).
template <class T>
PyObject* new_object(PyTypeObject* type, T&& value) {
  // The object is allocated before the value moves in; a throwing move would
  // leave a half-built object behind.
  using Value = std::remove_cvref_t<T>;
  static_assert(std::is_nothrow_constructible_v<Value, T&&>);
  if (type == nullptr) return nullptr;
  PyObject* self = type->tp_alloc(type, 0);
  if (self != nullptr) new (&value_of<Value>(self)) Value(std::forward<T>(value));
  return self;
}

template <class T>
Result<Ref> wrap(PyTypeObject* type, T value) {
  Ref self = Ref::steal(new_object(type, std::move(value)));
  if (!self) return fetch_error();
  return self;
}

// The class name without its module: "NumberLit" for tarnwick.NumberLit.
inline const char* type_name(PyTypeObject* type) noexcept {
  const char* dot = std::strrchr(type->tp_name, '.');
  return dot ? dot + 1 : type->tp_name;
}

struct ClassSpec {
  const char* qualified_name;   // "tarnwick.NumberLit": module and name
  const char* doc;              // "NumberLit(value)\n--\n\n" for a text signature
  int basicsize;
  destructor dealloc;
  newfunc constructor;          // null: calling the class raises TypeError
  PyMethodDef* methods = nullptr;
  PyGetSetDef* getset = nullptr;
  std::vector<PyType_Slot> slots = {};
  // Members that a family of classes shares (expression_class_spec), added
  // to the class's own. A group of methods is added whole unless the class
  // defines a method of one of the group's names itself; a shared slot is
  // added unless the class sets that slot itself. Each group ends with a
  // null entry.
  std::vector<const PyMethodDef*> shared_method_groups = {};
  std::vector<PyType_Slot> shared_slots = {};
};

// Builds a class that cannot be subclassed and whose instances have no
// attribute dictionary and no weak references.
PyTypeObject* build_class(const ClassSpec& spec);

template <class T>
ClassSpec class_spec(const char* qualified_name, const char* doc, newfunc constructor) {
  return ClassSpec{qualified_name, doc, static_cast<int>(sizeof(Object<T>)), &dealloc_object<T>, constructor};
}

// The class object built by `Build`, made on first use and kept. A failed
// build is not remembered, so a later import tries again.
template <PyTypeObject* (*Build)()>
PyTypeObject* class_once() {
  static PyTypeObject* type = nullptr;
  if (type == nullptr) type = Build();
  return type;
}

// A new `str` for a UTF-8 text; None for an absent one.
inline PyObject* str_object(const std::string& text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}
inline PyObject* optional_str_object(const std::optional<std::string>& text) {
  return text ? str_object(*text) : Py_NewRef(Py_None);
}

// A new tuple of `size` unset items. Dimensionalities are unsigned 64-bit
// counts; one beyond what a tuple can hold is exhausted memory.
inline Result<Ref> new_tuple(std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
    PyErr_NoMemory();
    return fetch_error();
  }
  Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(size)));
  if (!tuple) return fetch_error();
  return tuple;
}

// Truth testing of model objects is refused: the answer would be a guess.
int refuse_truth(PyObject* self);

}  // namespace tw::py
