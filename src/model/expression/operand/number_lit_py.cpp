// Python class NumberLit: a constant leaf of the expression tree.
#include "binding/args.hpp"
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "binding/expression_class.hpp"
#include "binding/object.hpp"
#include "model/expression/expression.hpp"
#include "model/expression/operand/data_type.hpp"
#include "print/print_mode.hpp"

namespace tw::py {

namespace {

// read_number yields an error, a number, or an empty optional for an unconvertible object; only
// the empty case becomes this type error naming the object's type.
Result<NumericValue> read_value(PyObject* object) {
  Result<std::optional<NumericValue>> number = read_number(object);
  if (!number.ok()) return std::move(number).error();
  if (*number) return **number;
  return Error::type(std::string("'") + type_name(Py_TYPE(object)) +
                     "' object cannot be converted to a 64-bit integer or float");
}

NumericValue number(PyObject* self) { return value_of<Expression>(self).number(); }

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"value"};
    static const Signature sig = signature("NumberLit", names, 1);
    PyObject* arg[1];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<NumericValue> v = read_value(arg[0]);
    if (!v.ok()) return finish(argument_error("value", std::move(v).error()));
    return finish(wrap(type, Expression(*v)));
  });
}

PyObject* get_value(PyObject* self, void*) {
  NumericValue v = number(self);
  // The tag decides the Python type, so NumberLit(2.0).value stays the float 2.0 and
  // NumberLit(2).value the int 2.
  return v.is_integer() ? PyLong_FromLongLong(v.as_integer()) : PyFloat_FromDouble(v.as_float());
}

PyObject* get_dtype(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    // dtype follows the tag alone: 2.0 is Float even though its value is integral.
    PyDataType t = number(self).is_integer() ? PyDataType::Integer : PyDataType::Float;
    return finish(wrap(data_type_class(), t));
  });
}

// Shared by str, repr and _repr_latex_, which differ only in the PrintMode passed to
// write_number_lit.
PyObject* render(PyObject* self, PrintMode mode) {
  return guarded<PyObject*>(nullptr, [&] {
    std::string out;
    write_number_lit(out, number(self), mode);
    // The explicit size copies exactly the bytes written, without relying on a terminator.
    return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
  });
}

PyObject* str(PyObject* self) { return render(self, PrintMode::Str); }
PyObject* repr(PyObject* self) { return render(self, PrintMode::Repr); }
PyObject* repr_latex(PyObject* self, PyObject*) { return render(self, PrintMode::Latex); }

PyMethodDef methods[] = {
    {"_repr_latex_", repr_latex, METH_NOARGS, "_repr_latex_($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"value", get_value, nullptr, nullptr, nullptr},
    {"dtype", get_dtype, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr ArithmeticRow kArithmetic{number_lit_class};

PyTypeObject* build() {
    // Built from the plain expression spec, not operand_class_spec, so a literal gets neither `[]`
    // nor `len_at`; str and repr slots are added here instead.
    ClassSpec spec = expression_class_spec("tarnwick.NumberLit", "NumberLit(value)\n--\n\n", construct);
    spec.methods = methods;
    spec.getset = getset;
    spec.slots.push_back({Py_tp_str, reinterpret_cast<void*>(str)});
    spec.slots.push_back({Py_tp_repr, reinterpret_cast<void*>(repr)});
    add_arithmetic_slots<&kArithmetic>(spec.slots);
    return build_class(spec);
}

}  // namespace

PyTypeObject* number_lit_class() { return class_once<build>(); }

}  // namespace tw::py
