#pragma once
// The arithmetic operators of every expression class: one protocol, one
// body per operator, instantiated per class as raw number slots (so that
// CPython builds __add__/__radd__ and kin from them, and three-argument
// pow reaches the reflected power).
//
// A two-operand slot serves both halves: the forward half when the left
// operand is of the class (receiver first, then the other operand), else the
// reflected half when the right operand is (the other operand first). Any
// failure of a half is the slot's outcome: the other operand's own methods
// are never consulted, so `p + obj` never falls back to `obj.__radd__`.
#include <vector>

#include "binding/convert.hpp"
#include "binding/object.hpp"
#include "model/expression/arithmetic.hpp"
#include "model/expression/operand/operand.hpp"

namespace tw::py {

struct ArithmeticRow {
  PyTypeObject* (*type)();
  // Decision variables have no `%`.
  bool remainder = true;
  // Where division departs from the protocol (decision variables): the
  // forward half `receiver / other` and the reflected half `other / receiver`,
  // each doing its own conversions.
  Result<Expression> (*divide)(PyObject* receiver, PyObject* other) = nullptr;
  Result<Expression> (*divided)(PyObject* other, PyObject* receiver) = nullptr;
};

namespace arithmetic {

using Op = Result<Expression> (*)(Expression, Expression);

// The receiver as an expression: a copy, refused when it has dimensions.
inline Result<Expression> receiver(PyObject* self) { return scalar_expression(value_of<Expression>(self)); }

// An optional modulo: None means none.
Result<std::optional<Expression>> modulo(PyObject* object);

PyObject* finish_expression(Result<Expression> result);
PyObject* binary(PyTypeObject* type, Op op, PyObject* left, PyObject* right);
PyObject* power(PyTypeObject* type, PyObject* left, PyObject* right, PyObject* mod);
PyObject* negative(PyTypeObject* type, PyObject* operand);

Result<Expression> add(Expression a, Expression b);
Result<Expression> sub(Expression a, Expression b);
Result<Expression> mul(Expression a, Expression b);

template <const ArithmeticRow* Row, Op F>
PyObject* binary_slot(PyObject* left, PyObject* right) {
  return guarded<PyObject*>(nullptr, [&] { return binary(Row->type(), F, left, right); });
}

template <const ArithmeticRow* Row>
PyObject* divide_slot(PyObject* left, PyObject* right) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    PyTypeObject* type = Row->type();
    if (type == nullptr) return nullptr;
    if (PyObject_TypeCheck(left, type)) return finish_expression(Row->divide(left, right));
    if (PyObject_TypeCheck(right, type)) return finish_expression(Row->divided(left, right));
    return Py_NewRef(Py_NotImplemented);
  });
}

template <const ArithmeticRow* Row>
PyObject* power_slot(PyObject* left, PyObject* right, PyObject* mod) {
  return guarded<PyObject*>(nullptr, [&] { return power(Row->type(), left, right, mod); });
}

PyObject* compare(PyTypeObject* type, PyObject* receiver, PyObject* other, int op);

template <const ArithmeticRow* Row>
PyObject* compare_slot(PyObject* self, PyObject* other, int op) {
  return guarded<PyObject*>(nullptr, [&] { return compare(Row->type(), self, other, op); });
}

template <const ArithmeticRow* Row>
PyObject* negative_slot(PyObject* operand) {
  return guarded<PyObject*>(nullptr, [&] { return negative(Row->type(), operand); });
}

}  // namespace arithmetic

// Appends the class's arithmetic number slots and its comparison slot, which
// builds comparison nodes (never truth values); with it and no hash slot the
// class's objects are unhashable.
template <const ArithmeticRow* Row>
void add_arithmetic_slots(std::vector<PyType_Slot>& slots) {
  using namespace arithmetic;
  auto slot = [&](int id, auto* f) { slots.push_back({id, reinterpret_cast<void*>(f)}); };
  slot(Py_nb_add, &binary_slot<Row, arithmetic::add>);
  slot(Py_nb_subtract, &binary_slot<Row, arithmetic::sub>);
  slot(Py_nb_multiply, &binary_slot<Row, arithmetic::mul>);
  if constexpr (Row->divide != nullptr) {
    slot(Py_nb_true_divide, &divide_slot<Row>);
  } else {
    slot(Py_nb_true_divide, &binary_slot<Row, tw::try_div>);
  }
  if constexpr (Row->remainder) slot(Py_nb_remainder, &binary_slot<Row, tw::try_mod>);
  slot(Py_nb_power, &power_slot<Row>);
  slot(Py_nb_negative, &negative_slot<Row>);
  slot(Py_tp_richcompare, &compare_slot<Row>);
}

// The logical operators `&`, `|`, `^` of a condition class: two-term nodes
// whose first term is the left operand and second the right, each kept
// whole, so chains nest rather than flatten.
struct LogicalRow {
  PyTypeObject* (*type)();
};

namespace logical {
PyObject* combine(PyTypeObject* type, int kind, PyObject* left, PyObject* right);

template <const LogicalRow* Row, int Kind>
PyObject* slot(PyObject* left, PyObject* right) {
  return guarded<PyObject*>(nullptr, [&] { return combine(Row->type(), Kind, left, right); });
}
}  // namespace logical

template <const LogicalRow* Row>
void add_logical_slots(std::vector<PyType_Slot>& slots) {
  slots.push_back({Py_nb_and, reinterpret_cast<void*>(&logical::slot<Row, 0>)});
  slots.push_back({Py_nb_or, reinterpret_cast<void*>(&logical::slot<Row, 1>)});
  slots.push_back({Py_nb_xor, reinterpret_cast<void*>(&logical::slot<Row, 2>)});
}

}  // namespace tw::py
