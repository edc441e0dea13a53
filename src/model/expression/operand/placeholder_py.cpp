// Python class Placeholder.
#include "binding/args.hpp"
#include "binding/arithmetic_slots.hpp"
#include "binding/classes.hpp"
#include "binding/expression_class.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/operand_py.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "schema/dim_expr.hpp"

namespace tw::py {

namespace {

// Reads the node held by a Placeholder object; as<Placeholder> assumes self was made by this
// class.
const Placeholder& placeholder(PyObject* self) { return value_of<Expression>(self).as<Placeholder>(); }

Result<std::optional<Expression>> read_shape_entry(PyObject* item) {
  // None stands for "the length of the data" on that axis and becomes an empty entry.
  if (item == Py_None) return std::optional<Expression>{};
  Result<Expression> e = extract_expression(item);
  if (!e.ok()) return std::move(e).error();
  return std::optional<Expression>(std::move(e).value());
}

Result<Rc<Placeholder>> read_placeholder(PyObject* const* arg) {
  Result<std::string> name = read_str(arg[0]);
  if (!name.ok()) return argument_error("name", std::move(name).error());
  std::optional<std::uint64_t> ndim;
  // nullptr means the argument was not passed; an explicit None is treated the same way.
  if (arg[1] != nullptr && arg[1] != Py_None) {
    Result<std::uint64_t> n = read_u64(arg[1]);
    if (!n.ok()) return argument_error("ndim", std::move(n).error());
    ndim = *n;
  }
  std::optional<Placeholder::Shape> shape;
  if (arg[2] != nullptr && arg[2] != Py_None) {
    // Every entry is read with read_shape_entry, and any failure is reported against "shape".
    Result<Placeholder::Shape> s = read_list<std::optional<Expression>>(arg[2], read_shape_entry);
    if (!s.ok()) return argument_error("shape", std::move(s).error());
    shape = std::move(s).value();
  }
  std::optional<PyDataType> dtype;
  if (arg[3] != nullptr && arg[3] != Py_None) {
    PyTypeObject* type = data_type_class();
    if (type == nullptr) return fetch_error();
    // dtype must be a DataType instance; nothing else is converted.
    if (!PyObject_TypeCheck(arg[3], type)) return argument_error("dtype", cannot_convert(arg[3], "DataType"));
    dtype = value_of<PyDataType>(arg[3]);
  }
  bool jagged = false;
  // Unlike the other optional arguments, None is not special-cased here: it goes to read_bool.
  if (arg[4] != nullptr) {
    Result<bool> j = read_bool(arg[4]);
    if (!j.ok()) return argument_error("jagged", std::move(j).error());
    jagged = *j;
  }
  // Text errors are returned as they are, without an argument name added.
  LatexAndDescription texts = TW_TRY(read_latex_description(arg[5], arg[6]));
  // Mismatched ndim and shape are rejected by try_new, after all arguments have been read.
  return Placeholder::try_new(std::move(name).value(), ndim, std::move(shape), dtype, jagged,
                              std::move(texts.description), std::move(texts.latex));
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"name", "ndim", "shape", "dtype", "jagged", "latex", "description"};
    // All seven slots are filled in the order of `names`, so arg[k] below is the k-th named
    // argument.
    static const Signature sig = signature("Placeholder", names, 1, 1);
    PyObject* arg[7];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<Rc<Placeholder>> p = read_placeholder(arg);
    if (!p.ok()) return finish(std::move(p).error());
    return finish(wrap(type, Expression(*p)));
  });
}

PyObject* get_name(PyObject* self, void*) { return str_object(placeholder(self).name()); }

PyObject* get_ndim(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(placeholder(self).ndim()); }

// One item per axis: the stated length, or the array length of the data
// along that axis; each must be a valid dimension. The handle is a copy:
// allocating the tuple may run a collection, whose finalizers could drop
// the node the object held.
Result<Ref> shape_tuple(Expression self) {
  // p refers into the handle `self`, which this function owns, so the node outlives the tuple
  // allocation.
  const Placeholder& p = self.as<Placeholder>();
  Ref tuple = TW_TRY(new_tuple(p.ndim()));
  for (std::uint64_t k = 0; k < p.ndim(); ++k) {
    // With no shape (ndim given alone) every axis falls back to the data's array length.
    const std::optional<Expression>* entry = p.shape() ? &(*p.shape())[k] : nullptr;
    // Example: shape [N, None] gives N for axis 0 and the array length of axis 1 for axis 1.
    Expression item = (entry && *entry) ? **entry : Expression(TW_TRY(ArrayLength::try_new(self, k)));
    // dim_expr checks each item as a dimension; the first failure ends the call through TW_TRY.
    item = TW_TRY(dim_expr(std::move(item)));
    Ref object = TW_TRY(to_python(std::move(item)));
    // PyTuple_SET_ITEM takes over the reference, so the Ref gives it up with release.
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(k), object.release());
  }
  return tuple;
}

PyObject* get_shape(PyObject* self, void*) {
  // The held expression is passed by value, giving shape_tuple the copy it needs.
  return guarded<PyObject*>(nullptr, [&] { return finish(shape_tuple(value_of<Expression>(self))); });
}

PyObject* get_dtype(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    std::optional<PyDataType> t = placeholder(self).dtype();
    // A placeholder without a dtype returns None, with a new reference as a getter must.
    if (!t) return Py_NewRef(Py_None);
    return finish(wrap(data_type_class(), *t));
  });
}

PyObject* get_jagged(PyObject* self, void*) { return PyBool_FromLong(placeholder(self).jagged()); }

PyObject* get_description(PyObject* self, void*) { return optional_str_object(placeholder(self).description()); }

PyGetSetDef getset[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"ndim", get_ndim, nullptr, nullptr, nullptr},
    {"shape", get_shape, nullptr, nullptr, nullptr},
    {"dtype", get_dtype, nullptr, nullptr, nullptr},
    {"jagged", get_jagged, nullptr, nullptr, nullptr},
    {"description", get_description, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr ArithmeticRow kArithmetic{placeholder_class};

PyTypeObject* build() {
  ClassSpec spec = operand_class_spec(
      "tarnwick.Placeholder",
      "Placeholder(name, *, ndim=None, shape=None, dtype=None, jagged=False, latex=None, description=None)\n--\n\n",
      construct, getset);
  // The arithmetic operators of the class come from kArithmetic, which is tied to
  // placeholder_class.
  add_arithmetic_slots<&kArithmetic>(spec.slots);
  return build_class(spec);
}

}  // namespace

PyTypeObject* placeholder_class() { return class_once<build>(); }

}  // namespace tw::py
