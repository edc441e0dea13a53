#include "binding/expression_class.hpp"

#include <optional>
#include <string>

#include "binding/args.hpp"
#include "print/printer.hpp"

namespace tw::py {

namespace {

// The node an expression or condition object holds; both kinds of handle
// share the one layout of TreeRef.
TreeRef& held(PyObject* self) noexcept { return value_of<Expression>(self); }

PyObject* set_latex(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    static const char* const names[] = {"latex"};
    static const Signature sig = signature("set_latex", names, 0);
    PyObject* arg[1];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    Result<std::optional<std::string>> latex = read_optional_str(arg[0]);
    if (!latex.ok()) return finish(argument_error("latex", std::move(latex).error()));
    TreeRef& value = held(self);
    // Literals carry no user LaTeX; their class renders itself and takes
    // neither this method nor the shared _repr_latex_.
    std::optional<std::string>* slot = value.is_number() ? nullptr : value.mutable_node().mutable_custom_latex();
    if (slot == nullptr) return finish(Error::of(ErrorClass::AttributeError, "this object has no user LaTeX"));
    *slot = std::move(*latex);
    Py_RETURN_NONE;
  });
}

PyObject* str(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return str_object(render(held(self), PrintMode::Str)); });
}

PyObject* repr(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] { return str_object(render(held(self), PrintMode::Repr)); });
}

// The user LaTeX wins here even for conditions, whose user LaTeX the printer
// ignores when they are nested.
PyObject* repr_latex(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    const TreeRef& value = held(self);
    const std::optional<std::string>* own = value.custom_latex();
    std::string text = "$$\\displaystyle ";
    text += own != nullptr && own->has_value() ? **own : render(value, PrintMode::Latex);
    text += "$$";
    return str_object(text);
  });
}

// Setting a user LaTeX and showing it belong together: a class that brings
// its own _repr_latex_ has no user LaTeX to set.
PyMethodDef latex_members[] = {
    {"set_latex", reinterpret_cast<PyCFunction>(set_latex), METH_VARARGS | METH_KEYWORDS,
     "set_latex($self, latex=None)\n--\n\n"},
    {"_repr_latex_", repr_latex, METH_NOARGS, "_repr_latex_($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

namespace {

// The members every expression and condition class shows itself with.
void add_common_members(ClassSpec& spec) {
  spec.shared_method_groups = {latex_members};
  spec.shared_slots = {
      {Py_tp_str, reinterpret_cast<void*>(str)},
      {Py_tp_repr, reinterpret_cast<void*>(repr)},
  };
}

}  // namespace

ClassSpec expression_class_spec(const char* qualified_name, const char* doc, newfunc constructor) {
  ClassSpec spec = class_spec<Expression>(qualified_name, doc, constructor);
  spec.slots = {
      {Py_nb_bool, reinterpret_cast<void*>(refuse_truth)},
      {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
  };
  add_common_members(spec);
  return spec;
}

namespace {

PyTypeObject* build_into(PyTypeObject*& slot, ClassSpec spec, PyGetSetDef* getset, AddSlots add_slots) {
  spec.getset = getset;
  if (add_slots != nullptr) add_slots(spec.slots);
  slot = build_class(spec);
  return slot;
}

}  // namespace

PyTypeObject* operator_class(PyTypeObject*& slot, const char* qualified_name, PyGetSetDef* getset,
                             AddSlots add_slots) {
  return slot != nullptr ? slot : build_into(slot, expression_class_spec(qualified_name), getset, add_slots);
}

ClassSpec condition_class_spec(const char* qualified_name) {
  ClassSpec spec = class_spec<ConditionalExpr>(qualified_name, nullptr, nullptr);
  spec.slots = {{Py_nb_bool, reinterpret_cast<void*>(refuse_truth)}};
  add_common_members(spec);
  return spec;
}

PyTypeObject* condition_class(PyTypeObject*& slot, const char* qualified_name, PyGetSetDef* getset,
                              AddSlots add_slots) {
  return slot != nullptr ? slot : build_into(slot, condition_class_spec(qualified_name), getset, add_slots);
}

Result<std::vector<Expression>> extract_operands(const char* function, const char* parameter, PyObject* args,
                                                 PyObject* kwargs) {
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)
    return Error::type(std::string(function) + "() takes no keyword arguments");
  Py_ssize_t n = PyTuple_GET_SIZE(args);
  std::vector<Expression> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Result<Expression> e = extract_expression(PyTuple_GET_ITEM(args, i));
    if (!e.ok()) return argument_error(parameter, std::move(e).error());
    out.push_back(std::move(e).value());
  }
  return out;
}

}  // namespace tw::py
