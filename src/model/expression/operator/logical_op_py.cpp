// Python classes AndOp, OrOp and XorOp.
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"

namespace tw::py {

namespace {

// In LogicalOpKind order.
const char* const kNames[] = {"tarnwick.AndOp", "tarnwick.OrOp", "tarnwick.XorOp"};

PyObject* get_terms(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    return finish(to_python_sequence(SequenceType::List, value_of<ConditionalExpr>(self).as<LogicalOp>().terms()));
  });
}

PyGetSetDef getset[] = {
    {"terms", get_terms, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject* logical_op_class(LogicalOpKind kind) {
  static PyTypeObject* types[std::size(kNames)] = {};
  auto k = static_cast<std::size_t>(kind);
  return condition_class(types[k], kNames[k], getset);
}

}  // namespace tw::py
