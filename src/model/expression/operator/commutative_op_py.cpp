// Python classes AddOp, MulOp, MinOp, MaxOp and the module functions min and
// max.
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"

namespace tw::py {

namespace {

// In CommutativeOpKind order.
const char* const kNames[] = {"tarnwick.AddOp", "tarnwick.MulOp", "tarnwick.MinOp", "tarnwick.MaxOp"};

// terms() copies the logical list, so a product's literal comes first and a sum's comes last.
PyObject* get_terms(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    return finish(to_python_sequence(SequenceType::List, value_of<Expression>(self).as<CommutativeOp>().terms()));
  });
}

PyGetSetDef getset[] = {
    {"terms", get_terms, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// min and max keep their operands as given: no folding, flattening or
// reordering.
template <CommutativeOpKind Kind>
PyObject* build_extremum(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    // The function name is passed to extract_operands for its messages.
    const char* function = Kind == CommutativeOpKind::Min ? "min" : "max";
    Result<std::vector<Expression>> operands = extract_operands(function, "operands", args, kwargs);
    if (!operands.ok()) return finish(std::move(operands).error());
    // Any operand that holds a decision variable fails the whole call. The index in the message is
    // zero-based, so the second operand is reported as the 1-th term.
    for (std::size_t i = 0; i < operands->size(); ++i) {
      if ((*operands)[i].has_decision_var())
        return finish(Error::modeling("the " + std::to_string(i) + "-th term contains a decision variable"));
    }
    // Built with the list constructor and no literal, so unlike add and mul there is no folding
    // and no reordering.
    auto node = Rc<CommutativeOp>::make(Kind, std::move(operands).value());
    return finish(to_python(Expression(node)));
  });
}

}  // namespace

// Takes any positional and keyword arguments, which extract_operands parses. The docstring starts
// with the text signature that CPython reads before the "--" line.
PyMethodDef min_function = {"min", reinterpret_cast<PyCFunction>(build_extremum<CommutativeOpKind::Min>),
                            METH_VARARGS | METH_KEYWORDS, "min(*operands)\n--\n\n"};
PyMethodDef max_function = {"max", reinterpret_cast<PyCFunction>(build_extremum<CommutativeOpKind::Max>),
                            METH_VARARGS | METH_KEYWORDS, "max(*operands)\n--\n\n"};

namespace {

template <CommutativeOpKind Kind>
PyTypeObject* type() {
  return commutative_op_class(Kind);
}

// One row per kind in enum order, so kSlots[k] and kNames[k] pair with commutative_op_class(k).
constexpr ArithmeticRow kArithmetic[] = {{type<CommutativeOpKind::Add>},
                                         {type<CommutativeOpKind::Mul>},
                                         {type<CommutativeOpKind::Min>},
                                         {type<CommutativeOpKind::Max>}};
constexpr AddSlots kSlots[] = {add_arithmetic_slots<&kArithmetic[0]>, add_arithmetic_slots<&kArithmetic[1]>,
                               add_arithmetic_slots<&kArithmetic[2]>, add_arithmetic_slots<&kArithmetic[3]>};

}  // namespace

PyTypeObject* commutative_op_class(CommutativeOpKind kind) {
  // One cached slot per kind. k indexes the names, the slot tables and this array alike, so the
  // enum values must stay 0 to 3.
  static PyTypeObject* types[std::size(kNames)] = {};
  auto k = static_cast<std::size_t>(kind);
  return operator_class(types[k], kNames[k], getset, kSlots[k]);
}

}  // namespace tw::py
