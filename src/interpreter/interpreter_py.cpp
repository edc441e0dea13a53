// Python class Interpreter.
#include "binding/args.hpp"
#include "binding/borrow.hpp"
#include "binding/classes.hpp"
#include "binding/convert.hpp"
#include "constraint_hints/hints_py.hpp"
#include "interpreter/instance_data_py.hpp"
#include "interpreter/interpreter.hpp"
#include "model/constraint.hpp"
#include "model/problem.hpp"
#include "qeld/v1/convert_py.hpp"

namespace tw::py {

namespace {

using Body = Result<Ref>;

// The data of a dict, taken in its order from a snapshot of its items, so
// that a conversion running Python code cannot disturb the walk.
Result<InstanceDataMap> read_instance_data_dict(PyObject* dict) {
  // The items list is a new list of two-item tuples, so the unchecked list and tuple macros below
  // index it without bounds checks.
  Ref items = Ref::steal(PyDict_Items(dict));
  if (!items) return fetch_error();
  InstanceDataMap out;
  Py_ssize_t n = PyList_GET_SIZE(items.get());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    // A key that is not a str fails the whole read; nothing already converted is returned.
    std::string key = TW_TRY(read_str(PyTuple_GET_ITEM(item, 0)));
    // Each value goes through the same candidate order as insert_instance_data, so a refused value
    // reports the TypeError with its repr and the interpreter is never built.
    InstanceDataValue value = TW_TRY(read_instance_data(PyTuple_GET_ITEM(item, 1)));
    // Should two keys read to the same string, the later item in dict order wins.
    out.insert_or_assign(std::move(key), std::move(value));
  }
  return out;
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // Only one parameter, so `arg` has a single slot, always filled once the signature check passes.
  static const char* const names[] = {"instance_data"};
  static const Signature sig = signature("Interpreter", names, 1);
  return call_function<1>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    // PyDict_Check also accepts dict subclasses; anything else is reported against the argument
    // name with "PyDict" as the wanted type.
    if (!PyDict_Check(arg[0])) return argument_error("instance_data", cannot_convert(arg[0], "PyDict"));
    // The data is read before any Interpreter exists, so a failure leaves no half-built object
    // behind.
    InstanceDataMap data = TW_TRY(read_instance_data_dict(arg[0]));
    Interpreter interpreter;
    interpreter.instance_data = std::move(data);
    // The new object is made of `type`, which may be a Python subclass of Interpreter.
    return wrap(type, std::move(interpreter));
  });
}

PyObject* insert_instance_data(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"key", "value"};
  static const Signature sig = signature("insert_instance_data", names, 2);
  return call_function<2>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    // Both arguments are converted before the interpreter is borrowed, so a refused value leaves
    // the stored data unchanged.
    std::string key = TW_TRY(for_argument("key", read_str(arg[0])));
    InstanceDataValue value = TW_TRY(for_argument("value", read_instance_data(arg[1])));
    return with_exclusive<Interpreter>(self, [&](Interpreter& interpreter) -> Body {
      // An existing key has its value replaced, not merged.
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
    // A shared borrow suffices here, because the lookup does not change the interpreter.
    return with_shared<Interpreter>(self, [&](const Interpreter& interpreter) -> Body {
      auto found = interpreter.instance_data.find(key);
      // A missing key is an InterpreterError rather than a KeyError.
      if (found == interpreter.instance_data.end())
        return Error::of(ErrorClass::InterpreterError, "Unknown instance data name '" + key + "'");
      // The Python object returned is new on each call, so changing it does not change the stored
      // value.
      return instance_data_to_python(found->second);
    });
  });
}

PyObject* instance_data(PyObject* self, PyObject*) {
  // The flat guarded/finish wrapping is used because METH_NOARGS methods and getters do not go
  // through call_function.
  return guarded<PyObject*>(nullptr, [&] {
    return finish(with_shared<Interpreter>(self, [&](const Interpreter& interpreter) -> Body {
      Ref dict = Ref::steal(PyDict_New());
      if (!dict) return fetch_error();
      // The dict is filled in unordered_map iteration order, so its key order is unspecified and
      // may differ from the order of insertion.
      for (const auto& [name, value] : interpreter.instance_data) {
        Ref object = TW_TRY(instance_data_to_python(value));
        Ref key = Ref::steal(str_object(name));
        // On any failure the partly filled dict is released by its Ref and the Python error is
        // returned.
        if (!key || PyDict_SetItem(dict.get(), key.get(), object.get()) < 0) return fetch_error();
      }
      return dict;
    }));
  });
}

PyObject* get_num_decision_variables(PyObject* self, void*) {
  return guarded<PyObject*>(nullptr, [&] {
    return finish(with_shared<Interpreter>(self, [](const Interpreter& interpreter) -> Body {
      // The count reported is the namespace's last id; it is read under a shared borrow, so
      // evaluations running at the same time cannot change it.
      return Ref::steal(PyLong_FromUnsignedLongLong(interpreter.dvar_namespace.last_id()));
    }));
  });
}

