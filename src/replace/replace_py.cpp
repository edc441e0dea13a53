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

// The replacer as a Python callable: each call passes an object of the
// class of the node, holding a handle to the node; the object shares the
// node but changing it (set_latex) copies it first, so the walk never sees
// the change.
class CallableReplacer final : public Replacer {
 public:
  explicit CallableReplacer(PyObject* callable) : callable_(callable) {}
  CallableReplacer(const CallableReplacer&) = delete;
  CallableReplacer& operator=(const CallableReplacer&) = delete;
  ~CallableReplacer() override {
    for (PyObject* spare : spares_) Py_XDECREF(spare);
  }

  Answer<Expression> expression(const Expression& node) override {
    Answer<Expression> answer = ask(node, [](PyObject* result) { return extract_expression(result); });
    if (!answer.ok() || answer.value()) return answer;
    // The conversion of an object of the module's own classes refuses only
    // operands with dimensions, and such a refusal is converted again for
    // its error. On a composite node that refusal and the node handed back
    // both have the walk rebuild the node: only a leaf needs the test.
    if (node.is_leaf() && !node.is_number() && operand_ndim(node) != 0) {
      Ref object = TW_TRY(to_python(node));
      Result<Expression> converted = extract_expression(object.get());
      if (!converted.ok()) return std::move(converted).error();
    }
    return std::optional<Expression>();
  }

  Answer<ConditionalExpr> condition(const ConditionalExpr& node) override {
    return ask(node, [](PyObject* result) { return extract_condition(result); });
  }

  Answer<Expression> part(const Expression& part) override {
    return ask(part, [&](PyObject* result) { return part_of_class(result, part); });
  }

  bool must_propagate(const Error& error) const override { return is_fatal_error(error); }

 private:
  // What the replacer made of the object it was given: Failed, with the
  // Python error pending; Kept, when it handed back that very object still
  // holding the node (set_latex on it gives it a copy of its own), which a
  // conversion could only turn into the node again; Other, with the result.
  enum class Outcome : std::uint8_t { Failed, Kept, Other };

  // The replacer's answer for `node`: empty when it kept the node, else
  // its result converted by `convert`.
  template <class T, class Convert>
  Answer<T> ask(const T& node, Convert&& convert) {
    Ref result;
    switch (call(node, result)) {
      case Outcome::Failed: return fetch_error();
      case Outcome::Other: return std::optional(TW_TRY(convert(result.get())));
      case Outcome::Kept: break;
    }
    return std::optional<T>();
  }

  template <class T>
  Outcome call(const T& node, Ref& result) {
    PyObject* unused = nullptr;
    std::size_t kind = node.kind_value();
    PyObject*& spare = kind < kKinds ? spares_[static_cast<std::size_t>(node.code()) * kKinds + kind] : unused;
    Ref argument;
    if (spare != nullptr) {
      argument = Ref::steal(std::exchange(spare, nullptr));
      value_of<T>(argument.get()) = node;
    } else {
      argument = Ref::steal(new_object(node_class(node), node));
      if (!argument) return Outcome::Failed;
    }
    result = Ref::steal(PyObject_CallOneArg(callable_, argument.get()));
    Outcome outcome = !result ? Outcome::Failed
                      : result.get() == argument.get() && value_of<T>(argument.get()).is_identical(node)
                          ? Outcome::Kept
                          : Outcome::Other;
    if (outcome == Outcome::Kept) result = Ref();
    // An object that the replacer did not keep is handed over again with
    // the next node of its class: nothing tells that from a new object,
    // which would take the same freed memory.
    if (Py_REFCNT(argument.get()) == 1 && spare == nullptr && &spare != &unused) spare = argument.release();
    return outcome;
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

  // The kinds of a node code that have a spare object (every one so far).
  static constexpr std::size_t kKinds = 8;
  PyObject* callable_;
  // By node code and kind: the object last handed over, when it is free.
  PyObject* spares_[(static_cast<std::size_t>(NodeCode::LogicalOp) + 1) * kKinds] = {};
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
