#pragma once
// The one argument parser of the module: positional and keyword arguments
// matched against a parameter list, and the wording of argument errors.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/errors.hpp"
#include "binding/object.hpp"

namespace tw::py {

struct Signature {
  const char* function;       // the callable's name, for messages
  const char* const* names;   // parameter names, in order
  std::size_t count;          // number of parameters
  std::size_t required;       // the first `required` parameters must be given
  std::size_t positional;     // the first `positional` may be given by position
};

template <std::size_t N>
constexpr Signature signature(const char* function, const char* const (&names)[N], std::size_t required,
                              std::size_t positional = N) {
  return Signature{function, names, N, required, positional};
}

// Matches `args` and `kwargs` to the parameters; `out[i]` receives a borrowed
// reference, or null for an optional parameter that was not given. On a
// mismatch returns a TypeError value.
Status parse_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// The body of a module function: the arguments parsed into `arg[0..N)`,
// then `body(arg)`, a Result<Ref>, returned or raised; guarded.
template <std::size_t N, class Body>
PyObject* call_function(const Signature& sig, PyObject* args, PyObject* kwargs, Body&& body) {
  return guarded<PyObject*>(nullptr, [&] {
    PyObject* arg[N];
    if (Status s = parse_arguments(sig, args, kwargs, arg); !s.ok()) return finish(s.error());
    return finish(body(arg));
  });
}

// The method table entry of a module function that takes positional and
// keyword arguments.
using KeywordFunction = PyObject* (*)(PyObject* module, PyObject* args, PyObject* kwargs);
inline PyMethodDef keyword_function(const char* name, KeywordFunction function, const char* doc) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)), METH_VARARGS | METH_KEYWORDS,
          doc};
}

// The same for a method of a class; `flags` adds METH_STATIC for a static
// method.
inline PyMethodDef keyword_method(const char* name, KeywordFunction function, const char* doc, int flags = 0) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)),
          METH_VARARGS | METH_KEYWORDS | flags, doc};
}

// A new reference to True or False.
inline Ref bool_object(bool value) { return Ref::steal(PyBool_FromLong(value)); }

// A TypeError raised while converting an argument is raised again with the
// argument named: "argument '<name>': <text>"; other classes pass unchanged.
Error argument_error(const char* name, Error error);

// The result of converting argument `name`, its TypeError named as above.
template <class T>
Result<T> for_argument(const char* name, Result<T> result) {
  if (result.ok()) return result;
  return argument_error(name, std::move(result).error());
}

// The qualified name of a class, as `__qualname__` reads: "Outer.Inner"
// for a nested class, "f.<locals>.Local" for a local one.
Result<std::string> qualified_type_name(PyTypeObject* type);

// "'<type>' object cannot be converted to '<Class>'", <type> the qualified
// name of the object's class.
Error cannot_convert(PyObject* object, const char* class_name);

// The TypeError of an argument that none of the variants of an enum could
// be extracted from, with each variant's own failure on a line of its own;
// a failure that must reach the user (is_fatal_error) is returned instead.
struct VariantFailure {
  const char* variant;
  Error cause;
};
Error failed_enum_extraction(const char* enum_name, const std::vector<VariantFailure>& failures);

// A copy of the value held by an object of `type` (whose objects hold a T);
// any other object is the conversion TypeError naming the class.
template <class T>
Result<T> read_object(PyObject* object, PyTypeObject* type) {
  if (type == nullptr) return fetch_error();
  if (!PyObject_TypeCheck(object, type)) return cannot_convert(object, type_name(type));
  return value_of<T>(object);
}


}  // namespace tw::py

namespace tw::py {

// Readers of argument values. Their TypeErrors are meant to pass through
// argument_error, which names the argument.

// A `str` (or subclass), as UTF-8.
Result<std::string> read_str(PyObject* object);
// The `__name__` attribute of the object's type, as Python reads it: str,
// NoneType, Placeholder. Reading it can fail only through a metaclass.
Result<std::string> type_dunder_name(PyObject* object);
// None (or an argument not given, null) is absent; otherwise a `str`.
Result<std::optional<std::string>> read_optional_str(PyObject* object);
// A non-negative integer through the index protocol: a negative one is an
// OverflowError, a float a TypeError.
Result<std::uint64_t> read_u64(PyObject* object);
// The `latex` and `description` keywords that many constructors and
// methods take, read in that order.
struct LatexAndDescription {
  std::optional<std::string> latex;
  std::optional<std::string> description;
};
Result<LatexAndDescription> read_latex_description(PyObject* latex, PyObject* description);
// Python's float conversion: float, int, bool, __float__, __index__.
Result<double> read_float(PyObject* object);
// Python's bool or NumPy's; nothing else, not even None or 1.
Result<bool> read_bool(PyObject* object);

// The items of a sequence argument: any object that passes the sequence
// test, except a `str`, which is refused rather than read as a sequence of
// characters. Items are taken by iteration and read by `item` in order; the
// first failure ends. The length serves only as a capacity hint.
Status check_list_argument(PyObject* object);
template <class T, class F>
Result<std::vector<T>> read_list(PyObject* object, F&& item) {
  if (Status s = check_list_argument(object); !s.ok()) return std::move(s).error();
  std::vector<T> out;
  Py_ssize_t n = PySequence_Size(object);
  if (n >= 0) {
    // A sequence may report any length; trust it only up to a bound, so
    // that a wrong one costs growth rather than an allocation failure.
    constexpr Py_ssize_t kMaxHint = 1 << 16;
    out.reserve(static_cast<std::size_t>(n < kMaxHint ? n : kMaxHint));
  } else if (std::optional<Error> fatal = discard_attempt_error()) {
    return std::move(*fatal);
  }
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  if (!iterator) return fetch_error();
  while (PyObject* next = PyIter_Next(iterator.get())) {
    Ref element = Ref::steal(next);
    Result<T> r = item(element.get());
    if (!r.ok()) return std::move(r).error();
    out.push_back(std::move(r).value());
  }
  if (PyErr_Occurred()) return fetch_error();
  return out;
}

}  // namespace tw::py
