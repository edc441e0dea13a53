// Python classes SumOp and ProdOp and the module functions sum and prod.
#include "binding/args.hpp"
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"

namespace tw::py {

namespace {

// The Python class name and the module function name of one reduction kind.
struct ReductionRow {
  const char* qualified_name;
  const char* function;
};

// In ReductionOpKind order.
const ReductionRow kRows[] = {{"tarnwick.SumOp", "sum"}, {"tarnwick.ProdOp", "prod"}};

// Returns None when the node has no condition; otherwise it returns the condition converted to a
// Python object.
PyObject* get_condition(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    const std::optional<ConditionalExpr>& condition = value_of<Expression>(self).as<ReductionOp>().condition();
    if (!condition) Py_RETURN_NONE;
    return finish(to_python(*condition));
  });
}

PyGetSetDef getset[] = {
    {"index", child_getter<ReductionOp, &ReductionOp::index>, nullptr, nullptr, nullptr},
    {"condition", get_condition, nullptr, nullptr, nullptr},
    {"operand", child_getter<ReductionOp, &ReductionOp::operand>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// One index: an Element, or a tuple of exactly an Element and a condition.
Result<IndexItem> extract_index_item(PyObject* object) {
  // The Element class is fetched on each call, and a null result is returned as the pending error.
  PyTypeObject* element = element_class();
  if (element == nullptr) return fetch_error();
  // A bare Element is an index without a condition.
  if (PyObject_TypeCheck(object, element)) return IndexItem{value_of<Expression>(object), std::nullopt};
  // A tuple qualifies only with exactly two items and an Element first; the second item must then
  // convert to a condition.
  if (PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2 &&
      PyObject_TypeCheck(PyTuple_GET_ITEM(object, 0), element)) {
    Result<ConditionalExpr> condition = extract_condition(PyTuple_GET_ITEM(object, 1));
    if (condition.ok()) return IndexItem{value_of<Expression>(PyTuple_GET_ITEM(object, 0)), std::move(condition).value()};
    // A non-fatal conversion failure falls through to the generic type error below. A fatal one is
    // passed on unchanged.
    if (is_fatal_error(condition.error())) return std::move(condition).error();
  }
  return Error::type(std::string("'") + type_name(Py_TYPE(object)) +
                     "' object cannot be converted to 'IndexItem': it is neither an Element nor a pair of an "
                     "Element and a condition (ConditionalElement)");
}

// The index argument: one index (Single), else a sequence of them, the
// first outermost. An empty sequence names nothing to reduce over and is
// refused rather than given a meaning.
Result<std::vector<IndexItem>> extract_index(PyObject* object) {
  // A single index is tried first. So (i, c), with i an Element and c a condition, is one
  // conditioned index, while a pair whose second item is not a condition is retried as a sequence.
  Result<IndexItem> single = extract_index_item(object);
  if (single.ok()) return std::vector<IndexItem>{std::move(single).value()};
  if (is_fatal_error(single.error())) return std::move(single).error();
  // Each item of the sequence must itself be an Element or an (Element, condition) pair, so
  // sequences do not nest.
  Result<std::vector<IndexItem>> sequence = read_list<IndexItem>(object, extract_index_item);
  if (!sequence.ok() && is_fatal_error(sequence.error())) return std::move(sequence).error();
  // When both readings fail without a fatal error, one message carries both causes.
  if (!sequence.ok())
    return Error::type(std::string("'") + type_name(Py_TYPE(object)) +
                       "' object cannot be converted to 'Index': not a Single (" + single.error().message +
                       "), nor a Sequence (" + sequence.error().message + ")");
  // This keeps the non-empty precondition that reduce relies on.
  if (sequence->empty()) return Error::type("an index must name at least one element, but the sequence is empty");
  return sequence;
}

// Serves both module functions. Kind picks the function name in the signature and the kind of node
// built.
template <ReductionOpKind Kind>
PyObject* build_reduction(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"index", "operand"};
    // Built once per instantiation, from the kind's function name.
    static const Signature sig = signature(kRows[static_cast<int>(Kind)].function, names, 2);
    PyObject* arg[2];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    // Index errors are reported before the operand is even converted.
    Result<std::vector<IndexItem>> index = extract_index(arg[0]);
    if (!index.ok()) return finish(argument_error("index", std::move(index).error()));
    Result<Expression> operand = extract_expression(arg[1]);
    if (!operand.ok()) return finish(argument_error("operand", std::move(operand).error()));
    // reduce can still fail when a condition holds a decision variable; that error is returned as
    // it is.
    Result<Expression> node = reduce(Kind, std::move(index).value(), std::move(operand).value());
    if (!node.ok()) return finish(std::move(node).error());
    return finish(to_python(std::move(node).value()));
  });
}

}  // namespace

// The cast is needed because a METH_KEYWORDS function takes args and kwargs. The "--" line marks
// the text before it as the signature CPython reports.
PyMethodDef sum_function = {"sum", reinterpret_cast<PyCFunction>(build_reduction<ReductionOpKind::Sum>),
                            METH_VARARGS | METH_KEYWORDS, "sum(index, operand)\n--\n\n"};
PyMethodDef prod_function = {"prod", reinterpret_cast<PyCFunction>(build_reduction<ReductionOpKind::Prod>),
                             METH_VARARGS | METH_KEYWORDS, "prod(index, operand)\n--\n\n"};

namespace {

template <ReductionOpKind Kind>
PyTypeObject* type() {
  return reduction_op_class(Kind);
}

// The rows follow ReductionOpKind order, so kSlots[k] pairs with kRows[k].
constexpr ArithmeticRow kArithmetic[] = {{type<ReductionOpKind::Sum>}, {type<ReductionOpKind::Prod>}};
constexpr AddSlots kSlots[] = {add_arithmetic_slots<&kArithmetic[0]>, add_arithmetic_slots<&kArithmetic[1]>};

}  // namespace

PyTypeObject* reduction_op_class(ReductionOpKind kind) {
  // One cached class per kind, null until built. Reductions go through operator_class with
  // arithmetic slots, whereas comparison and logical classes use condition_class with logical
  // slots.
  static PyTypeObject* types[std::size(kRows)] = {};
  auto k = static_cast<std::size_t>(kind);
  return operator_class(types[k], kRows[k].qualified_name, getset, kSlots[k]);
}

}  // namespace tw::py
