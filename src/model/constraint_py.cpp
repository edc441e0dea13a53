// Python class Constraint.
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "model/constraint.hpp"
#include "model/forall_py.hpp"
#include "model/sense_py.hpp"

namespace tw::py {

namespace {

using Members = HolderMembers<PyConstraint>;

// Every getter below reads the C++ constraint held by the Python object through this helper.
const PyConstraint& constraint(PyObject* self) { return value_of<PyConstraint>(self); }

PyObject* get_sense(PyObject* self, void*) {
  // nullptr is the value handed back when the body fails, which Python reads as a raised error.
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python(constraint(self).sense())); });
}
PyObject* get_left(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python(constraint(self).left())); });
}
PyObject* get_right(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python(constraint(self).right())); });
}
PyObject* get_expression(PyObject* self, void*) {
  // The comparison is rebuilt from sense and sides on each access, so it never carries the LaTeX
  // of the condition the constraint was made from.
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python(constraint(self).into_conditional_expr())); });
}

PyObject* is_equality(PyObject* self, PyObject*) {
  // PyBool_FromLong returns a new reference to True or False and cannot fail here, so no guarded
  // wrapper is used.
  return PyBool_FromLong(constraint(self).sense() == ConstraintSense::Equal);
}
PyObject* is_inequality(PyObject* self, PyObject*) {
  // Any sense other than Equal counts, that is both LessThanEq and GreaterThanEq.
  return PyBool_FromLong(constraint(self).sense() != ConstraintSense::Equal);
}

// No entry has a setter, so assigning to any of these attributes raises AttributeError; the
// all-null entry ends the table, as CPython requires.
PyGetSetDef getset[] = {
    {"name", Members::get_name, nullptr, nullptr, nullptr},
    {"sense", get_sense, nullptr, nullptr, nullptr},
    {"left", get_left, nullptr, nullptr, nullptr},
    {"right", get_right, nullptr, nullptr, nullptr},
    {"forall", Members::get_forall, nullptr, nullptr, nullptr},
    {"expression", get_expression, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each docstring starts with the "name($self)\n--\n\n" form, which CPython turns into the method's
// text signature; _repr_latex_ is the hook Jupyter calls for LaTeX display.
PyMethodDef methods[] = {
    {"is_equality", is_equality, METH_NOARGS,
     "is_equality($self)\n--\n\n"
     "Returns true if the constraint is an equality constraint.\n\n"
     "Returns:\n    bool: True for `==`, False for `<=` and `>=`.\n\n"
     "Examples:\n    >>> x = tw.BinaryVar(\"x\")\n    >>> tw.Constraint(\"c\", x == 1).is_equality()\n    True\n"},
    {"is_inequality", is_inequality, METH_NOARGS,
     "is_inequality($self)\n--\n\n"
     "Returns true if the constraint is an inequality constraint.\n\n"
     "Returns:\n    bool: True for `<=` and `>=`, False for `==`.\n\n"
     "Examples:\n    >>> x = tw.BinaryVar(\"x\")\n    >>> tw.Constraint(\"c\", x <= 1).is_inequality()\n    True\n"},
    {"_repr_latex_", Members::repr_latex, METH_NOARGS, "_repr_latex_($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The signature line marks forall as keyword-only, after the bare star.
const char kDoc[] =
    "Constraint(name, expression, *, forall)\n--\n\n"
    "A class for creating a constraint: a named equality or non-strict inequality, repeated over the "
    "elements of its forall list.\n\n"
    "Attributes:\n"
    "    name (str): The name of the constraint.\n"
    "    sense (ConstraintSense): EQUAL, LESS_THAN_EQUAL or GREATER_THAN_EQUAL.\n"
    "    expression (EqualOp | LessThanEqualOp | GreaterThanEqualOp): The relation, as written.\n"
    "    forall (list): The (element, condition or None) pairs the constraint is repeated over.\n\n"
    "Args:\n"
    "    name (str): The name of the constraint.\n"
    "    expression: A comparison with `==`, `<=` or `>=`.\n"
    "    forall (optional): An element, an (element, condition) pair, or a list of them. Defaults to None.\n\n"
    "Raises:\n"
    "    ModelingError: The expression contains no decision variable, is not `==`, `<=` or `>=`, or does not "
    "agree with the forall list.\n\n"
    "Expression:\n"
    "    >>> N = tw.Placeholder(\"N\")\n"
    "    >>> i = tw.Element(\"i\", belong_to=N)\n"
    "    >>> j = tw.Element(\"j\", belong_to=N)\n"
    "    >>> x = tw.BinaryVar(\"x\", shape=(N, N))\n"
    "    >>> tw.Constraint(\"constraint\", tw.sum(i, x[i, 0]) == 1)\n"
    "    Constraint(name=\"constraint\", expression=sum(i in [0..N), x[i, 0]) == 1)\n"
    "    >>> tw.Constraint(\"constraint\", x[i, j] <= 2, forall=[i, (j, j != i)])\n"
    "    Constraint(name=\"constraint\", expression=x[i, j] <= 2, forall=[i, (j, j != i)])\n"
    "    >>> tw.Constraint(\"constraint\", x[i, j] >= 0, forall=[i, j])\n"
    "    Constraint(name=\"constraint\", expression=x[i, j] >= 0, forall=[i, j])\n";

// construct takes ConditionalExpr as its argument type: extract_condition converts the Python
// expression argument and from_condition then runs the checks, so the Python constructor and the
// C++ factory share one order of checks.
PyTypeObject* build() {
  return build_class(Members::spec(
      "tarnwick.Constraint", kDoc,
      Members::construct<ConditionalExpr, extract_condition, PyConstraint::from_condition>, methods, getset));
}

}  // namespace

PyTypeObject* constraint_class() { return class_once<build>(); }

}  // namespace tw::py
