// Python class Interpreter.
#include "binding/args.hpp"
#include "binding/borrow.hpp"
#include "binding/classes.hpp"
#include "interpreter/instance_data_py.hpp"
#include "interpreter/interpreter.hpp"

namespace tw::py {

namespace {

using Body = Result<Ref>;

// The data of a dict, taken in its order from a snapshot of its items, so
// that a conversion running Python code cannot disturb the walk.
Result<InstanceDataMap> read_instance_data_dict(PyObject* dict) {
  Ref items = Ref::steal(PyDict_Items(dict));
  if (!items) return fetch_error();
  InstanceDataMap out;
  Py_ssize_t n = PyList_GET_SIZE(items.get());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    std::string key = TW_TRY(read_str(PyTuple_GET_ITEM(item, 0)));
    InstanceDataValue value = TW_TRY(read_instance_data(PyTuple_GET_ITEM(item, 1)));
    out.insert_or_assign(std::move(key), std::move(value));
  }
  return out;
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"instance_data"};
  static const Signature sig = signature("Interpreter", names, 1);
  return call_function<1>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    if (!PyDict_Check(arg[0])) return argument_error("instance_data", cannot_convert(arg[0], "PyDict"));
    InstanceDataMap data = TW_TRY(read_instance_data_dict(arg[0]));
    return wrap(type, Interpreter{std::move(data), {}});
  });
}

PyObject* insert_instance_data(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"key", "value"};
  static const Signature sig = signature("insert_instance_data", names, 2);
  return call_function<2>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    std::string key = TW_TRY(for_argument("key", read_str(arg[0])));
    InstanceDataValue value = TW_TRY(for_argument("value", read_instance_data(arg[1])));
    return with_exclusive<Interpreter>(self, [&](Interpreter& interpreter) -> Body {
      interpreter.instance_data.insert_or_assign(std::move(key), std::move(value));
      return Ref::borrow(Py_None);
    });
  });
}

PyObject* get_instance_data(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"key"};
  static const Signature sig = signature("get_instance_data", names, 1);
  return call_function<1>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    std::string key = TW_TRY(for_argument("key", read_str(arg[0])));
    return with_shared<Interpreter>(self, [&](const Interpreter& interpreter) -> Body {
      auto found = interpreter.instance_data.find(key);
      if (found == interpreter.instance_data.end())
        return Error::of(ErrorClass::InterpreterError, "Unknown instance data name '" + key + "'");
      return instance_data_to_python(found->second);
    });
  });
}

PyObject* instance_data(PyObject* self, PyObject*) {
  return guarded<PyObject*>(nullptr, [&] {
    return finish(with_shared<Interpreter>(self, [&](const Interpreter& interpreter) -> Body {
      Ref dict = Ref::steal(PyDict_New());
      if (!dict) return fetch_error();
      for (const auto& [name, value] : interpreter.instance_data) {
        Ref object = TW_TRY(instance_data_to_python(value));
        Ref key = Ref::steal(str_object(name));
        if (!key || PyDict_SetItem(dict.get(), key.get(), object.get()) < 0) return fetch_error();
      }
      return dict;
    }));
  });
}

PyCFunction keywords(PyObject* (*f)(PyObject*, PyObject*, PyObject*)) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef methods[] = {
    {"insert_instance_data", keywords(insert_instance_data), METH_VARARGS | METH_KEYWORDS,
     "insert_instance_data($self, key, value)\n--\n\n"},
    {"get_instance_data", keywords(get_instance_data), METH_VARARGS | METH_KEYWORDS,
     "get_instance_data($self, key)\n--\n\n"},
    {"instance_data", instance_data, METH_NOARGS, "instance_data($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const char kDoc[] =
    "Interpreter(instance_data)\n--\n\n"
    "Interpreter of the Tarnwick AST.\n\n"
    "It creates a QELD instance from the model, registers the IDs of decision variables, and manages the "
    "instance data substituted into placeholders.\n";

PyTypeObject* build() {
  ClassSpec spec = mutable_class_spec<Interpreter>("tarnwick.Interpreter", kDoc, construct);
  spec.methods = methods;
  return build_class(spec);
}

}  // namespace

PyTypeObject* interpreter_class() { return class_once<build>(); }

}  // namespace tw::py
