/*
 * Implements the number and comparison slots of the Python expression class. Each slot checks
 * which operand is an instance of the given type, converts the receiver and the other operand into
 * model values, builds the result with the model's operators, and returns it as a Python object or
 * a raised error through finish. A null type makes a slot return null before anything is
 * converted. When no operand is of the type, binary, power and combine return NotImplemented, so
 * Python can try the other operand.
 */
#include "binding/arithmetic_slots.hpp"

#include "model/expression/operator/comparison_op.hpp"
#include "model/expression/operator/logical_op.hpp"

namespace tw::py::arithmetic {

// These wrappers give the model's operators the form that binary takes as an Op.
Result<Expression> add(Expression a, Expression b) { return tw::add(std::move(a), std::move(b)); }
Result<Expression> sub(Expression a, Expression b) { return tw::sub(std::move(a), std::move(b)); }
Result<Expression> mul(Expression a, Expression b) { return tw::mul(std::move(a), std::move(b)); }

// None, which Python passes when pow is called with two arguments, means no modulo; anything else
// must convert to an expression.
Result<std::optional<Expression>> modulo(PyObject* object) {
  if (object == Py_None) return std::optional<Expression>{};
  Expression m = TW_TRY(extract_expression(object));
  return std::optional<Expression>(std::move(m));
}

PyObject* finish_expression(Result<Expression> result) {
  if (!result.ok()) return finish(std::move(result).error());
  return finish(to_python(std::move(result).value()));
}

namespace {

// The receiver is converted before the other operand, so if both fail, its error is the one
// reported.
Result<Expression> forward(Op op, PyObject* left, PyObject* right) {
  Expression r = TW_TRY(receiver(left));
  Expression o = TW_TRY(extract_expression(right));
  return op(std::move(r), std::move(o));
}

// Here the receiver is on the right, but the operands keep their source order, so 2 - p builds
// op(2, p).
Result<Expression> reflected(Op op, PyObject* left, PyObject* right) {
  Expression o = TW_TRY(extract_expression(left));
  Expression r = TW_TRY(receiver(right));
  return op(std::move(o), std::move(r));
}

// Every conversion, the modulo's included, comes before any arithmetic.
Result<Expression> raise_power(Expression base, Expression exponent, std::optional<Expression> mod) {
  // The power is built first and then reduced by the modulo, so pow(p, 2, 3) builds
  // try_mod(try_pow(p, 2), 3).
  Expression p = TW_TRY(try_pow(std::move(base), std::move(exponent)));
  if (!mod) return p;
  return try_mod(std::move(p), std::move(*mod));
}

}  // namespace

PyObject* binary(PyTypeObject* type, Op op, PyObject* left, PyObject* right) {
  if (type == nullptr) return nullptr;
  // Left is checked first, so when both operands are of the type, the forward path is taken.
  if (PyObject_TypeCheck(left, type)) return finish_expression(forward(op, left, right));
  if (PyObject_TypeCheck(right, type)) return finish_expression(reflected(op, left, right));
  return Py_NewRef(Py_NotImplemented);
}

PyObject* power(PyTypeObject* type, PyObject* left, PyObject* right, PyObject* mod) {
  if (type == nullptr) return nullptr;
  if (PyObject_TypeCheck(left, type)) {
    return finish_expression([&]() -> Result<Expression> {
      Expression r = TW_TRY(receiver(left));
      Expression e = TW_TRY(extract_expression(right));
      std::optional<Expression> m = TW_TRY(modulo(mod));
      return raise_power(std::move(r), std::move(e), std::move(m));
    }());
  }
  // In the reflected case, the base is the foreign left operand and the receiver is the exponent;
  // the modulo is still converted last.
  if (PyObject_TypeCheck(right, type)) {
    return finish_expression([&]() -> Result<Expression> {
      Expression b = TW_TRY(extract_expression(left));
      Expression r = TW_TRY(receiver(right));
      std::optional<Expression> m = TW_TRY(modulo(mod));
      return raise_power(std::move(b), std::move(r), std::move(m));
    }());
  }
  return Py_NewRef(Py_NotImplemented);
}

// The receiver is always the left side, whichever operand it was in the
// source: `2 < p` arrives here as `p > 2`.
PyObject* compare(PyTypeObject* type, PyObject* receiver_object, PyObject* other, int op) {
  // The table is indexed by Python's rich comparison codes, from Py_LT (0) to Py_GE (5), in that
  // order.
  static constexpr ComparisonOpKind kKinds[] = {
      ComparisonOpKind::LessThan, ComparisonOpKind::LessThanEqual, ComparisonOpKind::Equal,
      ComparisonOpKind::NotEqual, ComparisonOpKind::GreaterThan,   ComparisonOpKind::GreaterThanEqual,
  };
  // A code outside 0 to 5 is refused before the type is even looked at.
  if (op < 0 || op > 5) return finish(Error::of(ErrorClass::RuntimeError, "invalid compareop"));
  if (type == nullptr) return nullptr;
  // Declining lets Python try the reflected comparison on the other operand.
  if (!PyObject_TypeCheck(receiver_object, type)) return Py_NewRef(Py_NotImplemented);
  Result<ConditionalExpr> node = [&]() -> Result<ConditionalExpr> {
    Expression left = TW_TRY(receiver(receiver_object));
    Expression right = TW_TRY(extract_expression(other));
    return ComparisonOp::make(kKinds[op], std::move(left), std::move(right));
  }();
  if (!node.ok()) return finish(std::move(node).error());
  return finish(to_python(std::move(node).value()));
}

// A literal negates its value (the kind kept); anything else becomes the
// product of -1 and the receiver, the literal first. The slot is reachable
// with any object through the C API, and reading a model value out of an
// object of another class would read foreign memory.
PyObject* negative(PyTypeObject* type, PyObject* operand) {
  if (type == nullptr) return nullptr;
  if (!PyObject_TypeCheck(operand, type)) {
    PyErr_Format(PyExc_TypeError, "bad operand type for unary -: '%s'", Py_TYPE(operand)->tp_name);
    return nullptr;
  }
  return finish_expression([&]() -> Result<Expression> {
    Expression r = TW_TRY(receiver(operand));
    // For example, -3 gives the literal -3 with its kind unchanged, while -p gives mul(-1, p).
    if (r.is_number()) return Expression(literal_negation(r.number()));
    return tw::mul(Expression::integer(-1), std::move(r));
  }());
}

}  // namespace tw::py::arithmetic