PyObject* get_decision_variable_by_id(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"id"};
  static const Signature sig = signature("get_decision_variable_by_id", names, 1);
  return call_function<1>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    // read_u64 refuses negative and non-integer ids, and the failure is reported against "id".
    std::uint64_t id = TW_TRY(for_argument("id", read_u64(arg[0])));
    return with_shared<Interpreter>(self, [&](const Interpreter& interpreter) -> Body {
      // An unknown id comes back as the namespace's own error.
      qeld::v1::DecisionVariable v = TW_TRY(interpreter.dvar_namespace.get_by_id(id));
      return qeld::v1::to_python(v);
    });
  });
}

PyObject* get_decision_variable_by_name(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"name", "subscript"};
  // One required parameter out of two names: `subscript` may be omitted, leaving `arg[1]` null.
  static const Signature sig = signature("get_decision_variable_by_name", names, 1);
  return call_function<2>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    std::string name = TW_TRY(for_argument("name", read_str(arg[0])));
    std::vector<std::uint64_t> subscript;
    // Omitted and None both mean an empty subscript, the key of an unsubscripted variable.
    if (arg[1] != nullptr && arg[1] != Py_None)
      subscript = TW_TRY(for_argument("subscript", read_list<std::uint64_t>(arg[1], read_u64)));
    return with_shared<Interpreter>(self, [&](const Interpreter& interpreter) -> Body {
      qeld::v1::DecisionVariable v = TW_TRY(interpreter.dvar_namespace.get_by_name(name, subscript));
      return qeld::v1::to_python(v);
    });
  });
}

// The methods that evaluate one expression argument: it is converted, the
// interpreter borrowed exclusive, and `body` run on both.
template <class Evaluate>
PyObject* evaluate_expression(const char* method, PyObject* self, PyObject* args, PyObject* kwargs,
                              Evaluate&& body) {
  static const char* const names[] = {"expr"};
  // The signature is built on each call from `method`, since one body serves several Python
  // methods.
  const Signature sig = signature(method, names, 1);
  return call_function<1>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    // The expression is extracted before the borrow, so a bad argument never takes the
    // interpreter.
    Expression expression = TW_TRY(for_argument("expr", extract_expression(arg[0])));
    // The borrow is exclusive because the Interpreter's evaluating methods are non-const: they
    // bind elements and may register ids.
    return with_exclusive<Interpreter>(self, [&](Interpreter& interpreter) { return body(interpreter, expression); });
  });
}

PyObject* eval_scalar(PyObject* self, PyObject* args, PyObject* kwargs) {
  return evaluate_expression("eval_scalar", self, args, kwargs,
                             [](Interpreter& interpreter, const Expression& expression) -> Body {
                               double value = TW_TRY(interpreter.eval_scalar(expression));
                               return Ref::steal(PyFloat_FromDouble(value));
                             });
}

PyObject* eval_expr(PyObject* self, PyObject* args, PyObject* kwargs) {
  return evaluate_expression("eval_expr", self, args, kwargs,
                             [](Interpreter& interpreter, const Expression& expression) -> Body {
                               qeld::v1::Function f = TW_TRY(interpreter.eval_expr(expression));
                               return qeld::v1::to_python(f);
                             });
}

PyObject* eval_constraints(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"constraints"};
  static const Signature sig = signature("eval_constraints", names, 1);
  return call_function<1>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    PyConstraint constraint = TW_TRY(for_argument("constraints", read_object<PyConstraint>(arg[0], constraint_class())));
    return with_exclusive<Interpreter>(self, [&](Interpreter& interpreter) -> Body {
      // Each instance goes into its bytes object as it is written, with no
      // buffer of them all; from_bytes runs only once every instance is
      // evaluated, so a failing instance still leaves it uncalled. A bytes
      // object that cannot be made fails the call once the evaluation has
      // ended well.
      std::vector<Ref> messages;
      // Holds the first bytes failure; instances after it still evaluate, but their bytes are no
      // longer made.
      std::optional<Error> unmade;
      WrittenConstraints out(WrittenConstraints::Form::Messages);
      out.sink = [&](std::string_view m) {
        // Once a bytes object has failed, the rest are skipped, so the list only ever holds a
        // prefix of the instances.
        if (unmade) return;
        Ref bytes = Ref::steal(PyBytes_FromStringAndSize(m.data(), static_cast<Py_ssize_t>(m.size())));
        if (!bytes) {
          unmade = fetch_error();
          return;
        }
        // The messages keep the order in which append_constraints writes them.
        messages.push_back(std::move(bytes));
      };
      // No problem name: instances are numbered in the namespace for single constraints. An
      // evaluation error returns here, before any bytes failure is looked at.
      TW_TRY(interpreter.append_constraints(std::nullopt, constraint, out));
      if (unmade) return std::move(*unmade);
      // One decoder serves every message of the list.
      qeld::v1::ConstraintDecoder decode;
      // Each message is decoded to its Python Constraint object, in written order.
      return to_python_sequence(SequenceType::List, messages, [&](const Ref& m) { return decode.call(m); });
    });
  });
}

