#include "binding/convert.hpp"

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/object.hpp"
#include "model/expression/operand/dummy_indexed_var/dummy_indexed_var.hpp"
#include "model/expression/operand/operand.hpp"
#include "model/visit/visitor.hpp"

namespace tw::py {

namespace {

// One candidate class of the conversion into an expression. `take` copies the
// object's value, or fails where the class admits only scalars.
struct ExpressionCandidate {
  PyTypeObject* (*type)();
  Result<Expression> (*take)(PyObject* object);
};

Result<Expression> take_expression(PyObject* object) { return value_of<Expression>(object); }
// Operands that may have dimensions are taken only when they are scalars.
Result<Expression> take_scalar(PyObject* object) { return scalar_expression(value_of<Expression>(object)); }

// In candidate order; classes join as they are built.
const ExpressionCandidate kExpressionCandidates[] = {
    {number_lit_class, take_expression},
    {placeholder_class, take_scalar},
    {element_class, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::Binary); }, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::Integer); }, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::Continuous); }, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::SemiInteger); }, take_scalar},
    {[] { return decision_var_class(DecisionVarKind::SemiContinuous); }, take_scalar},
    {subscript_class, take_scalar},
    {array_length_class, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Abs); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Ceil); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Floor); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Log2); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Log10); }, take_expression},
    {[] { return unary_op_class(UnaryOpKind::Ln); }, take_expression},
    {[] { return commutative_op_class(CommutativeOpKind::Add); }, take_expression},
    {[] { return commutative_op_class(CommutativeOpKind::Mul); }, take_expression},
    {[] { return binary_op_class(BinaryOpKind::Pow); }, take_expression},
    {[] { return binary_op_class(BinaryOpKind::Mod); }, take_expression},
    {[] { return commutative_op_class(CommutativeOpKind::Min); }, take_expression},
    {[] { return commutative_op_class(CommutativeOpKind::Max); }, take_expression},
    {[] { return reduction_op_class(ReductionOpKind::Sum); }, take_expression},
    {[] { return reduction_op_class(ReductionOpKind::Prod); }, take_expression},
};

// The condition classes in candidate order: logical before comparison.
PyTypeObject* (*const kConditionCandidates[])() = {
    [] { return logical_op_class(LogicalOpKind::And); },
    [] { return logical_op_class(LogicalOpKind::Or); },
    [] { return logical_op_class(LogicalOpKind::Xor); },
    [] { return comparison_op_class(ComparisonOpKind::Equal); },
    [] { return comparison_op_class(ComparisonOpKind::NotEqual); },
    [] { return comparison_op_class(ComparisonOpKind::LessThan); },
    [] { return comparison_op_class(ComparisonOpKind::LessThanEqual); },
    [] { return comparison_op_class(ComparisonOpKind::GreaterThan); },
    [] { return comparison_op_class(ComparisonOpKind::GreaterThanEqual); },
};

// The classes of a list of candidates, looked up once: each class is built
// on first use and kept for the rest of the process.
template <std::size_t N>
class CandidateClasses {
 public:
  // The class of each candidate, `class_at(i)` for the i-th; null, with the
  // Python error pending, while one of them cannot be built.
  template <class ClassAt>
  PyTypeObject* const* get(ClassAt class_at) {
    if (!complete_) {
      for (std::size_t i = 0; i < N; ++i)
        if ((types_[i] = class_at(i)) == nullptr) return nullptr;
      complete_ = true;
    }
    return types_;
  }

 private:
  PyTypeObject* types_[N] = {};
  bool complete_ = false;
};

}  // namespace

Result<std::optional<NumericValue>> read_number(PyObject* object) {
  // Both readings below go through __index__ or __float__ only; an object
  // with neither (every model object) would raise and discard two errors,
  // which costs more than the rest of its conversion.
  if (!PyLong_Check(object) && !PyFloat_Check(object)) {
    const PyNumberMethods* number = Py_TYPE(object)->tp_as_number;
    if (number == nullptr || (number->nb_index == nullptr && number->nb_float == nullptr))
      return std::optional<NumericValue>{};
  }
  long long i = PyLong_AsLongLong(object);
  if (i != -1 || !PyErr_Occurred()) return std::optional{NumericValue::integer(i)};
  if (auto fatal = discard_attempt_error()) return std::move(*fatal);
  double f = PyFloat_CheckExact(object) ? PyFloat_AS_DOUBLE(object) : PyFloat_AsDouble(object);
  if (f != -1.0 || !PyErr_Occurred()) return std::optional{NumericValue::floating(f)};
  if (auto fatal = discard_attempt_error()) return std::move(*fatal);
  return std::optional<NumericValue>{};
}

