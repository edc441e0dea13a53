/*
 * Assembles heap types from a ClassSpec. method_table merges the class's own methods with the
 * shared groups it does not override, build_class turns the spec and its shared slots into a
 * PyType_Spec, and PyType_FromSpec makes the class.
 */
#include "binding/object.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace tw::py {

namespace {

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "No constructor defined for %s", type_name(type));
  return nullptr;
}

bool defines_method(const PyMethodDef* table, const char* name) {
  // A null table counts as defining nothing.
  for (; table != nullptr && table->ml_name != nullptr; ++table)
    if (std::strcmp(table->ml_name, name) == 0) return true;
  return false;
}

bool defines_any(const PyMethodDef* table, const PyMethodDef* group) {
  for (; group->ml_name != nullptr; ++group)
    if (defines_method(table, group->ml_name)) return true;
  return false;
}

void append_methods(std::vector<PyMethodDef>& out, const PyMethodDef* table) {
  for (; table != nullptr && table->ml_name != nullptr; ++table) out.push_back(*table);
}

// The class's own methods followed by the shared groups it takes; null when
// there are none. The type keeps pointing at the table, so it lives as long
// as the class does: for the rest of the process.
PyMethodDef* method_table(const ClassSpec& spec) {
  std::vector<PyMethodDef> methods;
  append_methods(methods, spec.methods);
  for (const PyMethodDef* group : spec.shared_method_groups)
    if (!defines_any(spec.methods, group)) append_methods(methods, group);
  if (methods.empty()) return nullptr;
  // With no shared groups, the merged list equals the class's own table, which is returned as is;
  // only a merged table is allocated here.
  if (spec.shared_method_groups.empty()) return spec.methods;
  auto* table = new PyMethodDef[methods.size() + 1];
  std::copy(methods.begin(), methods.end(), table);
  table[methods.size()] = PyMethodDef{nullptr, nullptr, 0, nullptr};
  return table;
}

}  // namespace

PyTypeObject* build_class(const ClassSpec& spec) {
  PyMethodDef* methods = method_table(spec);
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)});
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.constructor ? spec.constructor : &no_constructor)});
  if (methods != nullptr) slots.push_back({Py_tp_methods, methods});
  if (spec.getset != nullptr) slots.push_back({Py_tp_getset, spec.getset});
  for (const PyType_Slot& s : spec.slots) slots.push_back(s);
  for (const PyType_Slot& shared : spec.shared_slots) {
    auto same = [&](const PyType_Slot& own) { return own.slot == shared.slot; };
    // A class's own slot wins: e.g. an own Py_tp_repr causes the shared repr to be skipped, while
    // the shared Py_tp_str and Py_tp_alloc are still added.
    if (std::none_of(spec.slots.begin(), spec.slots.end(), same)) slots.push_back(shared);
  }
  // PyType_FromSpec reads slots up to this zero entry.
  slots.push_back({0, nullptr});
  PyType_Spec type_spec{spec.qualified_name, spec.basicsize, 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type_spec));
  // On failure the table allocated by method_table has no owner and is freed; the class's own
  // table is never freed here. On success the type keeps pointing at it.
  if (type == nullptr && methods != spec.methods) delete[] methods;
  return type;
}

int refuse_truth(PyObject* self) {
  // Returning -1 with a TypeError set makes bool(x), and any if or while on x, raise.
  PyErr_Format(PyExc_TypeError,
               "Converting %s to boolean is unsupported to avoid ambiguity and unexpected behavior.",
               type_name(Py_TYPE(self)));
  return -1;
}

}  // namespace tw::py
