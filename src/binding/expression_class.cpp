#include "binding/expression_class.hpp"

#include "binding/args.hpp"

namespace tw::py {

ClassSpec expression_class_spec(const char* qualified_name, const char* doc, newfunc constructor) {
  ClassSpec spec = class_spec<Expression>(qualified_name, doc, constructor);
  spec.slots = {
      {Py_nb_bool, reinterpret_cast<void*>(refuse_truth)},
      {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
  };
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
