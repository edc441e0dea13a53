// Python class DataType: FLOAT and INTEGER, compared only with each other.
#include "binding/classes.hpp"
#include "binding/object.hpp"
#include "model/expression/operand/data_type.hpp"

namespace tw::py {

namespace {

PyObject* repr(PyObject* self) {
  return PyUnicode_FromString(value_of<PyDataType>(self) == PyDataType::Float ? "DataType.FLOAT"
                                                                             : "DataType.INTEGER");
}

PyObject* to_int(PyObject* self) { return PyLong_FromLong(static_cast<long>(value_of<PyDataType>(self))); }

// Equality within the class only; no ordering and no comparison with ints,
// so DataType.FLOAT == 0 falls back to identity and is False.
PyObject* compare(PyObject* self, PyObject* other, int op) {
  PyTypeObject* type = data_type_class();
  if (!PyObject_TypeCheck(self, type) || !PyObject_TypeCheck(other, type) || (op != Py_EQ && op != Py_NE)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  bool equal = value_of<PyDataType>(self) == value_of<PyDataType>(other);
  return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

PyTypeObject* build() {
  ClassSpec spec = class_spec<PyDataType>("tarnwick.DataType", nullptr, nullptr);
  spec.slots = {
      {Py_tp_repr, reinterpret_cast<void*>(repr)},
      {Py_nb_int, reinterpret_cast<void*>(to_int)},
      {Py_tp_richcompare, reinterpret_cast<void*>(compare)},
      {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
  };
  PyTypeObject* type = build_class(spec);
  if (type == nullptr) return nullptr;
  for (auto [name, value] : {std::pair{"FLOAT", PyDataType::Float}, std::pair{"INTEGER", PyDataType::Integer}}) {
    Result<Ref> member = wrap(type, value);
    if (!member.ok() || PyDict_SetItemString(type->tp_dict, name, member->get()) < 0) {
      if (!member.ok()) raise(member.error());
      Py_DECREF(type);
      return nullptr;
    }
  }
  PyType_Modified(type);
  return type;
}

}  // namespace

PyTypeObject* data_type_class() { return class_once<build>(); }

}  // namespace tw::py
