// Python classes BinaryVar, IntegerVar, ContinuousVar, SemiIntegerVar and
// SemiContinuousVar. One record type serves all five; a class fixes the
// kind, and every class but BinaryVar takes bounds. The index operator
// gives a Subscript, or a DummyIndexedVar when the key holds a slice.
#include <variant>

#include "binding/args.hpp"
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"
#include "model/expression/operand/decision_var/decision_var.hpp"
#include "model/expression/operand/dummy_indexed_var/dummy_indexed_var.hpp"
#include "model/expression/operand/operand.hpp"

namespace tw::py {

namespace {

// In DecisionVarKind order. The docstring starts with the text signature.
const char* const kNames[] = {"tarnwick.BinaryVar", "tarnwick.IntegerVar", "tarnwick.ContinuousVar",
                              "tarnwick.SemiIntegerVar", "tarnwick.SemiContinuousVar"};
const char* const kDocs[] = {
    "BinaryVar(name, *, shape=None, latex=None, description=None)\n--\n\n"
    "A decision variable that takes the value 0 or 1.",
    "IntegerVar(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)\n--\n\n"
    "A decision variable that takes integer values between its bounds.",
    "ContinuousVar(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)\n--\n\n"
    "A decision variable that takes real values between its bounds.",
    "SemiIntegerVar(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)\n--\n\n"
    "A decision variable that is 0 or takes integer values between its bounds.",
    "SemiContinuousVar(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)\n--\n\n"
    "A decision variable that is 0 or takes real values between its bounds.",
};

const DecisionVar& record(PyObject* self) { return value_of<Expression>(self).as<DecisionVar>(); }

Result<std::vector<Expression>> extract_shape(PyObject* object) {
  if (object == nullptr || object == Py_None) return std::vector<Expression>{};
  return read_list<Expression>(object, extract_expression);
}

// A bound: a scalar expression, else a placeholder of one or more
// dimensions, else a subscript that qualifies as a bound. Why a candidate
// failed is not reported.
Result<DecisionVarBound> extract_bound(PyObject* object) {
  Result<Expression> expression = extract_expression(object);
  if (expression.ok() || is_fatal_error(expression.error())) return expression;
  PyTypeObject* placeholder = placeholder_class();
  PyTypeObject* subscript = subscript_class();
  if (placeholder == nullptr || subscript == nullptr) return fetch_error();
  if (PyObject_TypeCheck(object, placeholder) && operand_ndim(value_of<Expression>(object)) != 0)
    return value_of<Expression>(object);
  if (PyObject_TypeCheck(object, subscript)) {
    Result<DecisionVarBound> bound = bound_from_subscript(value_of<Expression>(object));
    if (bound.ok()) return bound;
  }
  return Error::modeling("the input object is not used as the bound of a decision variable");
}

// The arguments of a constructor, in the order they are converted.
struct Arguments {
  PyObject* name;
  PyObject* shape;
  PyObject* lower_bound;
  PyObject* upper_bound;
  PyObject* latex;
  PyObject* description;
};

Result<Arguments> parse_constructor_arguments(PyTypeObject* type, bool bounded, PyObject* args, PyObject* kwargs) {
  // Only `name` is positional. The parser requires its first names, so the
  // required bounds come right after it.
  static const char* const bounded_names[] = {"name", "lower_bound", "upper_bound", "shape", "latex", "description"};
  static const char* const binary_names[] = {"name", "shape", "latex", "description"};
  PyObject* arg[6];
  if (bounded) {
    Status s = parse_arguments(signature(type_name(type), bounded_names, 3, 1), args, kwargs, arg);
    if (!s.ok()) return std::move(s).error();
    return Arguments{arg[0], arg[3], arg[1], arg[2], arg[4], arg[5]};
  }
  Status s = parse_arguments(signature(type_name(type), binary_names, 1, 1), args, kwargs, arg);
  if (!s.ok()) return std::move(s).error();
  return Arguments{arg[0], arg[1], nullptr, nullptr, arg[2], arg[3]};
}

Result<Ref> construct_variable(PyTypeObject* type, DecisionVarKind kind, PyObject* args, PyObject* kwargs) {
  bool bounded = kind != DecisionVarKind::Binary;
  Arguments a = TW_TRY(parse_constructor_arguments(type, bounded, args, kwargs));
  std::string name = TW_TRY(for_argument("name", read_str(a.name)));
  std::vector<Expression> shape = TW_TRY(for_argument("shape", extract_shape(a.shape)));
  std::optional<DecisionVarBound> lower, upper;
  if (bounded) {
    lower = TW_TRY(extract_bound(a.lower_bound));
    upper = TW_TRY(extract_bound(a.upper_bound));
  }
  LatexAndDescription texts = TW_TRY(read_latex_description(a.latex, a.description));
  if (!bounded)
    return wrap(type, Expression(DecisionVar::new_binary(std::move(name), std::move(shape), std::move(texts.latex),
                                                         std::move(texts.description))));
  Rc<DecisionVar> var = TW_TRY(DecisionVar::try_new_bounded(kind, std::move(name), std::move(shape), std::move(*lower),
                                                            std::move(*upper), std::move(texts.latex),
                                                            std::move(texts.description)));
  return wrap(type, Expression(var));
}

template <DecisionVarKind Kind>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] { return finish(construct_variable(type, Kind, args, kwargs)); });
}

