// Python class Subscript. No constructor: subscripts come from index
// operators.
#include <span>

#include "binding/args.hpp"
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/operand_py.hpp"
#include "model/expression/operand/subscript.hpp"

namespace tw::py {

namespace {

// Every getter reaches the node through the wrapped Expression, which must hold a Subscript.
const Subscript& subscript(PyObject* self) { return value_of<Expression>(self).as<Subscript>(); }

PyObject* get_variable(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python(subscript(self).variable())); });
}

PyObject* get_subscripts(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python_sequence(SequenceType::List, subscript(self).subscripts())); });
}

// ndim is noexcept, and a failed PyLong_FromUnsignedLongLong already returns null with the Python
// error set.
PyObject* get_ndim(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(subscript(self).ndim()); }

// A subscript of a placeholder or element measures its remaining axes; one
// of a decision variable has the variable's remaining shape entries.
PyObject* get_shape(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    const Subscript& s = subscript(self);
    if (s.variable().code() != NodeCode::DecisionVar)
      return finish(array_length_tuple(value_of<Expression>(self), s.ndim()));
    // The shape has one entry per dimension, and dropping one entry per subscript leaves the
    // unindexed axes. For example, shape (N, M, K) indexed by two subscripts gives (K).
    std::span<const Expression> rest(s.variable().as<DecisionVar>().shape());
    return finish(to_python_sequence(SequenceType::Tuple, rest.subspan(s.subscripts().size())));
  });
}

PyGetSetDef getset[] = {
    {"variable", get_variable, nullptr, nullptr, nullptr},
    {"subscripts", get_subscripts, nullptr, nullptr, nullptr},
    {"ndim", get_ndim, nullptr, nullptr, nullptr},
    {"shape", get_shape, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr ArithmeticRow kArithmetic{subscript_class};

PyTypeObject* build() {
  // No constructor entries are given, so the class is built like the other operand classes, with
  // the arithmetic slots added.
  ClassSpec spec = operand_class_spec("tarnwick.Subscript", nullptr, nullptr, getset);
  add_arithmetic_slots<&kArithmetic>(spec.slots);
  return build_class(spec);
}

}  // namespace

PyTypeObject* subscript_class() { return class_once<build>(); }

}  // namespace tw::py
