// Python classes PowOp and ModOp.
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"

namespace tw::py {

namespace {

// The same two BinaryOp children get Python names by kind: base and exponent for a power, left and
// right for a modulo.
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

// Gives each arithmetic row a plain function that returns its kind's class.
template <BinaryOpKind Kind>
PyTypeObject* type() {
  return binary_op_class(Kind);
}

constexpr ArithmeticRow kPow{type<BinaryOpKind::Pow>};
constexpr ArithmeticRow kMod{type<BinaryOpKind::Mod>};

}  // namespace

PyTypeObject* binary_op_class(BinaryOpKind kind) {
  // There is one cached type slot per kind, indexed by the enum value and handed to operator_class
  // together with that kind's name, getters and slots.
  static PyTypeObject* types[2] = {};
  if (kind == BinaryOpKind::Pow)
    return operator_class(types[0], "tarnwick.PowOp", pow_getset, add_arithmetic_slots<&kPow>);
  return operator_class(types[1], "tarnwick.ModOp", mod_getset, add_arithmetic_slots<&kMod>);
}

}  // namespace tw::py
