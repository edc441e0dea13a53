#include "binding/expression_class.hpp"

#include <cstring>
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

// Objects of the expression and condition classes come and go by the
// million where a walk hands every node to Python code (replace), so the
// last few freed are kept and reused: every one of these classes has
// objects of the one size below and no collector tracking. The interpreter
// lock serialises access. Under AddressSanitizer none is kept, so that a
// reference-counting slip still shows as a use after free.
class FreedObjects {
 public:
  static constexpr std::size_t kBytes = sizeof(Object<Expression>);
  static_assert(sizeof(Object<ConditionalExpr>) == kBytes);

  PyObject* take() noexcept { return count_ == 0 ? nullptr : kept_[--count_]; }
  bool keep(PyObject* self) noexcept {
    if (count_ == kCapacity) return false;
    kept_[count_++] = self;
    return true;
  }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr std::size_t kCapacity = 0;
#else
  static constexpr std::size_t kCapacity = 64;
#endif
  PyObject* kept_[kCapacity > 0 ? kCapacity : 1];
  std::size_t count_ = 0;
};

FreedObjects freed_objects;

// tp_alloc: zero-filled memory holding one reference, as the default gives.
PyObject* alloc_node_object(PyTypeObject* type, Py_ssize_t items) {
  PyObject* self = items == 0 ? freed_objects.take() : nullptr;
  if (self == nullptr) return PyType_GenericAlloc(type, items);
  std::memset(static_cast<void*>(self), 0, FreedObjects::kBytes);
  return PyObject_Init(self, type);
}

template <class T>
void dealloc_node_object(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  value_of<T>(self).~T();
  if (!freed_objects.keep(self)) type->tp_free(self);
  Py_DECREF(type);
}

// The members every expression and condition class shows itself with, and
// the allocation they share.
template <class T>
void add_common_members(ClassSpec& spec) {
  spec.dealloc = &dealloc_node_object<T>;
  spec.shared_method_groups = {latex_members};
  spec.shared_slots = {
      {Py_tp_str, reinterpret_cast<void*>(str)},
      {Py_tp_repr, reinterpret_cast<void*>(repr)},
      {Py_tp_alloc, reinterpret_cast<void*>(alloc_node_object)},
  };
}

}  // namespace

ClassSpec expression_class_spec(const char* qualified_name, const char* doc, newfunc constructor) {
  ClassSpec spec = class_spec<Expression>(qualified_name, doc, constructor);
  spec.slots = {
      {Py_nb_bool, reinterpret_cast<void*>(refuse_truth)},
      {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
  };
  add_common_members<Expression>(spec);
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
  add_common_members<ConditionalExpr>(spec);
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
