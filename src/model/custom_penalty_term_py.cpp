// Python class CustomPenaltyTerm.
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/forall_py.hpp"

namespace tw::py {

namespace {

using Members = HolderMembers<PyCustomPenaltyTerm>;

// The stored expression is converted to Python on each access; nullptr on failure signals a raised
// error.
PyObject* get_expression(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr,
                            [&] { return finish(to_python(value_of<PyCustomPenaltyTerm>(self).expression())); });
}

// No entry has a setter, so all three attributes are read-only; name and forall come from the
// shared HolderMembers getters, as for Constraint.
PyGetSetDef getset[] = {
    {"name", Members::get_name, nullptr, nullptr, nullptr},
    {"expression", get_expression, nullptr, nullptr, nullptr},
    {"forall", Members::get_forall, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// _repr_latex_ is the only method; the all-null entry ends the table.
PyMethodDef methods[] = {
    {"_repr_latex_", Members::repr_latex, METH_NOARGS, "_repr_latex_($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The signature line marks forall as keyword-only, after the bare star.
const char kDoc[] =
    "CustomPenaltyTerm(name, expression, *, forall)\n--\n\n"
    "A class for creating a custom penalty term: a named expression, repeated over the elements of its "
    "forall list, that a problem carries besides its objective and constraints.\n\n"
    "Attributes:\n"
    "    name (str): The name of the penalty term.\n"
    "    expression: The penalty expression.\n"
    "    forall (list): The (element, condition or None) pairs the term is repeated over.\n\n"
    "Args:\n"
    "    name (str): The name of the penalty term.\n"
    "    expression: An expression that contains a decision variable.\n"
    "    forall (optional): An element, an (element, condition) pair, or a list of them. Defaults to None.\n\n"
    "Raises:\n"
    "    ModelingError: The expression contains no decision variable, or does not agree with the forall "
    "list.\n\n"
    "Expression:\n"
    "    >>> N = tw.Placeholder(\"N\")\n"
    "    >>> i = tw.Element(\"i\", belong_to=N)\n"
    "    >>> j = tw.Element(\"j\", belong_to=N)\n"
    "    >>> x = tw.BinaryVar(\"x\", shape=(N, N))\n"
    "    >>> tw.CustomPenaltyTerm(\"custom penalty term\", (tw.sum(i, x[i, 0]) - 1) ** 2)\n"
    "    CustomPenaltyTerm(name=\"custom penalty term\", expression=((sum(i in [0..N), x[i, 0]) - 1) ** 2))\n"
    "    >>> tw.CustomPenaltyTerm(\"custom penalty term\", (x[i, j] - 2) ** 2, forall=[i, (j, j != i)])\n"
    "    CustomPenaltyTerm(name=\"custom penalty term\", expression=((x[i, j] - 2) ** 2), forall=[i, (j, j != i)])\n"
    "    >>> tw.CustomPenaltyTerm(\"custom penalty term\", x[i, j], forall=[i, j])\n"
    "    CustomPenaltyTerm(name=\"custom penalty term\", expression=x[i, j], forall=[i, j])\n";

// construct takes Expression as its argument type: extract_expression converts the expression
// argument and checked then runs the validations, so the Python constructor and checked share one
// order of checks.
PyTypeObject* build() {
  return build_class(Members::spec(
      "tarnwick.CustomPenaltyTerm", kDoc,
      Members::construct<Expression, extract_expression, PyCustomPenaltyTerm::checked>, methods, getset));
}

}  // namespace

PyTypeObject* custom_penalty_term_class() { return class_once<build>(); }

}  // namespace tw::py
