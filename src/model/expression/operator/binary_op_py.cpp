// Python classes PowOp and ModOp.
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"

namespace tw::py {

namespace {

PyGetSetDef pow_getset[] = {
    {"base", child_getter<BinaryOp, &BinaryOp::left>, nullptr, nullptr, nullptr},
    {"exponent", child_getter<BinaryOp, &BinaryOp::right>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef mod_getset[] = {
    {"left", child_getter<BinaryOp, &BinaryOp::left>, nullptr, nullptr, nullptr},
    {"right", child_getter<BinaryOp, &BinaryOp::right>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject* binary_op_class(BinaryOpKind kind) {
  static PyTypeObject* types[2] = {};
  if (kind == BinaryOpKind::Pow) return operator_class(types[0], "tarnwick.PowOp", pow_getset);
  return operator_class(types[1], "tarnwick.ModOp", mod_getset);
}

}  // namespace tw::py
