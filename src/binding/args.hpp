#pragma once
// The one argument parser of the module: positional and keyword arguments
// matched against a parameter list, and the wording of argument errors.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "binding/errors.hpp"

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

// A TypeError raised while converting an argument is raised again with the
// argument named: "argument '<name>': <text>"; other classes pass unchanged.
Error argument_error(const char* name, Error error);

// The result of converting argument `name`, its TypeError named as above.
template <class T>
Result<T> for_argument(const char* name, Result<T> result) {
  if (result.ok()) return result;
  return argument_error(name, std::move(result).error());
}

// "'<type>' object cannot be converted to '<Class>'"
Error cannot_convert(PyObject* object, const char* class_name);

// A str (subclasses included) as UTF-8; the optional form takes a missing
// argument or None as absent.
Result<std::string> extract_str(PyObject* object);
Result<std::optional<std::string>> extract_optional_str(PyObject* object);

// The items of a list argument: any object that passes the sequence test,
// except a str, which is never read as its characters. Items are taken by
// iteration and converted in order by `item`; the first failure ends. The
// length serves only as a capacity hint.
template <class T, class F>
Result<std::vector<T>> extract_sequence(PyObject* object, F&& item) {
  if (PyUnicode_Check(object) || !PySequence_Check(object)) return cannot_convert(object, "Sequence");
  std::vector<T> out;
  Py_ssize_t n = PySequence_Size(object);
  if (n >= 0) {
    out.reserve(static_cast<std::size_t>(n));
  } else if (std::optional<Error> fatal = discard_attempt_error()) {
    return std::move(*fatal);
  }
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  if (!iterator) return fetch_error();
  while (PyObject* next = PyIter_Next(iterator.get())) {
    Ref element = Ref::steal(next);
    Result<T> converted = item(element.get());
    if (!converted.ok()) return std::move(converted).error();
    out.push_back(std::move(converted).value());
  }
  if (PyErr_Occurred()) return fetch_error();
  return out;
}

}  // namespace tw::py
