// Python class ArrayLength.
#include "binding/args.hpp"
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/operand_py.hpp"
#include "print/printer.hpp"

namespace tw::py {

namespace {

// Reads self's value as an ArrayLength, which holds for objects of this class.
const ArrayLength& length(PyObject* self) { return value_of<Expression>(self).as<ArrayLength>(); }

// A copy of the operand of a Placeholder, Element or Subscript object.
Result<Expression> read_array(PyObject* object) {
  // An error from reading the operand passes up as it is. An empty optional means the object is
  // none of the accepted kinds and becomes a conversion error naming "Array".
  std::optional<Expression> operand = TW_TRY(read_array_operand(object));
  if (!operand) return cannot_convert(object, "Array");
  return std::move(*operand);
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"array", "axis", "latex", "description"};
    static const Signature sig = signature("ArrayLength", names, 2, 2);
    PyObject* arg[4];
    // The arguments are read in order, and each failure is wrapped with its argument's name before
    // the next one is read, so only the first bad argument is reported.
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<Expression> array = read_array(arg[0]);
    if (!array.ok()) return finish(argument_error("array", std::move(array).error()));
    Result<std::uint64_t> axis = read_u64(arg[1]);
    if (!axis.ok()) return finish(argument_error("axis", std::move(axis).error()));
    Result<LatexAndDescription> texts = read_latex_description(arg[2], arg[3]);
    if (!texts.ok()) return finish(std::move(texts).error());
    // Of the operand checks only this one applies here: a scalar operand
    // fails the axis check instead.
    if (array->code() == NodeCode::Subscript && array->has_decision_var())
      return finish(Error::modeling("the subscripted variable " + plain_text(*array) + " is a decision variable"));
    // Unlike length_at, a scalar placeholder, element or subscript reaches this point and is
    // refused by try_new's axis check, with the out-of-bounds message.
    Result<Rc<ArrayLength>> node = ArrayLength::try_new(std::move(array).value(), *axis, std::move(texts->latex),
                                                        std::move(texts->description));
    if (!node.ok()) return finish(std::move(node).error());
    // The wrapped object takes the Python type it was constructed with.
    return finish(wrap(type, Expression(*node)));
  });
}

// Converting the array to a Python object can fail, so this getter runs under guarded. The axis
// and description getters build their results directly.
PyObject* get_array(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] { return finish(to_python(length(self).array())); });
}
PyObject* get_axis(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(length(self).axis()); }
PyObject* get_description(PyObject* self, void*) { return optional_str_object(length(self).description()); }

PyGetSetDef getset[] = {
    {"array", get_array, nullptr, nullptr, nullptr},
    {"axis", get_axis, nullptr, nullptr, nullptr},
    {"description", get_description, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr ArithmeticRow kArithmetic{array_length_class};

PyTypeObject* build() {
  ClassSpec spec = expression_class_spec(
      "tarnwick.ArrayLength", "ArrayLength(array, axis, *, latex=None, description=None)\n--\n\n", construct);
  spec.getset = getset;
  // The arithmetic slots come from the row built for this class, so operators on ArrayLength
  // objects go through the shared expression arithmetic.
  add_arithmetic_slots<&kArithmetic>(spec.slots);
  return build_class(spec);
}

}  // namespace

// class_once runs build once and returns that same type object on every later call.
PyTypeObject* array_length_class() { return class_once<build>(); }

}  // namespace tw::py