namespace tw::py::logical {

PyObject* combine(PyTypeObject* type, int kind, PyObject* left, PyObject* right) {
  if (type == nullptr) return nullptr;
  // forward means the left operand is the receiver; a receiver on the right goes second in the
  // terms, keeping the source order.
  bool forward = PyObject_TypeCheck(left, type);
  if (!forward && !PyObject_TypeCheck(right, type)) return Py_NewRef(Py_NotImplemented);
  // The receiver's copy never fails; the other operand is converted inside
  // the half, so its failure is raised rather than declined.
  Result<ConditionalExpr> other = extract_condition(forward ? right : left);
  if (!other.ok()) return finish(std::move(other).error());
  ConditionalExpr receiver = value_of<ConditionalExpr>(forward ? left : right);
  std::vector<ConditionalExpr> terms;
  terms.reserve(2);
  if (forward) {
    terms.push_back(std::move(receiver));
    terms.push_back(std::move(other).value());
  } else {
    terms.push_back(std::move(other).value());
    terms.push_back(std::move(receiver));
  }
  // kind is cast straight to LogicalOpKind, and the two terms are passed in source order.
  return finish(to_python(LogicalOp::make(static_cast<LogicalOpKind>(kind), std::move(terms))));
}

}  // namespace tw::py::logical
