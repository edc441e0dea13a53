// Python classes EqualOp, NotEqualOp, LessThanOp, LessThanEqualOp,
// GreaterThanOp and GreaterThanEqualOp.
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"

namespace tw::py {

namespace {

// In ComparisonOpKind order.
const char* const kNames[] = {"tarnwick.EqualOp",       "tarnwick.NotEqualOp",    "tarnwick.LessThanOp",
                              "tarnwick.LessThanEqualOp", "tarnwick.GreaterThanOp", "tarnwick.GreaterThanEqualOp"};

PyGetSetDef getset[] = {
    {"left", child_getter<ComparisonOp, &ComparisonOp::left, ConditionalExpr>, nullptr, nullptr, nullptr},
    {"right", child_getter<ComparisonOp, &ComparisonOp::right, ConditionalExpr>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject* comparison_op_class(ComparisonOpKind kind) {
  static PyTypeObject* types[std::size(kNames)] = {};
  auto k = static_cast<std::size_t>(kind);
  return condition_class(types[k], kNames[k], getset);
}

}  // namespace tw::py
