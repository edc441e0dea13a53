// Python classes AndOp, OrOp and XorOp.
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"

namespace tw::py {

namespace {

// In LogicalOpKind order.
const char* const kNames[] = {"tarnwick.AndOp", "tarnwick.OrOp", "tarnwick.XorOp"};

// Returns the terms as a Python list. guarded is given nullptr as its failure value, which is
// CPython's error return for a getter.
PyObject* get_terms(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    return finish(to_python_sequence(SequenceType::List, value_of<ConditionalExpr>(self).as<LogicalOp>().terms()));
  });
}

PyGetSetDef getset[] = {
    {"terms", get_terms, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

template <LogicalOpKind Kind>
PyTypeObject* type() {
  return logical_op_class(Kind);
}

// The rows follow LogicalOpKind order, so kSlots[k] pairs with kNames[k].
constexpr LogicalRow kLogical[] = {{type<LogicalOpKind::And>}, {type<LogicalOpKind::Or>}, {type<LogicalOpKind::Xor>}};
constexpr AddSlots kSlots[] = {add_logical_slots<&kLogical[0]>, add_logical_slots<&kLogical[1]>, add_logical_slots<&kLogical[2]>};

}  // namespace

PyTypeObject* logical_op_class(LogicalOpKind kind) {
  // Classes are cached per kind and start null. For example, Xor (2) picks "tarnwick.XorOp" and
  // the third slot adder.
  static PyTypeObject* types[std::size(kNames)] = {};
  auto k = static_cast<std::size_t>(kind);
  return condition_class(types[k], kNames[k], getset, kSlots[k]);
}

}  // namespace tw::py
