// Python classes AbsOp, CeilOp, FloorOp, LnOp, Log10Op, Log2Op and the module
// functions that build them.
#include "binding/args.hpp"
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"

namespace tw::py {

namespace {

// The Python class name and the module function name of one unary kind.
struct UnaryRow {
  const char* qualified_name;
  const char* function;
};

// In UnaryOpKind order.
const UnaryRow kRows[] = {
    {"tarnwick.AbsOp", "abs"},   {"tarnwick.CeilOp", "ceil"},   {"tarnwick.FloorOp", "floor"},
    {"tarnwick.LnOp", "ln"},     {"tarnwick.Log10Op", "log10"}, {"tarnwick.Log2Op", "log2"},
};

PyGetSetDef getset[] = {
    {"operand", child_getter<UnaryOp, &UnaryOp::operand>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Parses the single argument operand, converts it to an expression and builds the node. try_new
// refuses an operand that holds a decision variable, so abs of a decision variable returns that
// error instead of a node.
template <UnaryOpKind Kind>
PyObject* build_unary(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"operand"};
    // Built once per Kind and named after the kind's function, for example "log10" for Log10.
    static const Signature sig = signature(kRows[static_cast<int>(Kind)].function, names, 1);
    PyObject* arg[1];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<Expression> operand = extract_expression(arg[0]);
    if (!operand.ok()) return finish(argument_error("operand", std::move(operand).error()));
    Result<Expression> node = UnaryOp::try_new(Kind, std::move(operand).value());
    if (!node.ok()) return finish(std::move(node).error());
    return finish(to_python(std::move(node).value()));
  });
}

// Pairs the kind's function name with its builder. The cast is needed because a keyword-taking
// function has three parameters, not PyCFunction's two.
template <UnaryOpKind Kind>
constexpr PyMethodDef function_def(const char* doc) {
  return {kRows[static_cast<int>(Kind)].function, reinterpret_cast<PyCFunction>(build_unary<Kind>),
          METH_VARARGS | METH_KEYWORDS, doc};
}

}  // namespace

// The entries follow UnaryOpKind order like kRows. Each docstring's "name(operand)" line before
// "--" is the signature CPython reports.
PyMethodDef unary_functions[6] = {
    function_def<UnaryOpKind::Abs>("abs(operand)\n--\n\n"),
    function_def<UnaryOpKind::Ceil>("ceil(operand)\n--\n\n"),
    function_def<UnaryOpKind::Floor>("floor(operand)\n--\n\n"),
    function_def<UnaryOpKind::Ln>("ln(operand)\n--\n\n"),
    function_def<UnaryOpKind::Log10>("log10(operand)\n--\n\n"),
    function_def<UnaryOpKind::Log2>("log2(operand)\n--\n\n"),
};

namespace {

template <UnaryOpKind Kind>
PyTypeObject* type() {
  return unary_op_class(Kind);
}

// The rows follow kind order, so kSlots[k] and kRows[k] describe the same class.
constexpr ArithmeticRow kArithmetic[] = {{type<UnaryOpKind::Abs>}, {type<UnaryOpKind::Ceil>},
                                         {type<UnaryOpKind::Floor>}, {type<UnaryOpKind::Ln>},
                                         {type<UnaryOpKind::Log10>}, {type<UnaryOpKind::Log2>}};
constexpr AddSlots kSlots[] = {add_arithmetic_slots<&kArithmetic[0]>, add_arithmetic_slots<&kArithmetic[1]>,
                               add_arithmetic_slots<&kArithmetic[2]>, add_arithmetic_slots<&kArithmetic[3]>,
                               add_arithmetic_slots<&kArithmetic[4]>, add_arithmetic_slots<&kArithmetic[5]>};

}  // namespace

PyTypeObject* unary_op_class(UnaryOpKind kind) {
  // Classes are cached per kind and start null. For example, Floor (2) picks "tarnwick.FloorOp"
  // with the third arithmetic slot adder.
  static PyTypeObject* types[std::size(kRows)] = {};
  auto k = static_cast<std::size_t>(kind);
  return operator_class(types[k], kRows[k].qualified_name, getset, kSlots[k]);
}

}  // namespace tw::py
