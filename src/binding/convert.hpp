#pragma once
// Conversions between Python objects and expression or condition values.
#include <optional>
#include <vector>

#include "binding/errors.hpp"
#include "model/expression/conditional_expr.hpp"

namespace tw::py {

// Reads a Python number as a 64-bit integer first (int within range, bool,
// __index__), then as a double (float and subclasses, __float__, integers a
// double holds). Empty when the object is neither; an error only when the
// attempt raised something that must not be discarded.
Result<std::optional<NumericValue>> read_number(PyObject* object);

// Tries the candidate types in their fixed order (integer, float, then the
// expression classes) and takes the first that succeeds; the failures of the
// earlier candidates are discarded. None succeeding gives a TypeError.
Result<Expression> extract_expression(PyObject* object);
Result<ConditionalExpr> extract_condition(PyObject* object);

// The class of the objects that show a node of this code and kind (0 for
// codes without kinds); the class of a node's top node. Null when building
// the class failed, with the Python error pending.
PyTypeObject* node_class(NodeCode code, std::uint8_t kind);
PyTypeObject* node_class(const TreeRef& node);

// A new object of the class of the value's top node, holding the value.
Result<Ref> to_python(Expression value);
Result<Ref> to_python(ConditionalExpr value);
// The same for a node met in a walk: a handle inside a tree, which is an
// Expression or a ConditionalExpr by its code.
Result<Ref> node_to_python(const TreeRef& node);


enum class SequenceType { List, Tuple };

// A new list or tuple of the objects `convert` makes of `values`, in order.
// Every object is made before the list or tuple: allocating that may run a
// collection, whose finalizers are Python code that can change or drop the
// tree `values` lies in, while making the module's objects runs none.
template <class Values, class Convert>
Result<Ref> to_python_sequence(SequenceType type, const Values& values, Convert convert) {
  std::vector<Ref> items;
  items.reserve(std::size(values));
  for (const auto& value : values) {
    Result<Ref> item = convert(value);
    if (!item.ok()) return std::move(item).error();
    items.push_back(std::move(item).value());
  }
  auto n = static_cast<Py_ssize_t>(items.size());
  Ref out = Ref::steal(type == SequenceType::List ? PyList_New(n) : PyTuple_New(n));
  if (!out) return fetch_error();
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = items[static_cast<std::size_t>(i)].release();
    if (type == SequenceType::List) {
      PyList_SET_ITEM(out.get(), i, item);
    } else {
      PyTuple_SET_ITEM(out.get(), i, item);
    }
  }
  return out;
}

// The same with the objects to_python makes.
template <class Values>
Result<Ref> to_python_sequence(SequenceType type, const Values& values) {
  return to_python_sequence(type, values, [](const auto& value) { return to_python(value); });
}

}  // namespace tw::py
