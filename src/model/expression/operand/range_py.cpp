// Python class Range: how the range of an element is shown to Python. It
// has no constructor; its objects come from `Element.belong_to`.
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "binding/object.hpp"
#include "model/expression/operand/set.hpp"

namespace tw::py {

namespace {

// Reads the bound out of the wrapped Range and converts it to a Python object. guarded is given
// nullptr as its fallback, which is the CPython return that signals an error.
PyObject* get_start(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python(value_of<Range>(self).start)); });
}

PyObject* get_end(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python(value_of<Range>(self).end)); });
}

// Shared by str and repr, which differ only in the PrintMode handed to range_text.
PyObject* text(PyObject* self, PrintMode mode) {
  return guarded<PyObject*>(nullptr, [&] {
    const Range& r = value_of<Range>(self);
    return str_object(range_text(r.start, r.end, mode));
  });
}

PyObject* str(PyObject* self) { return text(self, PrintMode::Str); }
PyObject* repr(PyObject* self) { return text(self, PrintMode::Repr); }

PyGetSetDef getset[] = {
    {"start", get_start, nullptr, nullptr, nullptr},
    {"end", get_end, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Both constructor entries are nullptr, so Python code cannot create a Range directly. The class
// gets only the two read-only getters (their setters are null) and the str and repr slots.
PyTypeObject* build() {
  ClassSpec spec = class_spec<Range>("tarnwick.Range", nullptr, nullptr);
  spec.getset = getset;
  spec.slots.push_back({Py_tp_str, reinterpret_cast<void*>(str)});
  spec.slots.push_back({Py_tp_repr, reinterpret_cast<void*>(repr)});
  return build_class(spec);
}

}  // namespace

PyTypeObject* range_class() { return class_once<build>(); }

}  // namespace tw::py
