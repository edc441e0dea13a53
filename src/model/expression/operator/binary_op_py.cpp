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
  bool is_pow = kind == BinaryOpKind::Pow;
  PyTypeObject*& type = types[is_pow ? 0 : 1];
  if (type == nullptr) {
    ClassSpec spec = expression_class_spec(is_pow ? "tarnwick.PowOp" : "tarnwick.ModOp");
    spec.getset = is_pow ? pow_getset : mod_getset;
    type = build_class(spec);
  }
  return type;
}

}  // namespace tw::py
