#include "binding/convert.hpp"

#include "binding/classes.hpp"
#include "binding/object.hpp"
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
};

struct ConditionCandidate {
  PyTypeObject* (*type)();
};

const ConditionCandidate* const kConditionCandidates = nullptr;
constexpr std::size_t kConditionCandidateCount = 0;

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
  return Error::type("failed to convert into expression.");
}

Result<ConditionalExpr> extract_condition(PyObject* object) {
  for (std::size_t k = 0; k < kConditionCandidateCount; ++k) {
    PyTypeObject* type = kConditionCandidates[k].type();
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
    default: break;
  }
  return Error::of(ErrorClass::RuntimeError, "no Python class for this expression");
}

Result<Ref> to_python(ConditionalExpr) {
  return Error::of(ErrorClass::RuntimeError, "no Python class for this condition");
}

}  // namespace tw::py
