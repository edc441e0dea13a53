// Python classes EqualOp, NotEqualOp, LessThanOp, LessThanEqualOp,
// GreaterThanOp and GreaterThanEqualOp.
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"

namespace tw::py {

namespace {

// In ComparisonOpKind order.
const char* const kNames[] = {"tarnwick.EqualOp",       "tarnwick.NotEqualOp",    "tarnwick.LessThanOp",
                              "tarnwick.LessThanEqualOp", "tarnwick.GreaterThanOp", "tarnwick.GreaterThanEqualOp"};

// Both getters are read-only, and the all-null row ends the table as CPython requires.
PyGetSetDef getset[] = {
    {"left", child_getter<ComparisonOp, &ComparisonOp::left, ConditionalExpr>, nullptr, nullptr, nullptr},
    {"right", child_getter<ComparisonOp, &ComparisonOp::right, ConditionalExpr>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Gives each kind a plain function that fits in a constexpr row and looks up the class only when
// it is called.
template <ComparisonOpKind Kind>
PyTypeObject* type() {
  return comparison_op_class(Kind);
}

// There is one row and one slot adder per kind, in ComparisonOpKind order, so kSlots[k] belongs to
// the class named kNames[k].
constexpr LogicalRow kLogical[] = {{type<ComparisonOpKind::Equal>}, {type<ComparisonOpKind::NotEqual>}, {type<ComparisonOpKind::LessThan>}, {type<ComparisonOpKind::LessThanEqual>}, {type<ComparisonOpKind::GreaterThan>}, {type<ComparisonOpKind::GreaterThanEqual>}};
constexpr AddSlots kSlots[] = {add_logical_slots<&kLogical[0]>, add_logical_slots<&kLogical[1]>, add_logical_slots<&kLogical[2]>, add_logical_slots<&kLogical[3]>, add_logical_slots<&kLogical[4]>, add_logical_slots<&kLogical[5]>};

}  // namespace

PyTypeObject* comparison_op_class(ComparisonOpKind kind) {
  // One cached class per kind, null at first, handed to condition_class with the kind's name,
  // getters and slot adder.
  static PyTypeObject* types[std::size(kNames)] = {};
  // The enum value indexes both tables: GreaterThan (4) picks "tarnwick.GreaterThanOp" and the
  // fifth slot adder.
  auto k = static_cast<std::size_t>(kind);
  return condition_class(types[k], kNames[k], getset, kSlots[k]);
}

}  // namespace tw::py
