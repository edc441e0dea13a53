// Python class Element.
#include "binding/args.hpp"
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/operand_py.hpp"

namespace tw::py {

namespace {

// Reads the node held by an Element object; as<Element> assumes self was made by this class, as
// every getter below is.
const Element& element(PyObject* self) { return value_of<Expression>(self).as<Element>(); }

// The forms of `belong_to`, first match wins. An integer, a pair of
// expressions or an expression is a range, and the range check decides;
// a placeholder, element or subscript that fails is passed over.
Result<Set> read_set(PyObject* object) {
  // PyLong_AsLongLong reports failure as -1 with an error set, so -1 without a pending error is a
  // real value. Example: belong_to=5 gives the range 0 to 5.
  long long n = PyLong_AsLongLong(object);
  if (n != -1 || !PyErr_Occurred()) return Set(TW_TRY(Range::try_new(Expression::integer(0), Expression::integer(n))));
  // The failed integer read leaves a Python error pending; it is dropped here, and returned only
  // when discard_attempt_error reports it as fatal.
  if (auto fatal = discard_attempt_error()) return std::move(*fatal);

  if (PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2) {
    Result<Expression> start = extract_expression(PyTuple_GET_ITEM(object, 0));
    // end is read only if start succeeded; otherwise start's error is copied in, so `failed` below
    // always names the first failing item.
    Result<Expression> end = start.ok() ? extract_expression(PyTuple_GET_ITEM(object, 1)) : start;
    if (start.ok() && end.ok()) return Set(TW_TRY(Range::try_new(std::move(start).value(), std::move(end).value())));
    Error& failed = start.ok() ? end.error() : start.error();
    // A Python-class error must reach the user; any other conversion error lets the object fall
    // through to the next form.
    if (failed.cls == ErrorClass::Python) return std::move(failed);
  }

  Result<Expression> bound = extract_expression(object);
  // A lone expression b means the range 0 to b; a range that try_new rejects is returned through
  // TW_TRY and is not retried as a later form.
  if (bound.ok()) return Set(TW_TRY(Range::try_new(Expression::integer(0), std::move(bound).value())));
  if (bound.error().cls == ErrorClass::Python) return std::move(bound).error();

  if (std::optional<Expression> operand = TW_TRY(read_array_operand(object))) {
    Result<Set> set = Set::try_from(std::move(*operand));
    // If try_from rejects the operand, the object falls through to the generic type error below.
    if (set.ok()) return set;
  }
  return Error::type("failed to convert into a set");
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"name", "belong_to", "latex", "description"};
    static const Signature sig = signature("Element", names, 2, 2);
    PyObject* arg[4];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<std::string> name = read_str(arg[0]);
    if (!name.ok()) return finish(argument_error("name", std::move(name).error()));
    // Texts are read before the set, so a bad latex or description is reported ahead of a bad
    // belong_to; name is checked first of all.
    Result<LatexAndDescription> texts = read_latex_description(arg[2], arg[3]);
    if (!texts.ok()) return finish(std::move(texts).error());
    Result<Set> set = read_set(arg[1]);
    if (!set.ok()) return finish(std::move(set).error());
    Result<Rc<Element>> e = Element::try_new(std::move(name).value(), std::move(set).value(),
                                             std::move(texts->description), std::move(texts->latex));
    if (!e.ok()) return finish(std::move(e).error());
    return finish(wrap(type, Expression(*e)));
  });
}

PyObject* get_name(PyObject* self, void*) { return str_object(element(self).name()); }
PyObject* get_ndim(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(element(self).ndim()); }
PyObject* get_description(PyObject* self, void*) { return optional_str_object(element(self).description()); }

PyObject* get_belong_to(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    const Set& set = element(self).belong_to();
    // A range set comes back as a new Range object over its two bounds; any other set is returned
    // as the Python object of its operand.
    if (set.kind() == SetKind::Range) return finish(wrap(range_class(), Range{set.start(), set.end()}));
    return finish(to_python(set.operand()));
  });
}

PyObject* get_shape(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    const Expression& e = value_of<Expression>(self);
    // One ArrayLength item per axis, from 0 to ndim-1.
    return finish(array_length_tuple(e, element(self).ndim()));
  });
}

PyGetSetDef getset[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"ndim", get_ndim, nullptr, nullptr, nullptr},
    {"belong_to", get_belong_to, nullptr, nullptr, nullptr},
    {"description", get_description, nullptr, nullptr, nullptr},
    {"shape", get_shape, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr ArithmeticRow kArithmetic{element_class};

PyTypeObject* build() {
  ClassSpec spec = operand_class_spec("tarnwick.Element",
                                         "Element(name, belong_to, *, latex=None, description=None)\n--\n\n", construct, getset);
  add_arithmetic_slots<&kArithmetic>(spec.slots);
  return build_class(spec);
}

}  // namespace

PyTypeObject* element_class() { return class_once<build>(); }

}  // namespace tw::py