PyObject* eval_problem(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"problem", "hints"};
  // One required parameter: `hints` may be omitted, and read_hint_names then yields none, meaning
  // the default detectors.
  static const Signature sig = signature("eval_problem", names, 1);
  return call_function<2>(sig, args, kwargs, [&](PyObject** arg) -> Body {
    PyProblem problem = TW_TRY(for_argument("problem", read_object<PyProblem>(arg[0], problem_class())));
    // A problem in the middle of a change is not copied out.
    TW_TRY(check_readable<PyProblem>(arg[0]));
    std::optional<std::vector<HintName>> hints = TW_TRY(read_hint_names(arg[1]));
    return with_exclusive<Interpreter>(self, [&](Interpreter& interpreter) -> Body {
      // The whole Instance is built in C++ first and then converted once.
      qeld::v1::Instance instance = TW_TRY(interpreter.eval_problem(problem, hints));
      return qeld::v1::to_python(instance);
    });
  });
}

PyObject* str(PyObject* self) {
  return guarded<PyObject*>(nullptr, [&] {
    return finish(with_shared<Interpreter>(self, [](const Interpreter& interpreter) -> Body {
      // The text is the debug form built by Interpreter::debug_text, including any element
      // bindings present.
      Ref text = Ref::steal(str_object(interpreter.debug_text()));
      if (!text) return fetch_error();
      return text;
    }));
  });
}

// Keyword methods take three arguments while PyCFunction takes two; casting through a plain
// function pointer type avoids the direct cast warning, and Python calls them with three arguments
// because of METH_KEYWORDS.
PyCFunction keywords(PyObject* (*f)(PyObject*, PyObject*, PyObject*)) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Each docstring starts with "name($self, ...)\n--\n\n", the form from which CPython derives
// __text_signature__; the all-null entry ends the table.
PyMethodDef methods[] = {
    {"insert_instance_data", keywords(insert_instance_data), METH_VARARGS | METH_KEYWORDS,
     "insert_instance_data($self, key, value)\n--\n\n"},
    {"get_instance_data", keywords(get_instance_data), METH_VARARGS | METH_KEYWORDS,
     "get_instance_data($self, key)\n--\n\n"},
    {"instance_data", instance_data, METH_NOARGS, "instance_data($self)\n--\n\n"},
    {"get_decision_variable_by_id", keywords(get_decision_variable_by_id), METH_VARARGS | METH_KEYWORDS,
     "get_decision_variable_by_id($self, id)\n--\n\n"},
    {"get_decision_variable_by_name", keywords(get_decision_variable_by_name), METH_VARARGS | METH_KEYWORDS,
     "get_decision_variable_by_name($self, name, subscript=None)\n--\n\n"},
    {"eval_scalar", keywords(eval_scalar), METH_VARARGS | METH_KEYWORDS, "eval_scalar($self, expr)\n--\n\n"},
    {"eval_expr", keywords(eval_expr), METH_VARARGS | METH_KEYWORDS, "eval_expr($self, expr)\n--\n\n"},
    {"eval_constraints", keywords(eval_constraints), METH_VARARGS | METH_KEYWORDS,
     "eval_constraints($self, constraints)\n--\n\n"},
    {"eval_problem", keywords(eval_problem), METH_VARARGS | METH_KEYWORDS,
     "eval_problem($self, problem, hints=None)\n--\n\n"
     "Evaluate the problem and returns `qeld.v1.Instance`.\n\n"
     "Args\n"
     "- `problem`: a `tarnwick.Problem` object to compile.\n"
     "- `hints` (optional): a list of constraint hints to be detected during evaluation. When omitted or given "
     "`None`, the default constraint hints are used. Pass empty list to disable hint detection entirely.\n\n"
     "Returns\n"
     "`instance`: an QELD v1 instance object.\n"},
    {nullptr, nullptr, 0, nullptr},
};

// No setter is given, so assigning num_decision_variables raises AttributeError.
PyGetSetDef getset[] = {
    {"num_decision_variables", get_num_decision_variables, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The leading "Interpreter(instance_data)\n--\n\n" gives the constructor its text signature.
const char kDoc[] =
    "Interpreter(instance_data)\n--\n\n"
    "Interpreter of the Tarnwick AST.\n\n"
    "It creates a QELD instance from the model, registers the IDs of decision variables, and manages the "
    "instance data substituted into placeholders.\n";

PyTypeObject* build() {
  ClassSpec spec = mutable_class_spec<Interpreter>("tarnwick.Interpreter", kDoc, construct);
  spec.methods = methods;
  spec.getset = getset;
  // Only the tp_str slot is set here, making str() of an Interpreter its debug text.
  spec.slots = {{Py_tp_str, reinterpret_cast<void*>(str)}};
  return build_class(spec);
}

}  // namespace

PyTypeObject* interpreter_class() { return class_once<build>(); }

}  // namespace tw::py
