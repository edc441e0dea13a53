/*
 * Implements the indexing and array-length members shared by the Placeholder, Element and
 * Subscript classes. Python keys are read into a SubscriptKey and turned into a Subscript node,
 * and `len_at` and the shape tuples build ArrayLength nodes, each wrapped back into a Python
 * object. operand_class_spec installs `len_at` and `[]` on top of the expression class spec, so
 * each operand class gets both by building from it. Errors from the model are re-raised under
 * Python exception classes with their original class name kept in the message.
 */
#include "model/expression/operand/operand_py.hpp"

#include "binding/args.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "binding/expression_class.hpp"
#include "binding/object.hpp"
#include "model/expression/operand/array_length.hpp"
#include "model/expression/operand/operand.hpp"

namespace tw::py {

namespace {

// "ModelingError: <message>", raised as `cls`.
Error reraise_as(ErrorClass cls, const Error& error) {
  // exception_type maps the error's class to its Python exception type, whose name prefixes the
  // message, so the original class stays visible after the class changes.
  auto* type = reinterpret_cast<PyTypeObject*>(exception_type(error.cls));
  return Error::of(cls, std::string(type_name(type)) + ": " + error.message);
}

}  // namespace

Result<std::optional<Expression>> read_array_operand(PyObject* object) {
  // The three classes are tried in turn; the first match returns a copy of the object's
  // expression.
  for (PyTypeObject* (*type)() : {placeholder_class, element_class, subscript_class}) {
    PyTypeObject* t = type();
    // A class that could not be created leaves a Python error, which is fetched and returned
    // instead of a plain no-match.
    if (t == nullptr) return fetch_error();
    if (PyObject_TypeCheck(object, t)) return std::optional<Expression>(value_of<Expression>(object));
  }
  return std::optional<Expression>{};
}

std::span<Expression> SubscriptKey::items() noexcept {
  // With a single expression the span covers just it; otherwise it views the list, which is empty
  // if neither was filled.
  if (one) return {&*one, 1};
  return list;
}

Result<SubscriptKey> extract_subscript_key(PyObject* key) {
  SubscriptKey out;
  // A plain tuple is never one expression, so `q[k, k]` reads it as indices
  // at once, without building the error text of the other reading.
  if (!PyTuple_CheckExact(key)) {
    Result<Expression> one = extract_expression(key);
    if (one.ok()) {
      out.one = std::move(one).value();
      // The single expression is checked here, since the sequence path gets its check from
      // check_subscripts below.
      if (Status s = check_subscript_items(out.items()); !s.ok()) return std::move(s).error();
      return out;
    }
    // The failed attempt is discarded unless it must reach the user
    // (an interrupt raised by Python code during the conversion).
    if (one.error().cls == ErrorClass::Python) return std::move(one).error();
  }
  // Reached for an exact tuple or for a non-expression key; each item must convert to an
  // expression, and the first failure is returned through TW_TRY.
  SubscriptList list = TW_TRY(read_list<Expression>(key, extract_expression));
  out.list = TW_TRY(check_subscripts(std::move(list)));
  return out;
}

PyObject* operand_getitem(PyObject* self, PyObject* key) {
  return guarded<PyObject*>(nullptr, [&] {
    // The receiver is checked before the key is read, so a scalar operand fails with TypeError
    // whatever the key is.
    Result<Expression> variable = subscripted_variable(value_of<Expression>(self));
    if (!variable.ok()) return finish(reraise_as(ErrorClass::TypeError, variable.error()));
    Result<SubscriptKey> list = extract_subscript_key(key);
    if (!list.ok()) return finish(std::move(list).error());
    // try_new_moved takes the key's items, which are not used again after this call.
    Result<Rc<Subscript>> subscript = Subscript::try_new_moved(std::move(variable).value(), list->items());
    if (!subscript.ok()) return finish(reraise_as(ErrorClass::IndexError, subscript.error()));
    return finish(to_python(Expression(*subscript)));
  });
}

PyObject* operand_len_at(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&] {
    static const char* const names[] = {"axis", "latex", "description"};
    static const Signature sig = signature("len_at", names, 1, 1);
    PyObject* arg[3];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    // The axis must read as an unsigned 64-bit integer, so a negative axis fails here, reported
    // against "axis".
    Result<std::uint64_t> axis = read_u64(arg[0]);
    if (!axis.ok()) return finish(argument_error("axis", std::move(axis).error()));
    Result<LatexAndDescription> texts = read_latex_description(arg[1], arg[2]);
    if (!texts.ok()) return finish(std::move(texts).error());
    // An axis the operand does not have is rejected by length_at and returned unchanged.
    Result<Rc<ArrayLength>> length = length_at(value_of<Expression>(self), *axis);
    if (!length.ok()) return finish(std::move(length).error());
    Expression node(*length);
    // The node is edited only after the Expression owns it, and before it is shared with Python.
    ArrayLength& own = node.mutable_as<ArrayLength>();
    *own.mutable_custom_latex() = std::move(texts->latex);
    own.set_description(std::move(texts->description));
    return finish(to_python(std::move(node)));
  });
}

namespace {

PyMethodDef operand_methods[] = {
    {"len_at", reinterpret_cast<PyCFunction>(operand_len_at), METH_VARARGS | METH_KEYWORDS,
     "len_at($self, axis, *, latex=None, description=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

ClassSpec operand_class_spec(const char* qualified_name, const char* doc, newfunc constructor, PyGetSetDef* getset) {
  ClassSpec spec = expression_class_spec(qualified_name, doc, constructor);
  spec.methods = operand_methods;
  spec.getset = getset;
  // Py_mp_subscript is what makes `obj[key]` call operand_getitem.
  spec.slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(operand_getitem)});
  return spec;
}

Result<Ref> array_length_tuple(const Expression& operand, std::uint64_t ndim) {
  // The tuple starts with ndim empty slots; each is filled exactly once in the loop.
  Ref tuple = TW_TRY(new_tuple(ndim));
  for (std::uint64_t k = 0; k < ndim; ++k) {
    // Cannot fail: k is below the operand's dimensionality.
    Rc<ArrayLength> length = TW_TRY(ArrayLength::try_new(operand, k));
    Ref item = TW_TRY(to_python(Expression(length)));
    // PyTuple_SET_ITEM takes over the reference, so the Ref releases it rather than decrementing
    // it.
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(k), item.release());
  }
  return tuple;
}

}  // namespace tw::py
