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

PyTypeObject* operator_class(PyTypeObject*& slot, const char* qualified_name, PyGetSetDef* getset,
                             AddSlots add_slots) {
  if (slot == nullptr) {
    ClassSpec spec = expression_class_spec(qualified_name);
    spec.getset = getset;
    add_slots(spec.slots);
    slot = build_class(spec);
  }
  return slot;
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