Result<Expression> extract_expression(PyObject* object) {
  Result<std::optional<NumericValue>> number = read_number(object);
  if (!number.ok()) return std::move(number).error();
  if (*number) return Expression(**number);

  // No class of the module can be subclassed: an object is of a class
  // exactly when its type is that class.
  constexpr std::size_t n = std::size(kExpressionCandidates);
  static CandidateClasses<n> classes;
  PyTypeObject* const* types = classes.get([](std::size_t i) { return kExpressionCandidates[i].type(); });
  if (types == nullptr) return fetch_error();
  for (std::size_t i = 0; i < n; ++i) {
    if (Py_TYPE(object) != types[i]) continue;
    Result<Expression> r = kExpressionCandidates[i].take(object);
    if (r.ok()) return r;
  }
  // A slice-indexed variable is not an expression yet, but it is one
  // reduction away from one: say so.
  PyTypeObject* dummy = dummy_indexed_var_class();
  if (dummy == nullptr) return fetch_error();
  if (PyObject_TypeCheck(object, dummy)) {
    const auto& var = value_of<DummyIndexedVar>(object).variable().as<DecisionVar>();
    return Error::modeling(std::string("dummy indexed ") + kind_word(var.kind()) + "Var with name '" + var.name() +
                           "' must be called the `sum` or `prod` method to be converted into an expression.");
  }
  return Error::type("failed to convert into expression.");
}

Result<ConditionalExpr> extract_condition(PyObject* object) {
  constexpr std::size_t n = std::size(kConditionCandidates);
  static CandidateClasses<n> classes;
  PyTypeObject* const* types = classes.get([](std::size_t i) { return kConditionCandidates[i](); });
  if (types == nullptr) return fetch_error();
  for (std::size_t i = 0; i < n; ++i)
    if (Py_TYPE(object) == types[i]) return value_of<ConditionalExpr>(object);
  return Error::type("failed to convert into a conditional expression.");
}

namespace {

PyTypeObject* build_node_class(NodeCode code, std::uint8_t kind) {
  switch (code) {
    case NodeCode::NumberLit: return number_lit_class();
    case NodeCode::Placeholder: return placeholder_class();
    case NodeCode::Element: return element_class();
    case NodeCode::DecisionVar: return decision_var_class(static_cast<DecisionVarKind>(kind));
    case NodeCode::Subscript: return subscript_class();
    case NodeCode::ArrayLength: return array_length_class();
    case NodeCode::UnaryOp: return unary_op_class(static_cast<UnaryOpKind>(kind));
    case NodeCode::BinaryOp: return binary_op_class(static_cast<BinaryOpKind>(kind));
    case NodeCode::CommutativeOp: return commutative_op_class(static_cast<CommutativeOpKind>(kind));
    case NodeCode::ReductionOp: return reduction_op_class(static_cast<ReductionOpKind>(kind));
    case NodeCode::ComparisonOp: return comparison_op_class(static_cast<ComparisonOpKind>(kind));
    case NodeCode::LogicalOp: return logical_op_class(static_cast<LogicalOpKind>(kind));
  }
  return nullptr;
}

}  // namespace

// Walks that hand every node to Python look a class up for each node: the
// classes found are kept in a table by code and kind (no family has more
// than eight kinds), since a class, once built, stays for the process.
PyTypeObject* node_class(NodeCode code, std::uint8_t kind) {
  static PyTypeObject* known[static_cast<std::size_t>(NodeCode::LogicalOp) + 1][8] = {};
  if (kind >= 8) return build_node_class(code, kind);
  PyTypeObject*& type = known[static_cast<std::size_t>(code)][kind];
  if (type == nullptr) type = build_node_class(code, kind);
  return type;
}

PyTypeObject* node_class(const TreeRef& node) {
  return node_class(node.code(), node.kind_value());
}

Result<Ref> to_python(Expression value) {
  PyTypeObject* type = node_class(value);
  return wrap(type, std::move(value));
}

Result<Ref> to_python(ConditionalExpr value) {
  PyTypeObject* type = node_class(value);
  return wrap(type, std::move(value));
}

Result<Ref> node_to_python(const TreeRef& node) {
  if (node.code() >= NodeCode::ComparisonOp) return to_python(condition_of(node));
  return to_python(expression_of(node));
}


}  // namespace tw::py
