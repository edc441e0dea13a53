#pragma once
// What every expression class shares: objects that hold one Expression (or
// ConditionalExpr), refuse truth testing, are unhashable, and show
// themselves through the printer: __str__, __repr__, _repr_latex_ and
// set_latex. A class that sets its own str or repr slot, or defines its own
// _repr_latex_, keeps its own (the number literal: it has no set_latex).
#include "binding/convert.hpp"
#include "binding/object.hpp"

namespace tw::py {

ClassSpec expression_class_spec(const char* qualified_name, const char* doc = nullptr, newfunc constructor = nullptr);

// Adds a class's own number slots to its spec.
using AddSlots = void (*)(std::vector<PyType_Slot>& slots);

// The operator class kept in `slot`, built on first use with the getters of
// its family and its operator slots. A failed build leaves the slot empty,
// so a later use retries.
PyTypeObject* operator_class(PyTypeObject*& slot, const char* qualified_name, PyGetSetDef* getset,
                             AddSlots add_slots);

// Condition classes hold one ConditionalExpr, refuse truth testing, keep
// Python's identity comparison and hash, and show themselves like
// expression classes. `add_slots` may be null.
ClassSpec condition_class_spec(const char* qualified_name);
PyTypeObject* condition_class(PyTypeObject*& slot, const char* qualified_name, PyGetSetDef* getset,
                              AddSlots add_slots = nullptr);

// A getter result: a new Python object for a copy of a child expression.
// `Holder` is what the object holds: Expression, or ConditionalExpr.
template <class Node, auto Child, class Holder = Expression>
PyObject* child_getter(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python((value_of<Holder>(self).template as<Node>().*Child)())); });
}

// Converts every positional argument into an expression, for functions of
// any number of operands; keywords are refused.
Result<std::vector<Expression>> extract_operands(const char* function, const char* parameter, PyObject* args,
                                                 PyObject* kwargs);

}  // namespace tw::py
