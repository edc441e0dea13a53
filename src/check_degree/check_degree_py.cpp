// Module functions is_linear, is_quadratic, is_higher_order and
// is_dynamic_degree.
#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "check_degree/check_degree.hpp"

namespace tw::py {

namespace {

using Predicate = bool (*)(const DegreeClass&);

// Wraps the dynamic flag as a Predicate so that all four functions share check.
bool is_dynamic_degree(const DegreeClass& d) noexcept { return d.dynamic; }

// One instance per predicate; `function` is the Python-visible name given to signature.
template <Predicate P>
PyObject* check(PyObject*, PyObject* args, PyObject* kwargs, const char* function) {
  static const char* const names[] = {"expr"};
  // The lambda captures nothing and reaches P through the template argument; call_function hands
  // it the parsed argument array.
  return call_function<1>(signature(function, names, 1), args, kwargs, [](PyObject** arg) -> Result<Ref> {
    // TW_TRY returns early with the error, named after `expr`, when the argument is not an
    // expression.
    Expression expr = TW_TRY(for_argument("expr", extract_expression(arg[0])));
    // Example: for x*x the checker sums the two factors' degree of 1 each into a max degree of 2
    // with no dynamic flag, so is_quadratic gives True and is_linear gives False.
    return bool_object(P(classify_degree(expr)));
  });
}

// Each entry point binds one predicate and the name Python sees; the module argument is passed on
// but not used.
PyObject* linear(PyObject* m, PyObject* a, PyObject* k) { return check<is_linear>(m, a, k, "is_linear"); }
PyObject* quadratic(PyObject* m, PyObject* a, PyObject* k) { return check<is_quadratic>(m, a, k, "is_quadratic"); }
PyObject* higher_order(PyObject* m, PyObject* a, PyObject* k) {
  return check<is_higher_order>(m, a, k, "is_higher_order");
}
// Unlike the other three, this is true exactly when the degree depends on instance data, such as a
// product over an index whose set is a placeholder rather than a literal range.
PyObject* dynamic_degree(PyObject* m, PyObject* a, PyObject* k) {
  return check<is_dynamic_degree>(m, a, k, "is_dynamic_degree");
}

}  // namespace

// Each docstring opens with the signature line and `--`, the form CPython reads as
// __text_signature__.
PyMethodDef degree_functions[4] = {
    keyword_function("is_linear", linear,
        "is_linear(expr)\n--\n\n"
        "Return true if the given expression is linear.\n\n"
        "Args\n-----\n- `expr`: A math expression to be checked.\n\n"
        "Returns\n--------\n`bool`: True if the degree of the expression is 1, false otherwise (also when its "
        "degree is dynamic)."),
    keyword_function("is_quadratic", quadratic,
        "is_quadratic(expr)\n--\n\n"
        "Return true if the given expression is quadratic.\n\n"
        "Args\n-----\n- `expr`: A math expression to be checked.\n\n"
        "Returns\n--------\n`bool`: True if the degree of the expression is 2, false otherwise (also when its "
        "degree is dynamic)."),
    keyword_function("is_higher_order", higher_order,
        "is_higher_order(expr)\n--\n\n"
        "Return true if the degree of the given expression is higher than 2.\n\n"
        "Args\n-----\n- `expr`: A math expression to be checked.\n\n"
        "Returns\n--------\n`bool`: True if the degree of the expression is higher than 2, false otherwise (also "
        "when its degree is dynamic)."),
    keyword_function("is_dynamic_degree", dynamic_degree,
        "is_dynamic_degree(expr)\n--\n\n"
        "Return true if degree of the expression is not determined statically.\n\n"
        "Args\n-----\n- `expr`: A math expression to be checked.\n\n"
        "Returns\n--------\n`bool`: True if the degree depends on instance data, false otherwise.\n\n"
        "Examples\n---------\n"
        "```python\n"
        ">>> import tarnwick as tw\n"
        ">>> a = tw.Placeholder(\"a\", ndim=1)\n"
        ">>> i = tw.Element(\"i\", belong_to=a)\n"
        ">>> x = tw.BinaryVar(\"x\", shape=[a.len_at(0)])\n"
        ">>> tw.is_dynamic_degree(tw.prod(i, x[i]))\n"
        "True\n"
        "```\n"),
};

}  // namespace tw::py