// One position of a key that holds a slice: the slice object, or an
// expression.
using KeyItem = std::variant<Ref, Expression>;

Result<KeyItem> parse_key_item(PyObject* object) {
  if (PySlice_Check(object)) return KeyItem(Ref::borrow(object));
  Result<Expression> expression = extract_expression(object);
  if (!expression.ok()) return std::move(expression).error();
  return KeyItem(std::move(expression).value());
}

// A slice bound that the key gives: converted like any expression.
Result<std::optional<Expression>> slice_part(PyObject* part) {
  if (part == Py_None) return std::optional<Expression>{};
  Result<Expression> e = extract_expression(part);
  if (!e.ok()) return std::move(e).error();
  return std::optional<Expression>{std::move(e).value()};
}

// Replaces each slice by a generated element over its range. The parts of a
// slice are read start, stop, step, and the first failure ends the call.
Result<Ref> slice_variable(const Expression& variable, std::vector<KeyItem> items) {
  SubscriptList subscripts;
  std::vector<Expression> dummies;
  subscripts.reserve(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (Expression* e = std::get_if<Expression>(&items[k])) {
      subscripts.push_back(std::move(*e));
      continue;
    }
    auto* slice = reinterpret_cast<PySliceObject*>(std::get<Ref>(items[k]).get());
    std::optional<Expression> start = TW_TRY(slice_part(slice->start));
    std::optional<Expression> stop = TW_TRY(slice_part(slice->stop));
    if (!stop) stop = TW_TRY(DummyIndexedVar::default_stop(variable, k, items.size()));
    if (std::optional<Expression> step = TW_TRY(slice_part(slice->step)))
      return DummyIndexedVar::step_error(variable, k, *step);
    Expression dummy = TW_TRY(DummyIndexedVar::dummy_index(variable, k, start ? std::move(*start) : Expression::integer(0),
                                                           std::move(*stop)));
    dummies.push_back(dummy);
    subscripts.push_back(std::move(dummy));
  }
  DummyIndexedVar indexed = TW_TRY(DummyIndexedVar::try_new(variable, std::move(subscripts), std::move(dummies)));
  return wrap(dummy_indexed_var_class(), std::move(indexed));
}

Result<Ref> subscript_variable(const Expression& variable, SubscriptList subscripts) {
  return to_python(TW_TRY(DecisionVar::index_by(variable, std::move(subscripts))));
}

