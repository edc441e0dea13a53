#pragma once
// Forall lists from and to Python, and the members that the classes holding
// one (Constraint, CustomPenaltyTerm) share.
#include "binding/args.hpp"
#include "binding/object.hpp"
#include "model/forall.hpp"

namespace tw::py {

// The `forall` argument: an entry (an Element, or a 2-tuple of an Element
// and None or a condition) or a sequence of entries, which must make a list
// by ForallList::try_from. Every failure is the TypeError "failed to create
// a forall list object", except the exceptions no attempt may swallow.
// None (or an argument not given, null) is the empty list.
Result<ForallList> read_forall_list(PyObject* object);

// A new list of (Element, condition or None) tuples.
Result<Ref> to_python(const ForallList& forall);

// Members of a class whose objects hold a T with name(), forall(), text()
// and latex_string(): constraints and custom penalty terms.
template <class T>
struct HolderMembers {
  // The constructor `Class(name, expression, *, forall=None)`: the name, the
  // body read by `read_body` and the forall list, each argument's TypeError
  // naming it, then `make` with the three.
  template <class Body, Result<Body> (*read_body)(PyObject*), Result<T> (*make)(std::string, Body, ForallList)>
  static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
      static const char* const names[] = {"name", "expression", "forall"};
      const Signature sig = signature(type_name(type), names, 2, 2);
      PyObject* arg[3];
      if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
      Result<std::string> name = read_str(arg[0]);
      if (!name.ok()) return finish(argument_error("name", std::move(name).error()));
      Result<Body> body = read_body(arg[1]);
      if (!body.ok()) return finish(argument_error("expression", std::move(body).error()));
      Result<ForallList> forall = read_forall_list(arg[2]);
      if (!forall.ok()) return finish(argument_error("forall", std::move(forall).error()));
      Result<T> made = make(std::move(name).value(), std::move(body).value(), std::move(forall).value());
      if (!made.ok()) return finish(std::move(made).error());
      return finish(wrap(type, std::move(made).value()));
    });
  }

  // The class: its own methods and getters, str() and repr() one text.
  static ClassSpec spec(const char* qualified_name, const char* doc, newfunc constructor, PyMethodDef* methods,
                        PyGetSetDef* getset) {
    ClassSpec out = class_spec<T>(qualified_name, doc, constructor);
    out.methods = methods;
    out.getset = getset;
    out.slots = {
        {Py_tp_str, reinterpret_cast<void*>(text)},
        {Py_tp_repr, reinterpret_cast<void*>(text)},
    };
    return out;
  }

  static PyObject* get_name(PyObject* self, void*) { return str_object(value_of<T>(self).name()); }
  static PyObject* get_forall(PyObject* self, void*) {
    return guarded<PyObject*>(nullptr, [&] { return finish(to_python(value_of<T>(self).forall())); });
  }
  static PyObject* text(PyObject* self) {
    return guarded<PyObject*>(nullptr, [&] { return str_object(value_of<T>(self).text()); });
  }
  static PyObject* repr_latex(PyObject* self, PyObject*) {
    return guarded<PyObject*>(nullptr,
                              [&] { return str_object(holder_latex_array(value_of<T>(self).latex_string())); });
  }
};

}  // namespace tw::py
