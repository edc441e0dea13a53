#include "binding/object.hpp"

#include <string>

namespace tw::py {

namespace {

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "No constructor defined for %s", type_name(type));
  return nullptr;
}

}  // namespace

PyTypeObject* build_class(const ClassSpec& spec) {
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)});
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.constructor ? spec.constructor : &no_constructor)});
  if (spec.methods != nullptr) slots.push_back({Py_tp_methods, spec.methods});
  if (spec.getset != nullptr) slots.push_back({Py_tp_getset, spec.getset});
  for (const PyType_Slot& s : spec.slots) slots.push_back(s);
  slots.push_back({0, nullptr});
  PyType_Spec type_spec{spec.qualified_name, spec.basicsize, 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type_spec));
}

int refuse_truth(PyObject* self) {
  PyErr_Format(PyExc_TypeError,
               "Converting %s to boolean is unsupported to avoid ambiguity and unexpected behavior.",
               type_name(Py_TYPE(self)));
  return -1;
}

}  // namespace tw::py
