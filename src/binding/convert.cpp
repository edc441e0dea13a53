#include "binding/convert.hpp"

#include "binding/classes.hpp"
#include "binding/object.hpp"
#include "model/expression/operand/dummy_indexed_var/dummy_indexed_var.hpp"
#include "model/expression/operand/operand.hpp"

namespace tw::py {

namespace {

// One candidate class of the conversion into an expression. `take` copies the
// object's value, or fails where the class admits only scalars.
struct ExpressionCandidate {
  PyTypeObject* (*type)();
  Result<Expression> (*take)(PyObject* object);
};

Result<Expression> take_expression(PyObject* object) { return value_of<Expression>(object); }
// Operands that may have dimensions are taken only when they are scalars.
Result<Expression> take_scalar(PyObject* object) { return scalar_expression(value_of<Expression>(object)); }

// In candidate order; classes join as they are built.
const ExpressionCandidate kExpressionCandidates[] = {
    {number_lit_class, take_expression},
    {placeholder_class, take_scalar},
    {element_class, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::Binary); }, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::Integer); }, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::Continuous); }, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::SemiInteger); }, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::SemiContinuous); }, take_scalar},
    {subscript_class, take_scalar},
    {array_length_class, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Abs); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Ceil); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Floor); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Log2); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Log10); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Ln); }, take_expression},
    {[] { return commutative_op_class(CommutativeOpKind::Add); }, take_expression},
    {[] { return commutative_op_class(CommutativeOpKind::Mul); }, take_expression},
    {[] { return binary_op_class(BinaryOpKind::Pow); }, take_expression},
    {[] { return binary_op_class(BinaryOpKind::Mod); }, take_expression},
    {[] { return commutative_op_class(CommutativeOpKind::Min); }, take_expression},
    {[] { return commutative_op_class(CommutativeOpKind::Max); }, take_expression},
    {[] { return reduction_op_class(ReductionOpKind::Sum); }, take_expression},
    {[] { return reduction_op_class(ReductionOpKind::Prod); }, take_expression},
};

// The condition classes in candidate order: logical before comparison.
PyTypeObject* (*const kConditionCandidates[])() = {
    [] { return logical_op_class(LogicalOpKind::And); },
    [] { return logical_op_class(LogicalOpKind::Or); },
    [] { return logical_op_class(LogicalOpKind::Xor); },
    [] { return comparison_op_class(ComparisonOpKind::Equal); },
    [] { return comparison_op_class(ComparisonOpKind::NotEqual); },
    [] { return comparison_op_class(ComparisonOpKind::LessThan); },
    [] { return comparison_op_class(ComparisonOpKind::LessThanEqual); },
    [] { return comparison_op_class(ComparisonOpKind::GreaterThan); },
    [] { return comparison_op_class(ComparisonOpKind::GreaterThanEqual); },
};

}  // namespace

Result<std::optional<NumericValue>> read_number(PyObject* object) {
  long long i = PyLong_AsLongLong(object);
  if (i != -1 || !PyErr_Occurred()) return std::optional{NumericValue::integer(i)};
  if (auto fatal = discard_attempt_error()) return std::move(*fatal);
  double f = PyFloat_CheckExact(object) ? PyFloat_AS_DOUBLE(object) : PyFloat_AsDouble(object);
  if (f != -1.0 || !PyErr_Occurred()) return std::optional{NumericValue::floating(f)};
  if (auto fatal = discard_attempt_error()) return std::move(*fatal);
  return std::optional<NumericValue>{};
}

Result<Expression> extract_expression(PyObject* object) {
  Result<std::optional<NumericValue>> number = read_number(object);
  if (!number.ok()) return std::move(number).error();
  if (*number) return Expression(**number);

  for (const ExpressionCandidate& c : kExpressionCandidates) {
    PyTypeObject* type = c.type();
    if (type == nullptr) return fetch_error();
    if (!PyObject_TypeCheck(object, type)) continue;
    Result<Expression> r = c.take(object);
    if (r.ok()) return r;
  }
  // A slice-indexed variable is not an expression yet, but it is one
  // reduction away from one: say so.
  PyTypeObject* dummy = dummy_indexed_var_class();
  if (dummy == nullptr) return fetch_error();
  if (PyObject_TypeCheck(object, dummy)) {
    const auto& var = value_of<DummyIndexedVar>(object).variable().as<DecisionVar>();
    return Error::modeling(std::string("dummy indexed ") + kind_word(var.kind()) + "Var with name '" + var.name() +
                           "' must be called the `sum` or `prod` method to be converted into an expression.");
  }
  return Error::type("failed to convert into expression.");
}

Result<ConditionalExpr> extract_condition(PyObject* object) {
  for (PyTypeObject* (*candidate)() : kConditionCandidates) {
    PyTypeObject* type = candidate();
    if (type == nullptr) return fetch_error();
    if (PyObject_TypeCheck(object, type)) return value_of<ConditionalExpr>(object);
  }
  return Error::type("failed to convert into a conditional expression.");
}

Result<Ref> to_python(Expression value) {
  switch (value.code()) {
    case NodeCode::NumberLit: return wrap(number_lit_class(), std::move(value));
    case NodeCode::Placeholder: return wrap(placeholder_class(), std::move(value));
    case NodeCode::Element: return wrap(element_class(), std::move(value));
    case NodeCode::DecisionVar: {
      PyTypeObject* type = decision_var_class(value.as<DecisionVar>().kind());
      return wrap(type, std::move(value));
    }
    case NodeCode::Subscript: return wrap(subscript_class(), std::move(value));
    case NodeCode::ArrayLength: return wrap(array_length_class(), std::move(value));
    case NodeCode::UnaryOp: {
      PyTypeObject* type = unary_op_class(value.as<UnaryOp>().kind());
      return wrap(type, std::move(value));
    }
    case NodeCode::BinaryOp: {
      PyTypeObject* type = binary_op_class(value.as<BinaryOp>().kind());
      return wrap(type, std::move(value));
    }
    case NodeCode::CommutativeOp: {
      PyTypeObject* type = commutative_op_class(value.as<CommutativeOp>().kind());
      return wrap(type, std::move(value));
    }
    case NodeCode::ReductionOp: {
      PyTypeObject* type = reduction_op_class(value.as<ReductionOp>().kind());
      return wrap(type, std::move(value));
    }
    default: break;
  }
  return Error::of(ErrorClass::RuntimeError, "no Python class for this expression");
}

Result<Ref> to_python(ConditionalExpr value) {
  PyTypeObject* type = value.is_comparison() ? comparison_op_class(value.as<ComparisonOp>().kind())
                                             : logical_op_class(value.as<LogicalOp>().kind());
  return wrap(type, std::move(value));
}

}  // namespace tw::py
