// Module function replace.
#include "binding/args.hpp"
#include "binding/borrow.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "binding/object.hpp"
#include "model/expression/operand/operand.hpp"
#include "replace/replace.hpp"

namespace tw::py {

namespace {

// The replacer as a Python callable: each call passes one new object, of
// the class of the node, holding a handle to the node; the object shares
// the node but changing it (set_latex) copies it first, so the walk never
// sees the change.
class CallableReplacer final : public Replacer {
 public:
  explicit CallableReplacer(PyObject* callable) : callable_(callable) {}

  Answer<Expression> expression(const Expression& node) override {
    bool kept = false;
    Ref result = call(node, kept);
    if (!result) return fetch_error();
    if (!kept) return std::optional(TW_TRY(extract_expression(result.get())));
    // The conversion of an object of the module's own classes refuses only
    // operands with dimensions.
    if (operand_ndim(node) != 0) return scalar_expression(node).error();
    return std::optional<Expression>();
  }

  Answer<ConditionalExpr> condition(const ConditionalExpr& node) override {
    bool kept = false;
    Ref result = call(node, kept);
    if (!result) return fetch_error();
    if (kept) return std::optional<ConditionalExpr>();
    return std::optional(TW_TRY(extract_condition(result.get())));
  }

  Answer<Expression> part(const Expression& part) override {
    bool kept = false;
    Ref result = call(part, kept);
    if (!result) return fetch_error();
    if (kept) return std::optional<Expression>();
    return std::optional(TW_TRY(part_of_class(result.get(), part)));
  }

  bool must_propagate(const Error& error) const override { return is_fatal_error(error); }

 private:
  // The replacer's result for a new object of the node's class holding the
  // node; null, with the Python error pending, when the call failed.
  // `kept` tells whether the result is the very object it was given, still
  // holding the node (set_latex on it gives it a copy of its own): then
  // converting the result could only give the node back.
  template <class T>
  Ref call(const T& node, bool& kept) {
    Ref argument = Ref::steal(new_object(node_class(node), node));
    if (!argument) return argument;
    Ref result = Ref::steal(PyObject_CallOneArg(callable_, argument.get()));
    kept = result.get() == argument.get() && value_of<T>(argument.get()).is_identical(node);
    return result;
  }

  // A result offered as a part of the same class as `part`.
  static Result<Expression> part_of_class(PyObject* result, const Expression& part) {
    if (part.code() != NodeCode::DecisionVar) return read_object<Expression>(result, node_class(part));
    for (std::uint8_t kind = 0; kind < 5; ++kind) {
      PyTypeObject* type = decision_var_class(static_cast<DecisionVarKind>(kind));
      if (type == nullptr) return fetch_error();
      if (PyObject_TypeCheck(result, type)) return value_of<Expression>(result);
    }
    return Error::type("failed to convert into decision var");
  }

  PyObject* callable_;
};

Result<Ref> replace(PyObject* target, PyObject* replacer) {
  if (!PyCallable_Check(replacer)) return Error::type("argument 'replacer': replacer must be callable");
  CallableReplacer callable(replacer);
  std::optional<Expression> expression = TW_TRY(attempt(extract_expression(target)));
  if (expression) return to_python(TW_TRY(replace_expression(*expression, callable)));
  if (PyTypeObject* type = problem_class(); type != nullptr && PyObject_TypeCheck(target, type)) {
    if (Status s = check_readable<PyProblem>(target); !s.ok()) return std::move(s).error();
  }
  std::optional<PyProblem> problem = TW_TRY(attempt(read_object<PyProblem>(target, problem_class())));
  if (problem) return wrap(problem_class(), TW_TRY(replace_problem(*problem, callable)));
  return Error::type("argument 'target' must be an expression or a Problem");
}

PyObject* replace_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"target", "replacer"};
  static const Signature sig = signature("replace", names, 2);
  return call_function<2>(sig, args, kwargs, [](PyObject** arg) { return replace(arg[0], arg[1]); });
}

}  // namespace

PyMethodDef replace_function = keyword_function(
    "replace", replace_entry,
    "replace(target, replacer)\n--\n\n"
    "Replace expression nodes with the result of calling the replacer function.\n\n"
    "Works on single expressions and on `Problem` objects, and returns a new object without modifying the given "
    "one. The replacer is applied to each node; the child nodes of a node are visited when the replacer hands "
    "back the node it received. For a problem it is applied to the objective, to each constraint and to each "
    "custom penalty term, including their \"forall\" fields.\n\n"
    "Args\n-----\n"
    "- `target`: An expression, or a `Problem`.\n"
    "- `replacer`: A callable of one argument that takes an expression node and returns an expression node.\n\n"
    "Returns\n--------\n"
    "A new expression or `Problem` with the nodes replaced.\n\n"
    "Raises\n-------\n"
    "`TypeError`: When `target` is neither an expression nor a `Problem`, or when `replacer` is not callable.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import tarnwick as tw\n"
    ">>> x = tw.BinaryVar(\"x\")\n"
    ">>> y = tw.BinaryVar(\"y\")\n"
    ">>> z = tw.BinaryVar(\"z\")\n"
    ">>> expr = tw.replace(x + y + 1, lambda node: z if tw.is_same(node, y) else node)\n"
    ">>> tw.is_same(expr, x + z + 1)\n"
    "True\n"
    "```\n");

}  // namespace tw::py