// The key is read as, in this order: one expression; one slice; a sequence
// (not a str) of expressions; a sequence of expressions and slices. The
// failures of the readings are discarded; none fitting is an IndexError.
// A plain tuple is never one expression, so `x[i, j]` skips that reading
// and the error text it would build.
Result<Ref> index_variable(const Expression& variable, PyObject* key) {
  if (!PyTuple_CheckExact(key)) {
    Result<Expression> single = extract_expression(key);
    if (single.ok()) return to_python(TW_TRY(DecisionVar::index_by_moved(variable, std::span<Expression>(&*single, 1))));
    if (is_fatal_error(single.error())) return std::move(single).error();
  }
  if (PySlice_Check(key)) return slice_variable(variable, {KeyItem(Ref::borrow(key))});
  if (!PyUnicode_Check(key) && PySequence_Check(key)) {
    Result<std::vector<KeyItem>> items = read_list<KeyItem>(key, parse_key_item);
    if (items.ok()) {
      bool has_slice = false;
      for (const KeyItem& item : *items) has_slice = has_slice || std::holds_alternative<Ref>(item);
      if (has_slice) return slice_variable(variable, std::move(items).value());
      SubscriptList subscripts;
      subscripts.reserve(items->size());
      for (KeyItem& item : *items) subscripts.push_back(std::move(std::get<Expression>(item)));
      return subscript_variable(variable, std::move(subscripts));
    }
    if (is_fatal_error(items.error())) return std::move(items).error();
  }
  Ref shown = Ref::steal(PyObject_Repr(key));
  if (!shown) return fetch_error();
  Result<std::string> text = read_str(shown.get());
  if (!text.ok()) return std::move(text).error();
  return Error::of(ErrorClass::IndexError, "Invalid index: " + *text);
}

PyObject* get_item(PyObject* self, PyObject* key) {
  return guarded<PyObject*>(nullptr, [&] { return finish(index_variable(value_of<Expression>(self), key)); });
}

PyObject* get_name(PyObject* self, void*) {
  const std::string& name = record(self).name();
  return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* get_description(PyObject* self, void*) {
  const std::optional<std::string>& description = record(self).description();
  return description ? PyUnicode_FromStringAndSize(description->data(), static_cast<Py_ssize_t>(description->size()))
                     : PyUnicode_FromString("");
}

PyObject* get_ndim(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(record(self).ndim()); }

PyObject* get_shape(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python_sequence(SequenceType::Tuple, record(self).shape())); });
}

PyGetSetDef binary_getset[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"description", get_description, nullptr, nullptr, nullptr},
    {"ndim", get_ndim, nullptr, nullptr, nullptr},
    {"shape", get_shape, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The same, and the bounds.
PyGetSetDef bounded_getset[] = {
    binary_getset[0], binary_getset[1], binary_getset[2], binary_getset[3],
    {"lower_bound", child_getter<DecisionVar, &DecisionVar::lower_bound>, nullptr, nullptr, nullptr},
    {"upper_bound", child_getter<DecisionVar, &DecisionVar::upper_bound>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A decision variable divides only by what holds no decision variable, and
// never is a divisor; the divisor or dividend is converted first.
Result<Expression> divide(PyObject* receiver, PyObject* other) {
  Expression divisor = TW_TRY(extract_expression(other));
  return DecisionVar::try_div(value_of<Expression>(receiver), std::move(divisor));
}

Result<Expression> divided(PyObject* other, PyObject* receiver) {
  Expression dividend = TW_TRY(extract_expression(other));
  return DecisionVar::err_rdiv(value_of<Expression>(receiver), dividend);
}

template <DecisionVarKind Kind>
PyTypeObject* type() {
  return decision_var_class(Kind);
}

template <DecisionVarKind Kind>
constexpr ArithmeticRow kArithmetic{type<Kind>, /*remainder=*/false, divide, divided};

template <DecisionVarKind Kind>
PyTypeObject* build() {
  auto k = static_cast<std::size_t>(Kind);
  ClassSpec spec = expression_class_spec(kNames[k], kDocs[k], construct<Kind>);
  spec.getset = Kind == DecisionVarKind::Binary ? binary_getset : bounded_getset;
  // A mapping only: indexing without sequence item access, so instances are
  // neither iterable nor sized.
  spec.slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(get_item)});
  add_arithmetic_slots<&kArithmetic<Kind>>(spec.slots);
  return build_class(spec);
}

}  // namespace

PyTypeObject* decision_var_class(DecisionVarKind kind) {
  using enum DecisionVarKind;
  static PyTypeObject* (*const classes[])() = {
      class_once<build<Binary>>,      class_once<build<Integer>>,        class_once<build<Continuous>>,
      class_once<build<SemiInteger>>, class_once<build<SemiContinuous>>,
  };
  return classes[static_cast<std::size_t>(kind)]();
}

}  // namespace tw::py
